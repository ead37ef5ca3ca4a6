/*
 * Turns the values of [drive] entries into controller inputs and lays out the bytes of pages
 * planned into NAND. Each Parse function splits the entry's value with Words and checks each
 * number with NumberIn. On any malformed value it calls Fail with the entry's line, so a bad entry
 * throws ScenarioFailure and never returns a partial result. ParsePage checks a page address
 * against the drive geometry and records what the page holds. BuildPage later turns that plan, the
 * drive configuration and the parsed WWN into the page's bytes, placing identity fields and a mark
 * string at fixed offsets inside the first 1 KB.
 */
#include "sim/sim_scenario_drive_data.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <string>

namespace sim::scenario {

namespace {

// Upper bound on sort-status states; ParseSortStatus rejects an empty list and any list longer
// than this.
constexpr std::size_t kMaxSortStates = 64;

// Table information pages: where the marks and identity fields lie.
constexpr std::size_t kSysIdentifyAt = 96; // 512-byte ATA identify image
// Every field and mark ends below byte 1024: the identify image spans 96 to 608, this mark ends at
// 725 and the RDT mark ends at 772, which is why BuildPage needs a page of at least 1 KB.
constexpr std::size_t kSysMarkAt = 720;    // "QHSSD"
constexpr std::size_t kRdtSerialAt = 80;   // 20 bytes, byte pairs swapped
constexpr std::size_t kRdtWwnAt = 276;
constexpr std::size_t kRdtMarkAt = 768; // "RDT_"
// Offsets inside the identify image, added to kSysIdentifyAt; for example the sys page's serial
// starts at 96 + 20 = 116 and the model at 96 + 54 = 150.
constexpr std::size_t kIdentifySerialAt = 20;
constexpr std::size_t kIdentifyFirmwareAt = 46;
constexpr std::size_t kIdentifyModelAt = 54;
constexpr std::size_t kIdentifyWwnAt = 216;

// ATA text: blank padded to `bytes`, the two characters of each word swapped.
void PutSwapped(std::vector<uint8_t>& page, std::size_t at, std::size_t bytes, const std::string& text) {
    // i ^ 1 swaps each even/odd pair: writing "AB" into two bytes puts 'A' at at+1 and 'B' at at.
    // Longer text is cut to bytes and shorter text is padded with blanks; callers pass the even
    // widths 20, 8 and 40.
    for (std::size_t i = 0; i < bytes; ++i)
        page[at + (i ^ 1)] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
}

} // namespace

std::array<uint8_t, 4> ParseChipId(const Entry& e) {
    // Needs exactly four words, each 0..255 in decimal or 0x hex, kept in the order given.
    const std::vector<std::string_view> w = Words(e.value);
    if (w.size() != 4)
        Fail(e.line, "chip-id must be four bytes");
    std::array<uint8_t, 4> id{};
    for (std::size_t i = 0; i < 4; ++i)
        id[i] = static_cast<uint8_t>(NumberIn(w[i], 0, 0xFF, e.line, "a chip-id byte"));
    return id;
}

std::vector<std::optional<uint8_t>> ParseSortStatus(const Entry& e) {
    const std::vector<std::string_view> w = Words(e.value);
    if (w.empty() || w.size() > kMaxSortStates)
        Fail(e.line, "sort-status must be 1 to " + std::to_string(kMaxSortStates) + " states");
    std::vector<std::optional<uint8_t>> states;
    // Each word becomes one state in order: "none" gives an empty optional and anything else must
    // be 0..255, so "1 none 0x3" gives {1, nullopt, 3}.
    for (std::string_view s : w) {
        if (s == "none")
            states.emplace_back(std::nullopt);
        else
            states.emplace_back(static_cast<uint8_t>(NumberIn(s, 0, 0xFF, e.line, "a sort-status state")));
    }
    return states;
}

std::array<uint8_t, 8> ParseWwn(const Entry& e) {
    const std::string& v = e.value;
    if (v.size() != 16 ||
        !std::all_of(v.begin(), v.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
        Fail(e.line, "wwn must be 16 hex digits");
    std::array<uint8_t, 8> out{};
    // Each group of four digits is one 16-bit word stored low byte first, so "0123456789ABCDEF"
    // gives 23 01 67 45 AB 89 EF CD.
    for (std::size_t word = 0; word < 4; ++word) {
        unsigned value = 0;
        // The result is not checked because the test above admits only hex digits, and four of
        // them always fit in unsigned.
        std::from_chars(v.data() + word * 4, v.data() + word * 4 + 4, value, 16);
        out[word * 2] = static_cast<uint8_t>(value);
        out[word * 2 + 1] = static_cast<uint8_t>(value >> 8);
    }
    return out;
}

PagePlan ParsePage(const Entry& e, const SimGeometry& g) {
    const std::vector<std::string_view> w = Words(e.value);
    auto fail = [&](const std::string& what) { Fail(e.line, "page: " + what); };
    if (w.size() < 2)
        fail("needs CH:BANK:BLOCK:PAGE and what the page holds");
    std::array<uint64_t, 4> at{};
    // Inclusive maximum of each address part, taken from the geometry; for example 8 channels
    // allow channel 0..7. The names appear in NumberIn's failure text.
    const std::array<std::pair<const char*, uint64_t>, 4> parts{{
        {"the channel", g.channels - 1u},
        {"the bank", g.BanksPerChannel() - 1u},
        {"the block", g.blocks - 1u},
        {"the page", g.pages - 1u},
    }};
    std::string_view rest = w[0];
    for (std::size_t i = 0; i < 4; ++i) {
        const auto colon = rest.find(':');
        // Requires exactly three colons: the first three parts must be followed by one and the
        // page part must not. "0:1:2" fails on its third part, and "0:1:2:3:4" fails on the last
        // because a colon remains.
        if ((colon == std::string_view::npos) != (i == 3))
            fail("the address is CH:BANK:BLOCK:PAGE");
        // For the page part colon is npos, so substr takes the whole remaining text.
        at[i] = NumberIn(rest.substr(0, colon), 0, parts[i].second, e.line, parts[i].first);
        if (colon != std::string_view::npos)
            rest.remove_prefix(colon + 1);
    }
    PagePlan plan;
    plan.line = e.line;
    plan.addr = NandAddr{static_cast<uint8_t>(at[0]), static_cast<uint8_t>(at[1]), static_cast<uint16_t>(at[2]),
                         static_cast<uint16_t>(at[3])};
    const std::string_view what = w[1];
    // Counts the words the content uses so that any extra word is rejected below; fill uses one
    // more word for its byte.
    std::size_t words = 2;
    if (what == "sys-table") {
        plan.content = PageContent::SysTable;
    } else if (what == "rdt-table") {
        plan.content = PageContent::RdtTable;
    } else if (what == "sorting-result") {
        plan.content = PageContent::SortingResult;
    } else if (what == "fill") {
        if (w.size() < 3)
            fail("fill needs a byte");
        plan.content = PageContent::Fill;
        plan.fill = static_cast<uint8_t>(NumberIn(w[2], 0, 0xFF, e.line, "the fill byte"));
        words = 3;
    } else {
        fail("unknown content '" + std::string(what) + "' (sys-table, rdt-table, sorting-result or fill BYTE)");
    }
    if (w.size() > words)
        fail("unexpected '" + std::string(w[words]) + "'");
    return plan;
}

std::vector<uint8_t> BuildPage(const PagePlan& plan, const SimDriveConfig& cfg, const std::array<uint8_t, 8>& wwn) {
    // One geometry page, filled with plan.fill for Fill and with zero for the other kinds, whose
    // fields are then written over the zeros.
    std::vector<uint8_t> page(cfg.geometry.PageBytes(), plan.content == PageContent::Fill ? plan.fill : 0);
    // The marks and fields lie in the first 1 KB; a smaller page only holds what fits.
    if (page.size() < 1024)
        return page;
    switch (plan.content) {
    case PageContent::SysTable:
        // Identify strings go through PutSwapped: 20 bytes of serial, 8 of firmware and 40 of
        // model.
        PutSwapped(page, kSysIdentifyAt + kIdentifySerialAt, 20, cfg.serial);
        PutSwapped(page, kSysIdentifyAt + kIdentifyFirmwareAt, 8, cfg.firmwareRev);
        PutSwapped(page, kSysIdentifyAt + kIdentifyModelAt, 40, cfg.systemModel);
        // The WWN bytes go in exactly as ParseWwn laid them out, with no swapping.
        std::copy(wwn.begin(), wwn.end(), page.begin() + kSysIdentifyAt + kIdentifyWwnAt);
        std::memcpy(&page[kSysMarkAt], "QHSSD", 5);
        break;
    case PageContent::RdtTable:
        PutSwapped(page, kRdtSerialAt, 20, cfg.serial);
        std::copy(wwn.begin(), wwn.end(), page.begin() + kRdtWwnAt);
        std::memcpy(&page[kRdtMarkAt], "RDT_", 4);
        break;
    case PageContent::SortingResult:
        // Only the first two bytes are set; the rest of the page stays zero.
        page[0] = 0x41; // "A+"
        page[1] = 0x2B;
        break;
    case PageContent::Fill:
        break;
    }
    return page;
}

} // namespace sim::scenario
