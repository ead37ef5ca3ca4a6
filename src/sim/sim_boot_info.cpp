// The simulated boot loader's reading of a loader block's info page: what it takes to find
// and decode the code (flash configuration, constants, ECC descriptor, loader numbers, page
// map, code table, the 1184 record) and the position table against the NAND itself.
#include "sim/sim_boot_reader.h"

#include <algorithm>
#include <array>

namespace sim::boot {

uint8_t Log2Up(uint32_t v) {
    uint8_t bits = 0;
    while (bits < 32 && (uint64_t{1} << bits) < v)
        ++bits;
    return bits;
}

std::vector<uint8_t> Reader::Page(uint8_t ch, uint8_t bank, uint16_t block, uint16_t page) {
    std::vector<uint8_t> out(geo_.PageBytes(), 0);
    if (!drive_.IsPageWritten({ch, bank, block, page}) || !drive_.ReadPage({ch, bank, block, page}, out))
        out.clear();
    return out;
}

bool Reader::AnyWritten(uint8_t ch, uint8_t bank, uint16_t block) {
    for (uint16_t p = 0; p < geo_.pages; ++p)
        if (drive_.IsPageWritten({ch, bank, block, p}))
            return true;
    return false;
}

namespace {
// Two distinct code blocks, or one and `none`.
bool NamesCodeBlocks(uint16_t first, uint16_t second, uint16_t none) {
    return first < kCodeBlocks && (second == none || (second < kCodeBlocks && second != first));
}
} // namespace

bool Reader::WroteCopy(uint8_t ch, uint8_t bank, uint16_t block) {
    const std::vector<uint16_t> copies = drive_.LoaderCopies(ch, bank);
    return std::find(copies.begin(), copies.end(), block) != copies.end();
}

std::optional<std::pair<uint16_t, uint16_t>> Reader::CopyPair(uint8_t ch, uint8_t bank, uint16_t block) {
    auto [it, fresh] = pairs_.try_emplace({ch, bank, block});
    if (fresh) {
        const auto info = Page(ch, bank, block, 0);
        if (info.size() >= 68 && Starts(info, 0, kLoaderSignature, 16)) {
            const uint16_t first = U16(info, 64), second = U16(info, 66);
            if (NamesCodeBlocks(first, second, kNoSecondCopy) && (block == first || block == second))
                it->second = std::pair(first, second);
        }
    }
    return it->second;
}

bool NamesTheDiesCopies(Reader& rd, uint8_t ch, uint8_t bank, uint16_t first, uint16_t second, uint16_t none) {
    const bool shape = first == none ? second == none // a die without copies
                                     : NamesCodeBlocks(first, second, none);
    if (!shape)
        return false;
    const uint16_t named[2] = {first == none ? kNoSecondCopy : first, second == none ? kNoSecondCopy : second};
    for (uint16_t block = 0; block < kCodeBlocks; ++block) {
        const auto copy = rd.CopyPair(ch, bank, block);
        if (!copy)
            continue;
        const bool same = (copy->first == named[0] && copy->second == named[1]) ||
                          (copy->first == named[1] && copy->second == named[0]);
        if ((block != first && block != second) || !same)
            return false;
    }
    return true;
}

namespace {

void Put16(std::span<uint8_t> b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::span<uint8_t> b, std::size_t at, uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The page shift the part gives: page-address bits of the pages per block, by the flash
// vendor code (vendors 2, 3, 5 address a non-MLC block's pages in word-line groups of three;
// other vendor codes carry none), less what the part leaves out.
uint8_t PageShiftOf(const SimGeometry& g) {
    const uint8_t bits = Log2Up(g.pages);
    switch (g.flashMaker.value_or(0)) {
    case 0:
    case 1:
    case 4:
    case 6:
        return static_cast<uint8_t>(bits - g.pageShiftLess);
    case 2:
    case 3:
    case 5:
        return g.cellType.value_or(0) == 1 ? bits : Log2Up(g.pages / 3u);
    default:
        return 0;
    }
}

// Bytes 18-79 of the info page the loader reads as its own constants (75, the fast-boot time,
// is a setting).
bool LoaderConstantsFit(const std::vector<uint8_t>& info) {
    std::array<uint8_t, 80> want{};
    want[18] = 5;
    for (std::size_t at : {24u, 26u, 28u, 30u})
        Put16(want, at, 500);
    Put16(want, 32, 512);
    want[34] = 4;
    want[41] = want[42] = want[43] = want[46] = 1;
    const uint16_t words[8] = {3333, 333, 33, 0, 50, 100, 200, 255};
    for (std::size_t i = 0; i < 8; ++i)
        Put16(want, 48 + 2 * i, words[i]);
    Put16(want, 72, 1); // one record at 1184
    want[74] = 1;
    Put32(want, 76, 300000000);
    for (std::size_t at = 18; at < want.size(); ++at)
        if (at != 75 && (at < 64 || at >= 72) && info[at] != want[at])
            return false;
    return true;
}

// The ECC layout descriptor (80-167) of ECC layout code 0-3.
std::array<uint8_t, 88> EccDescriptor(uint8_t code) {
    static constexpr uint16_t kUserBytes[4] = {256, 240, 224, 144};
    static constexpr uint16_t kTriples[4][3] = {{37, 73, 109}, {36, 72, 108}, {36, 72, 108}, {35, 70, 104}};
    std::array<uint8_t, 88> d{};
    auto at = [](std::size_t offset) { return offset - 80; };
    Put16(d, at(80), 2064);
    Put16(d, at(82), kUserBytes[code]);
    Put16(d, at(96), 1);
    Put16(d, at(98), 1168);
    Put32(d, at(100), 16);
    Put16(d, at(104), 1);
    Put16(d, at(106), 400);
    Put32(d, at(108), 1184);
    Put16(d, at(112), 30);
    for (std::size_t i = 0; i < 3; ++i)
        Put16(d, at(114 + 2 * i), kTriples[code][i]);
    Put16(d, at(124), 0x5555);
    for (uint32_t i = 0; i < 4; ++i) {
        Put16(d, at(128 + 8 * i), 2);
        Put16(d, at(130 + 8 * i), 592);
        Put32(d, at(132 + 8 * i), 16 + 592 * i);
    }
    Put16(d, at(160), 1);
    Put16(d, at(162), 1920);
    Put32(d, at(164), 1584);
    return d;
}

// The loader decodes the code pages with the descriptor: it must be the one of the part's
// ECC layout (any of the four when the scenario does not name it).
bool EccDescriptorFits(const SimGeometry& g, const std::vector<uint8_t>& info) {
    for (uint8_t code = 0; code < 4; ++code) {
        if (g.eccLayout && *g.eccLayout != code)
            continue;
        const auto want = EccDescriptor(code);
        if (std::equal(want.begin(), want.end(), info.begin() + 80))
            return true;
    }
    return false;
}

bool EntryEmpty(const std::vector<uint8_t>& info, std::size_t at) {
    const auto first = info.begin() + static_cast<std::ptrdiff_t>(at);
    return std::all_of(first, first + 16, [](uint8_t b) { return b == 0xFF; }) ||
           std::all_of(first, first + 16, [](uint8_t b) { return b == 0; });
}

// The code table: a count of 1-15 entries with a size, each a part of whole pages from the
// code pages on, loading inside the controller's 4 MiB code memory at a word boundary.
std::string ReadCodeTable(const SimGeometry& g, const std::vector<uint8_t>& info, InfoPage& out) {
    constexpr uint32_t kCodeMemoryBytes = 0x400000;
    const uint16_t count = U16(info, 70);
    if (count == 0 || count > 15)
        return "bad code count";
    int used = 0;
    for (int k = 0; k < kInfoCodeEntries; ++k) {
        const std::size_t at = kInfoCodeTable + 16 * static_cast<std::size_t>(k);
        used += !EntryEmpty(info, at) && U32(info, at + 4) != 0xFFFFFFFF ? 1 : 0;
    }
    if (used != count)
        return "code count does not match the code table";
    const uint32_t pageBytes = g.PageBytes();
    for (int k = 0; k < kInfoCodeEntries; ++k) {
        const std::size_t at = kInfoCodeTable + 16 * static_cast<std::size_t>(k);
        if (EntryEmpty(info, at) || U32(info, at + 4) == 0xFFFFFFFF)
            continue;
        const CodePart p{U16(info, at), U16(info, at + 2), U32(info, at + 4), U32(info, at + 8)};
        if (p.first < kFirstCodePage)
            return "code table entry outside the code pages";
        if (p.last < p.first || p.last > 127 ||
            static_cast<uint32_t>(p.last - p.first + 1) != (p.size + pageBytes - 1) / pageBytes)
            return "code table entry does not match its size";
        if (U32(info, at + 12) != 0xFFFFFFFF)
            return "code table entry malformed";
        if (p.load % 4 != 0 || p.load > kCodeMemoryBytes || p.size > kCodeMemoryBytes - p.load)
            return "code load address outside the code memory";
        out.parts.push_back(p);
    }
    if (out.parts.empty())
        return "no code part";
    return {};
}

std::string CheckInfoFields(Reader& rd, const std::vector<uint8_t>& info, uint8_t ch, uint8_t bank, uint16_t block,
                            InfoPage& out) {
    const SimGeometry& g = rd.Geo();
    if (!Starts(info, 512, "LDBK CONFIG V00\0", 16) || U32(info, 528) != kInfoCodeTable ||
        U32(info, 532) != kInfoPageMap || U32(info, 536) != 1184 || U32(info, 540) != kInfoPositions)
        return "bad config header";
    // The flash configuration the loader takes from the page must be the part's.
    if (info[16] != Log2Up(g.blocks))
        return "info page block shift does not fit the flash";
    if (info[17] != PageShiftOf(g))
        return "info page page shift does not fit the flash";
    if (U16(info, 68) != g.SectorsPerPage() / 8)
        return "info page sector count does not fit the flash";
    if (!LoaderConstantsFit(info))
        return "info page loader constants wrong";
    if (!EccDescriptorFits(g, info))
        return "info page ECC descriptor does not fit the flash";
    const uint32_t record[4] = {0xF0000100, 0x00080000, 0, 0xFFFFFFFF};
    for (std::size_t i = 0; i < 4; ++i)
        if (U32(info, 1184 + 4 * i) != record[i])
            return "info page 1184 record wrong";
    // The loader numbers name the die's copies, this block among them; the other copy may be
    // gone (erased or damaged), but a block that still reads as a copy names the same pair.
    const uint16_t first = U16(info, 64), second = U16(info, 66);
    if ((block != first && block != second) || !NamesTheDiesCopies(rd, ch, bank, first, second, kNoSecondCopy))
        return "info page loader block numbers do not name the blocks that hold the download";
    for (int i = 0; i < 128; ++i) {
        out.map[i] = U16(info, kInfoPageMap + 2 * static_cast<std::size_t>(i));
        if (out.map[i] >= g.pages)
            return "page map entry outside the block";
        if (i > 0 && out.map[i] <= out.map[i - 1])
            return "page map not ascending";
    }
    if (out.map[0] != 0)
        return "page map does not start at page 0";
    return ReadCodeTable(g, info, out);
}

} // namespace

InfoPage CheckInfoPage(Reader& rd, const std::vector<uint8_t>& info, uint8_t ch, uint8_t bank, uint16_t block) {
    InfoPage out;
    if (info.size() < kSystemAreaEnd || !Starts(info, 0, kLoaderSignature, 16))
        out.reason = "info page carries no loader signature";
    else
        out.reason = CheckInfoFields(rd, info, ch, bank, block, out);
    return out;
}

// The table names, per position 4 x CE + channel, the code blocks of that die that hold the
// download (0xAAAA where there are fewer, both for a position outside the drive); the
// firmware finds its copies there.
std::string CheckPositionTable(Reader& rd, const std::vector<uint8_t>& info) {
    const SimGeometry& g = rd.Geo();
    for (std::size_t pos = 0; pos < 32; ++pos) {
        const auto ch = static_cast<uint8_t>(pos % 4), bank = static_cast<uint8_t>(pos / 4);
        const uint16_t first = U16(info, kInfoPositions + 4 * pos), second = U16(info, kInfoPositions + 4 * pos + 2);
        const bool fits = ch < g.channels && bank < g.BanksPerChannel()
                              ? NamesTheDiesCopies(rd, ch, bank, first, second, kNoPositionCopy)
                              : first == kNoPositionCopy && second == kNoPositionCopy;
        if (!fits)
            return "position table does not name the blocks that hold the download";
    }
    return {};
}

std::string CheckLdpcPages(Reader& rd, const InfoPage& ip, uint8_t ch, uint8_t bank, uint16_t block) {
    for (uint16_t logical : {1, 2}) {
        const std::string signature = "LDBK LDPC TABLE" + std::to_string(logical);
        if (!Starts(rd.Page(ch, bank, block, ip.map[logical]), 0, signature.data(), 16))
            return "LDPC table pages missing";
    }
    return {};
}

} // namespace sim::boot
