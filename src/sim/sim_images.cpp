/*
 * Builds deterministic synthetic firmware, system and table images and writes them into a folder
 * tree. Content comes from a seeded xorshift filler, so the same seed always gives the same bytes.
 * Code parts are sealed with a marker and a word near their end; the word makes the sum of the
 * part's 32-bit little-endian words, after an unchecked head, come to zero, and CheckCodePart
 * verifies that sum. Each file is written to a temporary name and renamed into place.
 * WriteSyntheticImages stops at the first file that fails and leaves that file's path in error.
 */
#include "sim/sim_images.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

namespace fs = std::filesystem;

// Runs xorshift with shifts 13, 17 and 5, starting from a state derived from seed, so each seed
// gives its own repeatable stream of one low byte per step.
std::vector<uint8_t> Filler(std::size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return out;
}

// Writes to path + ".tmp" and renames, so path only ever appears with its full content; on any
// failure, error holds the target path.
bool Write(const fs::path& path, const std::vector<uint8_t>& data, std::string& error) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const fs::path tmp = path.string() + ".tmp";
    std::FILE* f = std::fopen(tmp.string().c_str(), "wb");
    bool ok = f != nullptr;
    if (f) {
        ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
        // fclose is checked too, since buffered data can fail to reach the file there.
        ok = std::fclose(f) == 0 && ok;
    }
    if (ok)
        fs::rename(tmp, path, ec);
    if (!ok || ec) {
        error = path.string();
        return false;
    }
    return true;
}

uint32_t WordSum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    // Sums whole little-endian words with wrap-around; one to three trailing bytes are left out.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
        sum += static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
               static_cast<uint32_t>(bytes[i + 2]) << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24;
    return sum;
}

bool Sealable(std::size_t size, std::size_t unchecked) {
    // Both lengths must be whole words so that the unchecked head ends on a word boundary, and
    // there must be room past the head for the tail.
    return size % 4 == 0 && unchecked % 4 == 0 && size > unchecked + kCodeChecksumTail;
}

} // namespace

void SealCodePart(std::span<uint8_t> part, std::size_t unchecked) {
    if (!Sealable(part.size(), unchecked))
        return;
    const std::size_t mark = part.size() - kCodeChecksumTail;
    std::memcpy(part.data() + mark, "ZQCK", 4);
    // The check word is zeroed before summing so that its old value does not count.
    std::fill_n(part.begin() + static_cast<std::ptrdiff_t>(mark + 4), 4, uint8_t{0});
    // Negating the sum makes the total wrap to zero: with a sum of 5 the word is 0xFFFFFFFB, and 5
    // + 0xFFFFFFFB wraps to 0.
    const uint32_t word = 0u - WordSum(part.subspan(unchecked));
    for (std::size_t b = 0; b < 4; ++b)
        part[mark + 4 + b] = static_cast<uint8_t>(word >> (8 * b));
}

CodeChecksum CheckCodePart(std::span<const uint8_t> part, std::size_t unchecked) {
    if (!Sealable(part.size(), unchecked) || std::memcmp(part.data() + part.size() - kCodeChecksumTail, "ZQCK", 4) != 0)
        return CodeChecksum::None;
    // A part without the marker is None, not Wrong.
    return WordSum(part.subspan(unchecked)) == 0 ? CodeChecksum::Good : CodeChecksum::Wrong;
}

std::vector<uint8_t> SyntheticFirmwareImage(std::size_t size, const char* tag, const std::string& version,
                                            uint32_t seed) {
    std::vector<uint8_t> image = Filler(size, seed);
    // Tag and version are stamped only if the version and its terminating zero fit; a smaller
    // image is filler only.
    if (size >= kImageVersionOffset + version.size() + 1) {
        std::memcpy(image.data() + kImageTagOffset, tag, 4);
        std::memcpy(image.data() + kImageVersionOffset, version.data(), version.size());
        image[kImageVersionOffset + version.size()] = 0;
    }
    return image;
}

