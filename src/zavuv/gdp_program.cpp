#include "zavuv/gdp_program.h"

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/stop.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/vendor_cmd.h"
#include "zavuv/vendor_exec.h"

#include <cstdio>
#include <string>
#include <utility>

namespace {

constexpr char kSourceName[] = R"(..\..\ZAVuv\V_Access)";
constexpr uint8_t kRemapRejected = 0x1C;
constexpr std::size_t kPatternBytes = 16384;
constexpr std::size_t kStatusBlockBytes = std::size_t{32} * 512;

thread_local uint32_t tPollLimitMs = 0;
thread_local const std::function<bool(uint8_t)>* tPollFailureCheck = nullptr;

struct PollSpec {
    const char* function;   // name in the error report
    const char* failedLine; // nullptr: the operation has none
    uint32_t settleMs;
    uint32_t intervalMs;
    uint16_t bound; // counted failed reads tolerated; 0: unbounded (a failed read ends the poll)
    bool once;      // poll a single time
};

void Failed(uint8_t port, const PollSpec& spec) {
    (void)port;
    if (spec.failedLine)
        LogPrint("%s", spec.failedLine);
}

// The common poll after a started job. True when the job ended (status stored).
bool PollJob(uint8_t port, const PollSpec& spec, GdpReturn& ret) {
    auto stopped = [&](const char* why) {
        LogPrint("Port(%d) %s: poll ended (%s)\n", port + 1, spec.function, why);
        Failed(port, spec);
        return false;
    };
    const uint64_t start = platform::TickCountMs();
    const uint32_t limit = tPollLimitMs;
    if (spec.settleMs && !platform::SleepMs(spec.settleMs))
        return stopped("stop requested");
    uint16_t failures = 0;
    while (true) {
        uint8_t status = 0, extra = 0;
        const int nRet = VC_GDP_GetReturn(port, &status, &extra);
        if (nRet == 1 && status != kGdpBusy) {
            ret.status = status;
            ret.extra = extra;
            return true;
        }
        if (nRet == 1)
            ret.status = status;
        // A drive that stopped answering or reset is polled no longer.
        if (nRet != 1 && tPollFailureCheck != nullptr && !(*tPollFailureCheck)(port)) {
            GdpErrorReport(spec.function, nRet);
            return stopped("the drive stopped answering or reset");
        }
        if (nRet == 3 || (nRet != 1 && spec.bound == 0)) {
            GdpErrorReport(spec.function, nRet);
            Failed(port, spec);
            return false;
        }
        if (nRet != 1 && ++failures > spec.bound) {
            GdpErrorReport(spec.function, nRet);
            Failed(port, spec);
            return false;
        }
        if (spec.once) {
            Failed(port, spec);
            return false;
        }
        if (limit && platform::TickCountMs() - start >= limit)
            return stopped("time limit");
        if (!platform::SleepMs(spec.intervalMs))
            return stopped("stop requested");
    }
}

// Start command, then the poll. A start that fails is the FAILED line and false.
bool StartAndPoll(uint8_t port, const PollSpec& spec, int startResult, GdpReturn& ret) {
    if (startResult != 1) {
        Failed(port, spec);
        return false;
    }
    return PollJob(port, spec, ret);
}

void Store(uint8_t* out, uint8_t value) {
    if (out)
        *out = value;
}

} // namespace

GdpPollLimitScope::GdpPollLimitScope(uint32_t limitMs) : previous_(tPollLimitMs) {
    tPollLimitMs = limitMs;
}

GdpPollLimitScope::~GdpPollLimitScope() {
    tPollLimitMs = previous_;
}

uint32_t GdpPollLimitMs() {
    return tPollLimitMs;
}

GdpPollFailureCheckScope::GdpPollFailureCheckScope(std::function<bool(uint8_t port)> driveAnswers)
    : check_(std::move(driveAnswers)), previous_(tPollFailureCheck) {
    tPollFailureCheck = &check_;
}

