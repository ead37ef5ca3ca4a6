// result.ini's text, the PASS/FAIL marker and error dump names, and the dumps' text.
#include "mprun/result_files.h"

#include "platform/paths.h"
#include "records/records.h"
#include "zavuv/error_code_table.h"
#include "zavuv/gdp_error_log.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace mprun {

namespace {

// Where each procedure leaves its GDP error-log records in its 2,048-byte detail record: the
// flash module check from byte 34, the flash interface test's error log from byte 32, the
// preformat from byte 1; the count is byte 0 in each.
constexpr std::size_t kModuleRecordsAt = 34;
constexpr std::size_t kInterfaceRecordsAt = 32;
constexpr std::size_t kPreformatRecordsAt = 1;
// A table-compare detail record: kind, channel, then the compared bytes.
constexpr std::size_t kMaxCompareBytes = 2046;
// ParseGDPErrorLog's text buffer holds 8,192 bytes with its terminating zero.
constexpr std::size_t kGdpTextMax = 8191;

// Gives nullptr for a row outside the error code table, so that a fail item of -1 or one past the
// end is never read; ResultIniText then writes "() Fail".
const ErrorCodeEntry* Row(int row) {
    if (row < 0 || row >= kErrorCodeCount)
        return nullptr;
    return &ErrorCodeTable[static_cast<std::size_t>(row)];
}

// Every line of the dump texts ends in CR LF.
void Line(std::string& text, const std::string& line) {
    text += line;
    text += "\r\n";
}

// Reads four bytes in host byte order through memcpy, so no alignment is needed. A field that
// would run past the record reads as 0: with 272 bytes, offset 270 gives 0 rather than a read
// beyond the span.
int32_t Int32At(std::span<const uint8_t> b, std::size_t at) {
    if (at + 4 > b.size())
        return 0;
    int32_t v = 0;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// Decodes `count` records from byte `from`, never more than the whole records left in the
// detail record, with the port's scan-result list; the error row they name becomes the
// port's error code.
void DecodeRecords(PortResult& port, std::span<const uint8_t> detail, std::size_t from, int count, std::string& text) {
    // An offset at or past the record's end decodes nothing, and the port's error code stays as it
    // was.
    if (detail.size() <= from)
        return;
    const std::span<const uint8_t> records = detail.subspan(from);
    // The count byte is capped at the whole records left after the offset, and a cut trailing
    // record is ignored.
    const int fitting = static_cast<int>(records.size() / kGdpErrorLogSize);
    int row = 0;
    ParseGDPErrorLog(std::min(count, fitting), records, text, &row, port.scanList);
    // A row of 0 means no row was named, so only a positive row replaces the error code.
    if (row > 0)
        port.errorCode = row;
}

// The NAND sweep's accumulated result that a failed flash interface test leaves.
void SweepFailureLines(std::span<const uint8_t> d, std::string& text) {
    // Bytes 0 to 3 hold the loop count, the divisor printed in every per-cell line.
    const int32_t loops = Int32At(d, 0);
    Line(text, "#FlashInterfaceTest - Check Nand Sweep fail");
    Line(text, StrPrintf("MaxLoop = %d ", loops));
    // Each grid holds up to 4 channels of 8 banks in 4-byte cells, 32 bytes per channel. For
    // channel 1, bank 2 the cell is 40: the first count is read at 132 + 40 = 172 and the second
    // at 4 + 40 = 44. The totals follow at 260 and 264.
    const int channels = std::min<int>(AP_FlashSet.ucChannel, 4), ces = std::min<int>(AP_FlashSet.ucBank, 8);
    for (int ch = 0; ch < channels; ++ch)
        for (int bk = 0; bk < ces; ++bk) {
            const std::size_t cell = static_cast<std::size_t>(ch) * 32 + static_cast<std::size_t>(bk) * 4;
            Line(text, StrPrintf("ErrorBitCnt[%d][%d] = (%d/%d)|(%d) ", ch, bk, Int32At(d, 132 + cell), loops,
                                 Int32At(d, 4 + cell)));
        }
    const int32_t bits = Int32At(d, 260);
    Line(text, StrPrintf("TotalErrorBit = %d ", bits));
    Line(text, StrPrintf("TotalErrorCnt = %d ", Int32At(d, 264)));
    Line(text, StrPrintf("TotalErrorBit = %d ", bits));
    // The page is a little-endian 16-bit value at bytes 268 and 269: bytes 0x10, 0x02 give 528. A
    // shorter record prints 0.
    const int page = d.size() > 269 ? d[268] | d[269] << 8 : 0;
    // The channel sits at byte 274 and the bank at 275, each printed as 0 when the record is too
    // short.
    Line(text, StrPrintf("Max error bit at CH%d/BK%d page%d = %d ", d.size() > 274 ? d[274] : 0,
                         d.size() > 275 ? d[275] : 0, page, Int32At(d, 270)));
}

// The heading lines of a detail code (nullptr ends a list).
struct DetailHeading {
    uint32_t code;
    // Slots left out of a row's initializer are nullptr, which HeadingLines skips.
    std::array<const char*, 3> lines;
};

constexpr const char* kInheritFw = "#Preformat - Inherit FW Fail!";
constexpr const char* kChoose = "Please choose [Erase Search] or [Factory Default BB]";

constexpr DetailHeading kInterfaceHeadings[] = {
    {64, {"#FlashInterfaceTest - Check control sram fail"}},
    {65, {"#FlashInterfaceTest - Check nand reset fail"}},
    {66, {"#FlashInterfaceTest - Check block ecc fail"}},
    {67, {"#FlashInterfaceTest - Check data path fail"}},
    {69, {"#FlashInterfaceTest - Command fail"}},
};

constexpr DetailHeading kPreformatHeadings[] = {
    {240, {"#Preformat - Erase code block Fail"}},
    {241, {kInheritFw, kChoose}},
    {242, {"#Preformat - Get RDT/SORT Result Fail"}},
    {243, {"#Preformat - Scan bad block fail"}},
    {244, {"#Preformat - Test Remap Table Fail"}},
    {245, {"#Preformat - Test Virtual Remap Table Fail"}},
    {246, {"#Preformat - Get or Create Defect Table Fail"}},
    {247, {kInheritFw, "#Preformat - Inherit RDT/SORT Result Fail !", kChoose}},
};

// Prints the lines of every row whose code matches; a code in no row prints nothing.
template <std::size_t N> void HeadingLines(const DetailHeading (&table)[N], uint32_t code, std::string& text) {
    for (const DetailHeading& h : table)
        if (h.code == code)
            for (const char* line : h.lines)
                if (line != nullptr)
                    Line(text, line);
}

// d[0] is always present here, since ErrorDumpText returns before this on an empty record. Detail
// code 68 has no heading row, so it gets only the sweep lines.
void FlashInterfaceLines(PortResult& port, std::span<const uint8_t> d, std::string& text) {
    HeadingLines(kInterfaceHeadings, port.errorDetailCode, text);
    if (port.errorDetailCode == 67)
        DecodeRecords(port, d, kInterfaceRecordsAt, d[0], text);
    else if (port.errorDetailCode == 68)
        SweepFailureLines(d, text);
}

void PreformatLines(PortResult& port, std::span<const uint8_t> d, std::string& text) {
    HeadingLines(kPreformatHeadings, port.errorDetailCode, text);
    // Code 248 has no row in the table: its heading and the bad-block counts are written here.
    if (port.errorDetailCode == 248) {
        Line(text, kInheritFw);
        Line(text, StrPrintf("#FW later BB Threshold is %d. This disk have %u later BB !", port.laterBadThreshold,
                             port.laterBadCount));
    }
    // Records are decoded for every preformat detail code, with byte 0 as the count and the
    // records from byte 1.
    DecodeRecords(port, d, kPreformatRecordsAt, d[0], text);
}

// A fixed-size table field need not end in a zero, so strnlen stops at the field's size.
std::string Field(const char* text, std::size_t size) {
    return {text, strnlen(text, size)};
}

bool Failed(const PortResult& port) {
    return std::strcmp(StatusWord(port.executeStatus), "Fail") == 0;
}

} // namespace

// Writes one "devicePath=value" line per port. An execute status of -1 gives "(code) item Fail"
// for the failing row; any other status gives its status word followed by a tab.
std::string ResultIniText(const std::vector<PortResult>& ports) {
    std::string text = "[Result]\r\n";
    for (const PortResult& port : ports) {
        std::string value;
        if (port.executeStatus == -1) {
            const ErrorCodeEntry* e = Row(port.failItem);
            value = e ? StrPrintf("(%s) %s Fail", Field(e->code, sizeof e->code).c_str(),
                                  Field(e->testItemName, sizeof e->testItemName).c_str())
                      : std::string("() Fail");
        } else {
            value = StrPrintf("%s\t", StatusWord(port.executeStatus));
        }
        text += port.devicePath + "=" + value + "\r\n";
    }
    return text;
}

namespace {

// The serial the port's records name, made safe for a file name; an empty one stays empty, as
// the format has it.
std::string SerialNamePart(const PortResult& port) {
    const std::string serial = LoggedSerial(port);
    return serial.empty() ? std::string() : platform::SafeFileNameComponent(serial);
}

} // namespace

// tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1. The name ends in FAIL only
// when the status word is "Fail".
std::filesystem::path PassFailMarkerFile(const std::filesystem::path& logFolder, const PortResult& port,
                                         const std::tm& end) {
    const std::string name =
        StrPrintf("MP_%s_%04d%02d%02d_%02d%02d%02d_%s.log", SerialNamePart(port).c_str(), end.tm_year + 1900,
                  end.tm_mon + 1, end.tm_mday, end.tm_hour, end.tm_min, end.tm_sec, Failed(port) ? "FAIL" : "PASS");
    return logFolder / name;
}

// The name is only precise to the minute, so the 1-based port number keeps apart the dumps of one
// run. An empty serial leaves the name ending in "_.txt".
std::filesystem::path ErrorDumpFile(const std::filesystem::path& logFolder, const PortResult& port,
                                    const std::tm& end) {
    const std::string name =
        StrPrintf("Error_%04d%02d%02d%02d%02d_%02d_%s.txt", end.tm_year + 1900, end.tm_mon + 1, end.tm_mday,
                  end.tm_hour, end.tm_min, port.port + 1, SerialNamePart(port).c_str());
    return logFolder / name;
}

// Gives nothing for an error code without a dump, and the caller then writes no file. Codes 1, 4
// and 9 with an empty record give an empty text, which is still written. Decoding may change the
// port's error code and scan list.
std::optional<std::string> ErrorDumpText(PortResult& port, int sectorsPerPage) {
    const std::span<const uint8_t> detail(port.errorDetail);
    switch (port.errorCode) {
    case 1:
    case 4:
    case 9: {
        std::string text;
        if (detail.empty())
            return text;
        if (port.errorCode == 1) {
            Line(text, StrPrintf("#FlashModule fail(%d)", detail[0]));
            DecodeRecords(port, detail, kModuleRecordsAt, detail[0], text);
        } else if (port.errorCode == 4) {
            FlashInterfaceLines(port, detail, text);
        } else {
            PreformatLines(port, detail, text);
        }
        // Cut to what ParseGDPErrorLog's buffer holds.
        if (text.size() > kGdpTextMax)
            text.resize(kGdpTextMax);
        return text;
    }
    case 10: {
        std::string text;
        if (detail.size() < 2)
            return text;
        const uint8_t kind = detail[0];
        // Only kinds 0xD0 to 0xD3 get a heading line; any other kind gets only the byte dump.
        if (kind >= 0xD0 && kind <= 0xD3) {
            switch (kind - 0xD0) {
            case 0:
                text += StrPrintf("ch %d defect table compare fail\r\n", detail[1]);
                break;
            case 1:
                text += StrPrintf("ch %d early table compare fail\r\n", detail[1]);
                break;
            case 2:
                text += StrPrintf("ch %d remap table compare fail\r\n", detail[1]);
                break;
            default:
                text += StrPrintf("ch %d smart table compare fail\r\n", detail[1]);
                break;
            }
        }
        // One flash page, but never past the record's 2,046 compared bytes.
        const std::size_t page = static_cast<std::size_t>(std::max(0, sectorsPerPage)) * 512;
        const std::size_t length = std::min({page, kMaxCompareBytes, detail.size() - 2});
        const std::span<const uint8_t> bytes = detail.subspan(2, length);
        for (std::size_t at = 0; at < bytes.size(); at += 8) {
            text += StrPrintf("%04X :", static_cast<unsigned>(at));
            const std::size_t n = std::min<std::size_t>(8, bytes.size() - at);
            for (std::size_t i = 0; i < n; ++i)
                text += StrPrintf("%s %02X", i == 0 ? "" : ",", bytes[at + i]);
            text += "\r\n";
        }
        return text;
    }
    default:
        return std::nullopt;
    }
}

// This run's noted serials come first, then the previous entries not yet issued, from next on.
// With previous A, B, C at next 1 and noted X, the list is X, B, C. Entries beyond kReuseListMax
// go to dropped when it is given. The mask is left empty; the caller sets it.
SnReuseList RebuildReuseList(const std::vector<std::string>& noted, const SnReuseList& previous,
                             std::vector<std::string>* dropped) {
    SnReuseList list;
    auto add = [&](const std::string& sn) {
        if (list.entries.size() < kReuseListMax)
            list.entries.push_back(sn);
        else if (dropped)
            dropped->push_back(sn);
    };
    for (const std::string& sn : noted)
        add(sn);
    for (std::size_t i = static_cast<std::size_t>(std::max(0, previous.next)); i < previous.entries.size(); ++i)
        add(previous.entries[i]);
    list.next = 0;
    return list;
}

// The same mask leaves the list alone. Any other mask empties the list and takes the new mask.
// True only when unissued entries were lost.
bool DropReuseListOfAnotherMask(SnReuseList& list, std::string_view mask) {
    if (list.mask == mask)
        return false;
    std::string dropped;
    for (std::size_t i = static_cast<std::size_t>(std::max(0, list.next)); i < list.entries.size(); ++i)
        dropped += (dropped.empty() ? "" : ", ") + list.entries[i];
    if (!dropped.empty())
        LogPrint("######### - SN reuse list dropped: %s issued under the mask %s, not under %s: not recycled\n",
                 dropped.c_str(), list.mask.c_str(), std::string(mask).c_str());
    // Aggregate order is entries, next, mask.
    list = {{}, 0, std::string(mask)};
    return !dropped.empty();
}

// The count is clamped to 0 through kReuseListMax, and next is clamped to 0 through the entries
// read. A slot may fill all 40 chars without a terminator.
SnReuseList ReuseListFromArrays(const char (*sn)[40], int32_t count, int32_t next) {
    SnReuseList list;
    const int n = std::clamp<int32_t>(count, 0, static_cast<int32_t>(kReuseListMax));
    for (int i = 0; i < n; ++i)
        list.entries.emplace_back(sn[i], strnlen(sn[i], 40));
    list.next = std::clamp<int32_t>(next, 0, n);
    return list;
}

// At most 39 chars are copied and the rest zero-filled, so each slot ends in a zero and a longer
// serial is cut. Slots past the count are left untouched.
void ReuseListToArrays(const SnReuseList& list, char (*sn)[40], int32_t& count, int32_t& next) {
    const std::size_t n = std::min(list.entries.size(), kReuseListMax);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& e = list.entries[i];
        const std::size_t len = std::min<std::size_t>(e.size(), 39);
        std::memcpy(sn[i], e.data(), len);
        std::memset(sn[i] + len, 0, 40 - len);
    }
    count = static_cast<int32_t>(n);
    // Kept within 0 through count, so a next beyond the written entries never reaches the arrays.
    next = std::clamp<int32_t>(list.next, 0, count);
}

} // namespace mprun
