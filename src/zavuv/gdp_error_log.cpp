/*
 * Turns a run of 32-byte diagnostic error records into operator text and, for some kinds, an
 * ErrorCodeTable row. ParseGDPErrorLog walks the records through RecordView, switches on byte 0,
 * and builds one line per record, either directly or through the per-kind helpers above. Some
 * kinds first add a summary straight to text, which lands ahead of that record's line. The
 * defect-ratio and SLC kinds share one headerDone flag. The decoder reads the program-wide
 * AP_INIState, AP_FlashSet, AP_Flash, AP_RDT_Param and AP_Instance records as they stand at the
 * call.
 */
#include "zavuv/gdp_error_log.h"

#include "records/records.h"
#include "tableformat/table_refusal.h"
#include "zavuv/ap_instance.h"
#include "zavuv/log.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>

namespace {

// Scan-result list markers: the walks over the list stop at the first entry carrying a marker
// their kind does not accept.
constexpr std::uint8_t kMarkerMismatch = 0x55;
constexpr std::uint8_t kMarkerFail = 0x66;
// The CE-map grid is 4 channels by 8 CEs, matching the eight values each printed row holds.
constexpr int kCeMapCes = 8;
constexpr int kCeMapChannels = 4;

// ErrorCodeTable rows the records name.
constexpr int kErrOverDefectRatio = 53;
constexpr int kErrFlashReset = 59;
constexpr int kErrReadFlashId = 60;
constexpr int kErrSramTest = 68;
constexpr int kErrPairPage = 94;
constexpr int kErrFlashInterface = 96;

void Appendf(std::string& out, const char* format, ...) VORLANE_PRINTF(2, 3);

void Appendf(std::string& out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the full text would need, so a 600-character result reports 600
    // while only 511 characters and the terminator fit.
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) {
        // The append is clamped to 511 characters; a zero or negative result (empty text or an
        // encoding error) appends nothing.
        out.append(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
    }
}

// A record's bytes; offsets beyond the caller's buffer read as 0xFF.
class RecordView {
public:
    // Every read goes through Byte, so a record near or past the buffer's end yields 0xFF for its
    // missing bytes instead of reading out of bounds.
    RecordView(std::span<const std::uint8_t> buffer, std::size_t start) : buffer_(buffer), start_(start) {}
    std::uint8_t Byte(std::size_t offset) const {
        const std::size_t at = start_ + offset;
        return at < buffer_.size() ? buffer_[at] : 0xFF;
    }
    // Little-endian: bytes 0x34 then 0x12 give 0x1234.
    std::uint16_t Le16(std::size_t offset) const {
        return static_cast<std::uint16_t>(Byte(offset) | Byte(offset + 1) << 8);
    }
    // Big-endian, used for the required-block count of a partial-good defect record: bytes 00 00
    // 01 F4 give 500.
    std::uint32_t Be32(std::size_t offset) const {
        return static_cast<std::uint32_t>(Byte(offset)) << 24 | static_cast<std::uint32_t>(Byte(offset + 1)) << 16 |
               static_cast<std::uint32_t>(Byte(offset + 2)) << 8 | Byte(offset + 3);
    }

private:
    std::span<const std::uint8_t> buffer_;
    std::size_t start_;
};

// At most 64 entries are read even when the caller passes a longer list.
std::span<const ScanResultEntry> Bounded(std::span<const ScanResultEntry> list) {
    return list.first(std::min<std::size_t>(list.size(), kScanResultEntries));
}

// headerDone is shared with the SLC kind across the whole parse, so only the first bId 3 or 4
// record adds a header line.
void DefectRatioRecord(const RecordView& r, bool& headerDone, std::string& text, std::string& line) {
    const std::uint8_t channel = r.Byte(1);
    const std::uint8_t bank = r.Byte(2);
    // With partial good enabled, the totals go to text at once, and the header and comparison go
    // to the record's line.
    const bool partialGood = AP_INIState.bEnPartialGood == 1;
    if (!headerDone) {
        line += partialGood ? "Good Block Not Enough!\r\n" : "Over Defect Ratio!\r\n";
        headerDone = true;
    }
    if (partialGood) {
        Appendf(text, "Total %dCH %dBANK\r\n", channel, bank);
        // Usable blocks are two little-endian words, high then low: words 1 and 2 give 65538.
        const std::uint32_t usable = static_cast<std::uint32_t>(r.Le16(4)) * 65536u + r.Le16(6);
        Appendf(line, "Usable Block(%d) < Required Block(%d)\r\n", static_cast<int>(usable),
                static_cast<int>(r.Be32(8)));
        return;
    }
    LogPrint("AP_INIState.DefRatio = %d  \n", AP_INIState.DefRatio);
    // A record naming the full configured channel count and bank count (banks times dies per CE)
    // prints only the SSD size line.
    if (channel == AP_FlashSet.ucChannel && bank == AP_FlashSet.ucBank * AP_FlashSet.ucDiePerCE) {
        Appendf(line, "%dCH %dBANK SSD\r\n", channel, bank);
        return;
    }
    const std::uint16_t count = r.Le16(4);
    double ratio = 0.0;
    // The ratio is the bad count as a percentage of blocks per die and plane: 20 of 1000 gives
    // 2.00%. The threshold is DefRatio in tenths, so 25 prints 2.50%.
    if (AP_Flash.wBlockPerDiePlane != 0) {
        ratio = count * 100.0 / AP_Flash.wBlockPerDiePlane;
    } else {
        LogPrint("ParseGDPErrorLog: blocks per die and plane is 0, ratio shown as 0\n");
    }
    Appendf(line, "C:%d B:%d Bad SBU Count:%d, Ratio:%.2f%% > Threshold: %.2f%%\r\n", channel, bank, count, ratio,
            AP_INIState.DefRatio * 0.1);
}

void SlcNotEnoughRecord(const RecordView& r, bool& headerDone, std::string& text, std::string& line) {
    if (!headerDone) {
        line += "Full Good SLC Not Enough!\r\n";
        headerDone = true;
    }
    Appendf(text, "Total %dCH %dBANK\r\n", r.Byte(1), r.Byte(2));
    Appendf(line, "Usable SLC BU(%d) < Required SLC BU(%d)\r\n", r.Le16(4), r.Le16(6));
}

// A CE-map failure record names its own cell (channel at byte 1, CE at byte 2): the map shows
// that cell as 0 and every other as 1.
void CeMapRecord(const RecordView& r, std::string& text, std::string& line) {
    std::array<std::array<int, kCeMapCes>, kCeMapChannels> map{};
    for (auto& channel : map) {
        channel.fill(1);
    }
    const std::uint8_t channel = r.Byte(1);
    const std::uint8_t ce = r.Byte(2);
    // A cell outside the 4 by 8 grid leaves every cell at 1, and the map is still printed.
    if (ce < kCeMapCes && channel < kCeMapChannels) {
        map[channel][ce] = 0;
    } else {
        LogPrint("ParseGDPErrorLog: CE map cell out of range CE %d CH %d\n", ce, channel);
    }
    for (int ch = 0; ch < kCeMapChannels; ++ch) {
        const auto& c = map[ch];
        Appendf(text, "CE/CH ResetFail CH %d : %d,%d,%d,%d,%d,%d,%d,%d\r\n", ch, c[0], c[1], c[2], c[3], c[4], c[5],
                c[6], c[7]);
    }
    line += "CE MAP Scan Result -  CE/CH Missmatch\r\n";
}

void ProgramTimeRecord(const RecordView& r, std::string& line) {
    const std::uint8_t channel = r.Byte(1);
    const std::uint8_t bank = r.Byte(2);
    const std::uint8_t port = r.Byte(3);
    const std::uint16_t block = r.Le16(4);
    const std::uint8_t sample = r.Byte(8);
    // The range check comes before indexing the port's timing tables with the record's bytes; a
    // failing record still gets its line, without timing values.
    if (port >= kApPortCount || channel >= kTimingChannels || bank >= kTimingBanks || sample >= kTimingSamples) {
        LogPrint("ParseGDPErrorLog: bId 137 out of range, port %d Ch %d Bank %d sample %d\n", port, channel, bank,
                 sample);
        Appendf(line, "Check tProgram Fail - (Ch#%2.2X, Bank#%2.2X, BLK#0x%04X, timing entry out of range)\r\n",
                channel, bank, block);
        return;
    }
    const AP_Instance_T& inst = AP_Instance[port];
    Appendf(line,
            "Check tProgram Fail - (Ch#%2.2X, Bank#%2.2X, BLK#0x%04X,  Prog-time %d > ProgThreshold %d , Erase-time %d "
            ", Read-time %d)\r\n",
            channel, bank, block, inst.ProgramTime[channel][bank][sample], AP_RDT_Param.tProgThreshold,
            inst.EraseTime[channel][bank][sample], inst.ReadTime[channel][bank][sample]);
}

} // namespace

