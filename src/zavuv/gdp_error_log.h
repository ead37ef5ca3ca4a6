#pragma once
// The diagnostic program's error log: 32-byte records that it returns after a failed
// step (and that the host's own checks append in the same layout), and the decoder that
// turns them into the operator's text lines and an ErrorCodeTable row.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

inline constexpr std::size_t kGdpErrorLogSize = 32;

#pragma pack(push, 1)
// One error record; multi-byte fields little-endian.
struct GdpErrorLog {
    std::uint8_t bId;        // record kind
    std::uint8_t bChannel;   // channel
    std::uint8_t bBank;      // bank (CE)
    std::uint8_t bPort;      // port whose timing tables a bId 137 record refers to
    std::uint16_t wBlock;    // block number, or a count (meaning by kind)
    std::uint16_t wPage;     // page number, or a second count
    std::uint8_t abData[24]; // kind-specific bytes 8-31
};

// One entry of a port's scan-result list, filled by the flash module check from the
// diagnostic program's replies: marker 0x55 (mismatch / SLC fail) or 0x66 (VID or SLC
// fail), channel, bank, a third byte, five more bytes (the VID bytes), one unused byte.
struct ScanResultEntry {
    std::uint8_t bMarker;
    std::uint8_t bChannel;
    std::uint8_t bBank;
    std::uint8_t bThird;
    std::uint8_t abMore[5];
    std::uint8_t bUnused;
};
#pragma pack(pop)

static_assert(sizeof(GdpErrorLog) == kGdpErrorLogSize);
static_assert(offsetof(GdpErrorLog, bPort) == 3);
static_assert(offsetof(GdpErrorLog, wBlock) == 4);
static_assert(offsetof(GdpErrorLog, wPage) == 6);
static_assert(offsetof(GdpErrorLog, abData) == 8);
static_assert(sizeof(ScanResultEntry) == 10);
static_assert(offsetof(ScanResultEntry, abMore) == 4);

inline constexpr int kScanResultEntries = 64;

// Appends the lines of recordCount records to text. records starts at the first record
// and runs to the end of the caller's buffer: record i is the 32 bytes at 32 * i, and
// records that do not fit the buffer are not read. Two kinds look past their own 32 bytes
// (bId 132: bytes 34-35, bId 135: bytes 72-135 of the record); bytes there that lie beyond
// the buffer read as 0xFF. For the kinds that name one, the ErrorCodeTable row is stored
// through errorCode when it is given (the last such record wins). scanList is the port's
// scan-result list (at most 64 entries are read).
void ParseGDPErrorLog(int recordCount, std::span<const std::uint8_t> records, std::string& text,
                      int* errorCode = nullptr, std::span<const ScanResultEntry> scanList = {});
