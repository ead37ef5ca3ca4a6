#pragma once
// The simulated boot's reader of a download: little-endian fields, the pages of one die's
// code blocks as the NAND holds them, and the checks of the boot split by what they read
// (the info page and code table in sim_boot_info.cpp, the system firmware's parameter area
// and table pages in sim_boot_system.cpp). Built from the layouts, never from the host's code.
#include "sim/sim_drive.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace sim::boot {

inline uint16_t U16(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline uint32_t U32(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline bool Starts(const std::vector<uint8_t>& b, std::size_t at, const void* bytes, std::size_t n) {
    return b.size() >= at + n && std::memcmp(b.data() + at, bytes, n) == 0;
}
// Rounded-up base-2 logarithm (0 for 0 and 1).
uint8_t Log2Up(uint32_t v);

inline constexpr char kLoaderSignature[16] = "LDBK BLOCKS V00";
inline constexpr std::size_t kInfoBytes = 1200; // the info page's fields end at 1200
inline constexpr std::size_t kInfoCodeTable = 672;
inline constexpr int kInfoCodeEntries = 16;
inline constexpr std::size_t kInfoPageMap = 928;
inline constexpr std::size_t kInfoPositions = 544;
inline constexpr std::size_t kGeometry = 1484;
inline constexpr std::size_t kFwDpd = 944;
inline constexpr std::size_t kSystemAreaEnd = 1504;
inline constexpr std::size_t kHeadIdentify = 96; // the system head page's 512-byte identify image
inline constexpr uint16_t kFirstCodePage = 54;

// One die's loader blocks as the drive reads them.
class Reader {
public:
    explicit Reader(SimDrive& drive) : drive_(drive), cfg_(drive.Config()), geo_(cfg_.geometry) {}
    SimDrive& Drive() { return drive_; }
    const SimDriveConfig& Config() const { return cfg_; }
    const SimGeometry& Geo() const { return geo_; }
    // A programmed page; empty when it was never written (or cannot be read).
    std::vector<uint8_t> Page(uint8_t ch, uint8_t bank, uint16_t block, uint16_t page);
    bool AnyWritten(uint8_t ch, uint8_t bank, uint16_t block);
    // A code block (0-3) of the die that a download wrote its info page into, whether or not
    // it still reads.
    bool WroteCopy(uint8_t ch, uint8_t bank, uint16_t block);
    // The pair of code blocks a block's info page names (+64, +66; 0xFFFF for a missing
    // second) when the block reads as a copy: its page 0 carries the loader signature and
    // names two distinct code blocks (or one), this block among them. Empty otherwise.
    std::optional<std::pair<uint16_t, uint16_t>> CopyPair(uint8_t ch, uint8_t bank, uint16_t block);

private:
    SimDrive& drive_;
    const SimDriveConfig& cfg_;
    const SimGeometry& geo_;
    std::map<std::tuple<uint8_t, uint8_t, uint16_t>, std::optional<std::pair<uint16_t, uint16_t>>> pairs_;
};

inline constexpr uint16_t kCodeBlocks = 4;          // the blocks of a die the boot ROM tries
inline constexpr uint16_t kNoSecondCopy = 0xFFFF;   // +66 of a die with one copy
inline constexpr uint16_t kNoPositionCopy = 0xAAAA; // a position table entry without a copy

// Whether `first` and `second` (`none` where there is no copy) name a die's copies as the
// boot takes them: two distinct code blocks, or one and none (none and none on a die without
// copies), and every block of the die that reads as a copy among them, naming the same pair.
// A named block that no longer reads as a copy (erased, damaged) leaves the pair standing.
bool NamesTheDiesCopies(Reader& rd, uint8_t ch, uint8_t bank, uint16_t first, uint16_t second, uint16_t none);

// A firmware part the code table names.
struct CodePart {
    uint16_t first = 0, last = 0;
    uint32_t size = 0, load = 0;
};

// What the info page gives the boot: the page map and the code parts. `reason` is empty when
// the page fits the flash and the die it was read from.
struct InfoPage {
    std::string reason;
    uint16_t map[128] = {};
    std::vector<CodePart> parts;
};

// The info page of block `block` of die (ch, bank): signatures, flash configuration,
// constants, ECC descriptor, loader numbers, page map, code table and its 1184 record.
InfoPage CheckInfoPage(Reader& rd, const std::vector<uint8_t>& info, uint8_t ch, uint8_t bank, uint16_t block);
// The position table (544) against the blocks that hold the download on each die.
std::string CheckPositionTable(Reader& rd, const std::vector<uint8_t>& info);
// The pages the boot loader decodes with before it reads the code: the two LDPC tables.
std::string CheckLdpcPages(Reader& rd, const InfoPage& ip, uint8_t ch, uint8_t bank, uint16_t block);

// The system firmware's head page (parameter area) against the drive, its loader map against
// the position table, and the pages the firmware opens when it starts.
std::string CheckSystemArea(const SimDriveConfig& cfg, const std::vector<uint8_t>& code);
std::string CheckLoaderMap(const std::vector<uint8_t>& info, const std::vector<uint8_t>& code);
std::string CheckSystemPages(Reader& rd, const InfoPage& ip, const std::vector<uint8_t>& code, uint8_t ch, uint8_t bank,
                             uint16_t block);

} // namespace sim::boot
