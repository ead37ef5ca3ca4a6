// result.ini's text, the PASS/FAIL marker and error dump names, and the dumps' text.
#include "mprun/result_files.h"

#include "platform/paths.h"
#include "zavuv/error_code_table.h"
#include "zavuv/gdp_error_log.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace mprun {

namespace {

// A GDP error-log detail record: a count byte, then 32-byte records in the 2,048 bytes.
constexpr int kMaxGdpRecords = 63;
// A table-compare detail record: kind, channel, then the compared bytes.
constexpr std::size_t kMaxCompareBytes = 2046;
// ParseGDPErrorLog's text buffer holds 8,192 bytes with its terminating zero.
constexpr std::size_t kGdpTextMax = 8191;

const ErrorCodeEntry* Row(int row) {
    if (row < 0 || row >= kErrorCodeCount)
        return nullptr;
    return &ErrorCodeTable[static_cast<std::size_t>(row)];
}

std::string Field(const char* text, std::size_t size) {
    return {text, strnlen(text, size)};
}

bool Failed(const PortResult& port) {
    return std::strcmp(StatusWord(port.executeStatus), "Fail") == 0;
}

} // namespace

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

std::filesystem::path PassFailMarkerFile(const std::filesystem::path& logFolder, const PortResult& port,
                                         const std::tm& end) {
    const std::string name =
        StrPrintf("MP_%s_%04d%02d%02d_%02d%02d%02d_%s.log", platform::SafeFileNameComponent(port.serial).c_str(),
                  end.tm_year + 1900, end.tm_mon + 1, end.tm_mday, end.tm_hour, end.tm_min, end.tm_sec,
                  Failed(port) ? "FAIL" : "PASS");
    return logFolder / name;
}

std::filesystem::path ErrorDumpFile(const std::filesystem::path& logFolder, const PortResult& port,
                                    const std::tm& end) {
    const std::string name =
        StrPrintf("Error_%04d%02d%02d%02d%02d_%02d_%s.txt", end.tm_year + 1900, end.tm_mon + 1, end.tm_mday,
                  end.tm_hour, end.tm_min, port.port + 1, platform::SafeFileNameComponent(port.serial).c_str());
    return logFolder / name;
}

std::optional<std::string> ErrorDumpText(PortResult& port, int sectorsPerPage) {
    const std::span<const uint8_t> detail(port.errorDetail);
    switch (port.errorCode) {
    case 1:
    case 4:
    case 9: {
        std::string text;
        if (detail.empty())
            return text;
        const int count = std::min<int>(detail[0], kMaxGdpRecords);
        int row = 0;
        ParseGDPErrorLog(count, detail.subspan(1), text, &row);
        if (row > 0)
            port.errorCode = row;
        if (text.size() > kGdpTextMax)
            text.resize(kGdpTextMax);
        return text;
    }
    case 10: {
        std::string text;
        if (detail.size() < 2)
            return text;
        const uint8_t kind = detail[0];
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

SnReuseList ReuseListFromArrays(const char (*sn)[40], int32_t count, int32_t next) {
    SnReuseList list;
    const int n = std::clamp<int32_t>(count, 0, static_cast<int32_t>(kReuseListMax));
    for (int i = 0; i < n; ++i)
        list.entries.emplace_back(sn[i], strnlen(sn[i], 40));
    list.next = std::clamp<int32_t>(next, 0, n);
    return list;
}

void ReuseListToArrays(const SnReuseList& list, char (*sn)[40], int32_t& count, int32_t& next) {
    const std::size_t n = std::min(list.entries.size(), kReuseListMax);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& e = list.entries[i];
        const std::size_t len = std::min<std::size_t>(e.size(), 39);
        std::memcpy(sn[i], e.data(), len);
        std::memset(sn[i] + len, 0, 40 - len);
    }
    count = static_cast<int32_t>(n);
    next = std::clamp<int32_t>(list.next, 0, count);
}

} // namespace mprun