void ParseGDPErrorLog(int recordCount, std::span<const std::uint8_t> records, std::string& text, int* errorCode,
                      std::span<const ScanResultEntry> scanList) {
    // Only whole records that fit are decoded: a 100-byte buffer holds 3, so a count of 5 becomes
    // 3, and a negative count becomes 0.
    const std::size_t fitting = records.size() / kGdpErrorLogSize;
    std::size_t count = recordCount > 0 ? static_cast<std::size_t>(recordCount) : 0;
    if (count > fitting) {
        LogPrint("ParseGDPErrorLog: %d records, only %zu fit the buffer\n", recordCount, fitting);
        count = fitting;
    }
    const auto scans = Bounded(scanList);
    bool headerDone = false;
    // The lambda keeps the null check in one place; a later record that sets a row overwrites an
    // earlier one.
    auto setCode = [errorCode](int row) {
        if (errorCode != nullptr) {
            *errorCode = row;
        }
    };

    for (std::size_t i = 0; i < count; ++i) {
        // Record i starts at 32 * i. bId 132 reads bytes 34-35 and bId 135 reads bytes 72-135 from
        // this same start, which reaches into the following records or past the buffer, where the
        // bytes read as 0xFF.
        const RecordView r(records, i * kGdpErrorLogSize);
        const std::uint8_t id = r.Byte(0);
        const std::uint8_t channel = r.Byte(1);
        const std::uint8_t bank = r.Byte(2);
        std::string line;
        LogPrint("ParseGDPErrorLog pErrorLog->bId  0x%x \n", id);

        switch (id) {
        case 3:
            DefectRatioRecord(r, headerDone, text, line);
            setCode(kErrOverDefectRatio);
            break;
        case 4:
            SlcNotEnoughRecord(r, headerDone, text, line);
            setCode(kErrOverDefectRatio);
            break;
        case kTableRefusalRecordId: {
            // The table engine's refusal (or the remap-table test's): the reason the logs give.
            uint8_t record[kGdpErrorLogSize];
            // The record is copied byte by byte through the view, so a record cut short by the
            // buffer arrives padded with 0xFF.
            for (std::size_t b = 0; b < sizeof record; ++b)
                record[b] = r.Byte(b);
            line += TableRefusalText(LoadTableRefusal(record)) + "\r\n";
            break;
        }
        case 16:
            Appendf(line, "Flash RESET fail. Ch#%2.2X, Bank#%2.2X\r\n", channel, bank);
            setCode(kErrFlashReset);
            break;
        case 17:
            Appendf(line, "Read Flash ID Fail. Ch#%2.2X, Bank#%2.2X\r\n", channel, bank);
            setCode(kErrReadFlashId);
            break;
        case 19:
            text += "LDPC Engine Test Fail\r\n";
            setCode(kErrFlashInterface);
            break;
        case 20:
            text += "Test SRAM Memory Fail\r\n";
            setCode(kErrSramTest);
            break;
        case 21:
            Appendf(line, "Data Path Fail. Ch#%2.2X, Bank#%2.2X\r\n", channel, bank);
            setCode(kErrFlashInterface);
            break;
        case 29:
            // The same text for every program type (bits 0-1 of byte 20).
            text += "FC CMD Ststus Fail\r\n";
            Appendf(line, "Program type Fail. Ch#%2.2X, Bank#%2.2X, BlockNo#%4.4X, Page#%4.4X\r\n", channel, bank,
                    r.Le16(4), r.Le16(6));
            setCode(kErrFlashInterface);
            break;
        case 128:
            Appendf(line, "Flash Setting - Ch:%2.2X , Bank:%2.2X\r\n", AP_FlashSet.ucChannel, AP_FlashSet.ucBank);
            break;
        case 129:
            // This kind takes its channel and bank from bytes 15 and 16, not bytes 1 and 2.
            Appendf(line, "Scan Result -  Ch:%2.2X , Bank:%2.2X\r\n", r.Byte(15), r.Byte(16));
            break;
        case 131:
            Appendf(line, "Scan Result -  ID: %2.2X %2.2X %2.2X %2.2X %2.2X %2.2X (Ch#%2.2X, Bank#%2.2X)\r\n",
                    r.Byte(8), r.Byte(9), r.Byte(10), r.Byte(11), r.Byte(12), r.Byte(13), channel, bank);
            break;
        case 132:
            Appendf(line, "Scan Result - C:%d B:%d Pair Page Mismatched!\r\n", r.Byte(34), r.Byte(35));
            // Only the leading run of 0x55 entries is listed; the first entry with any other
            // marker ends it.
            for (const ScanResultEntry& e : scans) {
                if (e.bMarker != kMarkerMismatch) {
                    break;
                }
                Appendf(line, "Scan Result - CH%d BK%d mismatched! #%d\r\n", e.bChannel, e.bBank, e.bThird);
            }
            setCode(kErrPairPage);
            break;
        case 135:
            CeMapRecord(r, text, line);
            break;
        case 136:
            Appendf(line, "Ch#%2.2X, Bank#%2.2X ,[Sorting DA] Switch mode Fail\r\n", channel, bank);
            break;
        case 137:
            ProgramTimeRecord(r, line);
            break;
        case 138:
            line += "[Sorting Flash SLC] Fail\r\n";
            // This kind accepts both markers and prints a different prefix for each; any other
            // marker ends the walk.
            for (const ScanResultEntry& e : scans) {
                if (e.bMarker == kMarkerMismatch) {
                    Appendf(line, "Scan Result - CH%d BK%d Flash SLC Fail! \r\n", e.bChannel, e.bBank);
                } else if (e.bMarker == kMarkerFail) {
                    Appendf(line, "# Scan Result - CH%d BK%d Flash SLC Fail!  \r\n", e.bChannel, e.bBank);
                } else {
                    break;
                }
            }
            break;
        case 139:
            line += "[CHECK VID] Fail\r\n";
            // Only the leading run of 0x66 entries is listed, with the five bytes after the third
            // byte printed as the VID.
            for (const ScanResultEntry& e : scans) {
                if (e.bMarker != kMarkerFail) {
                    break;
                }
                Appendf(line, "CH%d BK%d CHECK VID Fail! VID: 0x%2.2X 0x%2.2X 0x%2.2X 0x%2.2X 0x%2.2X\r\n", e.bChannel,
                        e.bBank, e.abMore[0], e.abMore[1], e.abMore[2], e.abMore[3], e.abMore[4]);
            }
            break;
        case 140:
            Appendf(line,
                    "Check Intel N28A Fail - Ch#%2.2X, Bank#%2.2X, BLK#0x%04X, Nand Type %d(0 (Micron), 1(INTEL), "
                    "0xEE(CMD Fail))\r\n",
                    channel, bank, r.Le16(4), r.Byte(8));
            break;
        case 141:
            Appendf(line, "Check UNIC Fail. Ch#%2.2X, Bank#%2.2X\r\n", channel, bank);
            break;
        // Unknown kinds add nothing and leave the error code unchanged.
        default:
            break;
        }
        // The line is appended after any text the helpers already added, so a summary precedes its
        // record's detail.
        text += line;
    }
}