std::vector<uint8_t> SyntheticSystemImage() {
    const uint32_t code = kSystemImagePartBytes[0] + kSystemImagePartBytes[1];
    std::vector<uint8_t> image = Filler(kSystemImageCodeStart + code, 4);
    // The header area is zeroed, then gets the tag, a part count of 2 at byte 15, and from byte 16
    // one 8-byte (load address, size) pair per part, with loads 0 and 0x40000.
    std::fill_n(image.begin(), kSystemImageCodeStart, uint8_t{0});
    std::memcpy(image.data(), "DVA77_FWTAG_V01", 15);
    image[15] = 2;
    uint32_t load = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        const uint32_t fields[2] = {load, kSystemImagePartBytes[i]};
        for (std::size_t f = 0; f < 2; ++f)
            for (std::size_t b = 0; b < 4; ++b)
                image[16 + 8 * i + 4 * f + b] = static_cast<uint8_t>(fields[f] >> (8 * b));
        load += 0x40000;
    }
    // Mark and version go in before sealing, because the seal covers them. Part 0 is sealed past
    // its unchecked head and part 1 whole.
    std::memcpy(image.data() + kSystemImageCodeStart + kSystemImageMarkOffset, "QHSSD", 5);
    std::memcpy(image.data() + kSystemImageCodeStart + kSystemImageMarkOffset + 6, kSystemImageVersion, 18);
    SealCodePart(std::span(image).subspan(kSystemImageCodeStart, kSystemImagePartBytes[0]), kSystemHeadUnchecked);
    SealCodePart(std::span(image).subspan(kSystemImageCodeStart + kSystemImagePartBytes[0], kSystemImagePartBytes[1]),
                 0);
    return image;
}

bool WriteSyntheticImages(const fs::path& dir, const SyntheticImageNames& names, std::string& error) {
    // The images that go to the loader blocks are sealed: the SORT firmware after its
    // download parameter image, the dummy bin whole.
    std::vector<uint8_t> sort = SyntheticFirmwareImage(0x28000, "RDT_", "SORT-SIM-00000001", 2);
    SealCodePart(sort, kRdtHeadUnchecked);
    std::vector<uint8_t> dummy = Filler(40960, 5);
    SealCodePart(dummy, 0);
    if (!Write(dir / "GDP.bin", SyntheticFirmwareImage(0x30000, "GDP_", "123456", 1), error) ||
        !Write(dir / "SORT" / "SORT.bin", sort, error) ||
        !Write(dir / "DAT" / "Pattern.bin", Filler(16384, 3), error) ||
        !Write(dir / "DAT" / "dummy0.bin", dummy, error) ||
        !Write(dir / "SYS" / names.sysBinName, SyntheticSystemImage(), error))
        return false;
    // Writes eight tables, rates 1-4 by pages 1-2, each seeded 10*rate+page; for example, rate 3
    // page 2 gets seed 32.
    for (int rate = 1; rate <= 4; ++rate)
        for (int page = 1; page <= 2; ++page) {
            const std::string name = "ldpc_rate" + std::to_string(rate) + "_page" + std::to_string(page) + ".bin";
            // An LDPC table opens with its signature, "LDBK LDPC TABLE1" or "...TABLE2".
            std::vector<uint8_t> table = Filler(4096, static_cast<uint32_t>(10 * rate + page));
            const std::string signature = "LDBK LDPC TABLE" + std::to_string(page);
            std::memcpy(table.data(), signature.data(), signature.size());
            if (!Write(dir / "DAT" / name, table, error))
                return false;
        }
    struct Table {
        const char* name;
        std::size_t size;
    };
    static constexpr Table kTables[] = {{"sdr_cmd.bin", 2048},  {"sdr_op.bin", 5760}, {"ddr23_cmd.bin", 2048},
                                        {"ddr23_op.bin", 5760}, {"cmd_sdr.map", 128}, {"cmd_ddr23.map", 128},
                                        {"op_map.map", 1024}};
    char op[8];
    // Formats three zero-padded digits: opCmdType 7 gives "007" and 1234 gives "234".
    std::snprintf(op, sizeof op, "%03u", names.opCmdType % 1000);
    const fs::path bin = dir / "BIN" / names.flashBinType;
    for (unsigned npu : names.npus) {
        const fs::path folder = bin / (std::string(op) + "_" + std::to_string(npu));
        // The seed restarts at 100 for each NPU folder, so every folder gets the same seven
        // tables, seeded 100 to 106.
        uint32_t seed = 100;
        for (const Table& t : kTables)
            if (!Write(folder / (names.flashBinType + "_" + op + "_" + t.name), Filler(t.size, seed++), error))
                return false;
    }
    return Write(bin / ("nandmem_" + names.flashBinType + "_sdr_page1.bin"), Filler(4096, 200), error) &&
           Write(bin / ("nandmem_" + names.flashBinType + "_ddr_page2.bin"), Filler(4096, 201), error);
}

} // namespace sim