GdpPollFailureCheckScope::~GdpPollFailureCheckScope() {
    tPollFailureCheck = previous_;
}

#if defined(__cpp_lib_source_location)
void GdpErrorReport(const char* function, int nRet, std::source_location where) {
    const int line = static_cast<int>(where.line());
#else
void GdpErrorReport(const char* function, int nRet, int line) {
#endif
    LogPrint("FileName = %s, Function = %s, Line = %d, nRet = %d\r\n", kSourceName, function, line, nRet);
}

bool VA_GDP_ExecProg(uint8_t port, uint8_t program, uint8_t param, uint8_t* status, bool wait, uint8_t searchType,
                     uint8_t threshold) {
    if (program != 2 && program != 3 && program != 5 && program != 6 && program != 7)
        return false;
    // On a SATA port opcode 0x02 is the system firmware's EraseAll: send it only to GDP.
    if (program == 2 && !IsBridgePathPort(port) && VP_IsGDPMode(port) != 1) {
        LogPrint("Port(%d) VA_GDP_ExecProg: program 2 not sent, the drive does not run GDP\n", port + 1);
        return false;
    }
    int nRet = 2;
    switch (program) {
    case 2:
        nRet = VC_GDP_StartProg2(port, param);
        break;
    case 3:
        nRet = VC_GDP_StartProg3(port, param);
        break;
    case 5:
        nRet = VC_GDP_StartProg5(port, param);
        break;
    case 6:
        nRet = VC_GDP_PreCheckCodeBlock(port, searchType, threshold);
        break;
    default:
        nRet = VC_GDP_StartProg7(port, param);
        break;
    }
    const PollSpec spec{"VA_GDP_ExecProg", "FAILED(VA_GDP_ExecProg)\r\n", 30, 1000, 30, !wait};
    if (nRet != 1) {
        Failed(port, spec);
        return false;
    }
    LogPrint("VA_GDP_ExecProg : 0x%02x, nRet=0x%02x \n", program, nRet);
    GdpReturn ret;
    const bool ended = PollJob(port, spec, ret);
    Store(status, ret.status);
    return ended;
}

bool VA_GDP_CheckM26N28(uint8_t port, uint8_t* result, uint16_t param, uint8_t* status) {
    const PollSpec spec{"VA_GDP_CheckM26N28", nullptr, 30, 3000, 0, false};
    GdpReturn ret;
    if (!StartAndPoll(port, spec, VC_GDP_CheckM26N28(port, param), ret))
        return false;
    Store(status, ret.status);
    return VC_GDP_GetM26N28Result(port, result, 1) == 1;
}

bool VA_GDP_TestProgramTime(uint8_t port, uint8_t* result, uint8_t channel, uint8_t bank, uint16_t block,
                            uint8_t* status) {
    // The wrappers pick 0x43/0x44 on bridge-path ports and 0x50/0x51 on SATA ports.
    const PollSpec spec{"VA_GDP_TestProgramTime", "FAILED(VA GDP_TestProgramTime)\r\n", 30, 3000, 0, false};
    GdpReturn ret;
    if (!StartAndPoll(port, spec, VC_GDP_TestProgramTime(port, channel, bank, block), ret))
        return false;
    Store(status, ret.status);
    return VC_GDP_GetProgramTime(port, result, 1) == 1;
}

int VA_GDP_CheckPower_ProgramBlock(uint8_t port, uint8_t* /*unused*/, uint8_t channel, uint8_t bank, uint16_t block,
                                   uint8_t* status) {
    const PollSpec spec{
        "VA_GDP_CheckPower_ProgramBlock", "FAILED(GDP_CheckPower_ProgramBlock)\r\n", 30, 3000, 0, false};
    GdpReturn ret;
    if (!StartAndPoll(port, spec, VC_GDP_CheckPowerProgramBlock(port, channel, bank, block), ret))
        return 0;
    Store(status, ret.status);
    return 1;
}

int VA_GDP_CheckPower_ReadBlock(uint8_t port, uint8_t* /*unused*/, uint8_t channel, uint8_t bank, uint16_t block,
                                uint8_t* status) {
    const PollSpec spec{"VA_GDP_CheckPower_ReadBlock", "FAILED(GDP_CheckPower_ReadBlock)\r\n", 30, 3000, 0, false};
    GdpReturn ret;
    if (!StartAndPoll(port, spec, VC_GDP_CheckPowerReadBlock(port, channel, bank, block), ret))
        return 0;
    Store(status, ret.status);
    return 1;
}

bool VA_GDP_ScanRsltBlk(uint8_t port, uint8_t* list, uint8_t* status) {
    const PollSpec spec{"VA_GDP_ScanRsltBlk", "FAILED(VA GDP_ScanRsltBlk)\r\n", 100, 1000, 60, false};
    GdpReturn ret;
    if (!StartAndPoll(port, spec, VC_GDP_ScanResultBlk(port), ret))
        return false;
    Store(status, ret.status);
    return VC_GDP_GetResultBlk(port, list, 1) == 1;
}

bool VA_GDP_TestRemapTable(uint8_t port, uint8_t* table, uint32_t sectors, uint8_t selector) {
    const PollSpec spec{"VA_GDP_TestRemapTable", "FAILED(VA_GDP_TestRemapTable)\r\n", 30, 3000, 0, false};
    GdpReturn ret;
    if (!StartAndPoll(port, spec, VC_GDP_TestRemapTable(port, selector, table, sectors), ret))
        return false;
    return ret.status != kRemapRejected;
}

int VA_GDP_NandSweep(uint8_t port, std::span<uint8_t> buffer, uint8_t* status, bool wait, uint8_t param) {
    const PollSpec spec{"VA_GDP_NandSweep", "FAILED(VA_GDP_NandSweep)\r\n", 1000, 1000, 60, !wait};
    if (buffer.size() < kPatternBytes) {
        LogPrint("Port(%d) VA_GDP_NandSweep: buffer of %zu bytes is too small\n", port + 1, buffer.size());
        return 0;
    }
    const std::string path = (platform::ProgramDir() / "DAT" / "Pattern.bin").string();
    LogPrint("%s file\n", path.c_str());
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        // Sending whatever the buffer held would sweep the flash with an unknown pattern.
        LogPrint("Read File fail \n");
        Failed(port, spec);
        return 0;
    }
    // A longer file is cut at the 16,384 bytes that the start command sends; a shorter one is
    // followed by zeros, never by what the buffer held before.
    std::fill_n(buffer.begin(), kPatternBytes, uint8_t{0});
    const std::size_t got = std::fread(buffer.data(), 1, kPatternBytes, f);
    (void)got;
    platform::SleepMs(200);
    std::fclose(f);

    GdpReturn ret;
    if (!StartAndPoll(port, spec, VC_GDP_NandSweep(port, param, buffer.data()), ret))
        return 0;
    Store(status, ret.status);
    return VC_GDP_GetNandSweepResult(port, buffer.data()) == 1 ? 1 : 0;
}

bool VA_RDT_SORT_STATUS(uint8_t port, std::span<uint8_t> buffer, uint8_t* status, bool wait) {
    const PollSpec spec{"VA_RDT_SORT_STATUS", "FAILED(VA_RDT SORT_STATUS)\r\n", 0, 3000, 60, !wait};
    if (buffer.size() < kStatusBlockBytes) {
        LogPrint("Port(%d) VA_RDT_SORT_STATUS: buffer of %zu bytes is too small\n", port + 1, buffer.size());
        return false;
    }
    GdpReturn ret;
    if (!PollJob(port, spec, ret))
        return false;
    Store(status, ret.status);
    return VC_RDT_SORT_STATUS(port, 0, buffer.data()) == 1;
}
