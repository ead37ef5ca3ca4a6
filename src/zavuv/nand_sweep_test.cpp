#include "zavuv/nand_sweep_test.h"

#include "platform/clock.h"
#include "platform/paths.h"
#include "records/records.h"
#include "zavuv/flash_interface_test.h"
#include "zavuv/gdp_program.h"
#include "zavuv/log.h"
#include "zavuv/not_carried.h"
#include "zavuv/port_timing.h"
#include "zavuv/proc_wrappers.h"
#include "zavuv/vendor_cmd.h"

#include <array>
#include <cstdio>
#include <source_location>
#include <string>
#include <vector>

namespace {

constexpr char kSourceName[] = R"(..\..\ZAVuv\V_Proc)";
constexpr char kFunction[] = "VP_PROC_FlashInterfaceTest";
constexpr std::size_t kPatternBytes = 16384;
constexpr uint32_t kPatternSectors = kPatternBytes / 512;
constexpr uint8_t kLoopMode = 3;
constexpr uint16_t kPollBound = 60;
constexpr uint32_t kPollMs = 1000;
constexpr int kMinWindow = 8;

uint32_t Word(std::span<const uint8_t> b, std::size_t index) {
    const std::size_t at = index * 4;
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void PutWord(std::span<uint8_t> b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The line of the reporting statement (a standard library without std::source_location
// gives it through the compiler builtin).
#if defined(__cpp_lib_source_location)
void ErrorReport(int nRet, std::source_location where = std::source_location::current()) {
    const int line = static_cast<int>(where.line());
#else
void ErrorReport(int nRet, int line = __builtin_LINE()) {
#endif
    LogPrint("FileName = %s, Function = %s, Line = %d, nRet = %d\r\n", kSourceName, kFunction, line, nRet);
}

// Logs the sweep result; false when a safe window is narrower than 8 steps. Otherwise the
// best steps become this port's dnphy_io_delay words (middle 16 bits kept).
bool ApplyDqsResult(uint8_t port, std::span<const uint8_t> r) {
    LogPrint("Nand Interface: 0x%02X\n", r[0]);
    for (int ch = 0; ch < 4; ++ch) {
        LogPrint("CH%d Best DQSI : 0x%02X\n", ch, r[1 + ch]);
        LogPrint("CH%d Best DQSO : 0x%02X\n", ch, r[5 + ch]);
    }
    bool narrow = false;
    for (int ch = 0; ch < 4; ++ch) {
        LogPrint("CH%d Safe DQSI : 0x%02X ~ 0x%02X\n", ch, r[9 + 2 * ch], r[10 + 2 * ch]);
        narrow = narrow || r[10 + 2 * ch] - r[9 + 2 * ch] < kMinWindow;
    }
    for (int ch = 0; ch < 4; ++ch) {
        LogPrint("CH0 Safe DQSO : 0x%02X ~ 0x%02X\n", r[17 + 2 * ch], r[18 + 2 * ch]);
        narrow = narrow || r[18 + 2 * ch] - r[17 + 2 * ch] < kMinWindow;
    }
    if (narrow)
        return false;
    const NandTimingSet_T current = PortDefaultTimingSet(port);
    uint32_t words[4];
    for (int ch = 0; ch < 4; ++ch) {
        words[ch] = (current.dnphy_io_delay[ch] & 0x00FFFF00u) | r[1 + ch] | (static_cast<uint32_t>(r[5 + ch]) << 24);
        LogPrint("dnphy_io_delay[%d] : 0x%08X\n", ch, words[ch]);
    }
    SetPortSweptIoDelay(port, words);
    return true;
}

enum class LoopOutcome { Done, Failed };

// Starts the pattern loop and polls it to its end; the result sector lands in buffer.
LoopOutcome RunPatternLoop(uint8_t port, const AP_INIState_T& s, std::span<uint8_t> buffer) {
    LogPrint("######### Sweep_start_BtnClick \n");
    const std::string path = (platform::ProgramDir() / "DAT" / "Pattern.bin").string();
    std::vector<uint8_t> pattern(kPatternBytes, 0);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        LogPrint("Read File fail \n");
        return LoopOutcome::Failed;
    }
    // A longer file is cut at the 16 KB the command carries.
    const std::size_t got = std::fread(pattern.data(), 1, kPatternBytes, f);
    std::fclose(f);
    (void)got;

    LogPrint("==============>\tpg %d, Loop %d \n", 0, static_cast<int>(s.dwNandSweepLoop));
    if (VC_GDP_PatternLoop(port, s.dwNandSweepBLK, 0, s.dwNandSweepLoop, kLoopMode, pattern.data(), kPatternSectors) !=
        1) {
        LogPrint("==============>\tFail 1\n");
        return LoopOutcome::Failed;
    }
    const uint64_t start = platform::TickCountMs();
    const uint32_t limit = GdpPollLimitMs();
    uint16_t failures = 0;
    // The poll ends on the port's stop flag (watchdog, Stop) and on the caller's time limit.
    if (!platform::SleepMs(kPollMs)) {
        LogPrint("Port(%d) pattern loop: poll ended (stop requested)\n", port + 1);
        return LoopOutcome::Failed;
    }
    while (true) {
        uint8_t status = 0, extra = 0;
        const int nRet = VC_GDP_GetReturn(port, &status, &extra);
        if (nRet == 1 && status != kGdpBusy)
            return VC_GDP_GetLoopResult(port, buffer.data()) == 1 ? LoopOutcome::Done : LoopOutcome::Failed;
        if (nRet == 3) {
            ErrorReport(nRet);
            LogPrint("==============>\tFail 2\n");
            return LoopOutcome::Failed;
        }
        if (nRet != 1 && ++failures > kPollBound) {
            ErrorReport(nRet);
            LogPrint("==============>\tFail 3\n");
            return LoopOutcome::Failed;
        }
        if (limit && platform::TickCountMs() - start >= limit) {
            LogPrint("Port(%d) pattern loop: poll ended (time limit)\n", port + 1);
            return LoopOutcome::Failed;
        }
        if (!platform::SleepMs(kPollMs)) {
            LogPrint("Port(%d) pattern loop: poll ended (stop requested)\n", port + 1);
            return LoopOutcome::Failed;
        }
    }
}

} // namespace

bool NandSweepCheck(uint8_t port, std::span<uint8_t> buffer, uint8_t& detail) {
    const AP_INIState_T& s = RunINIState();
    const bool sweep = s.EnNandSweepMP && s.bToolMode == 1;
    // The sweep pattern and the loop would answer success unsent on a bridge path: no timing
    // would be tuned and no error counted.
    if (RefuseNotCarried(port, "Flash Interface Test",
                         AskedCommands({{sweep, kCmdNandSweep}, {true, kCmdPatternLoop}}))) {
        detail = kFlashDetailCommand;
        return false;
    }
    if (sweep) {
        // The sweep starts from the program-wide delays: nothing an earlier drive on this port
        // left is kept. A sweep that did not run tunes nothing: the test fails instead of
        // passing untuned.
        ClearPortSweptIoDelay(port);
        if (!VP_PROC_NandSweep(port, buffer, 1)) {
            detail = kFlashDetailCommand;
            return false;
        }
        if (!ApplyDqsResult(port, buffer))
            return false;
    }
    if (RunPatternLoop(port, s, buffer) != LoopOutcome::Done) {
        detail = kFlashDetailCommand;
        return false;
    }

    // Accumulate the slots below the channel and CE counts.
    uint32_t bits[4][8] = {}, counts[4][8] = {};
    uint32_t maxBits = 0;
    uint8_t maxCh = 0, maxBank = 0;
    const int channels = std::min<int>(AP_FlashSet.ucChannel, 4), ces = std::min<int>(AP_FlashSet.ucBank, 8);
    for (int ch = 0; ch < channels; ++ch) {
        for (int bank = 0; bank < ces; ++bank) {
            bits[ch][bank] += Word(buffer, kLoopWordErrorBits + static_cast<std::size_t>(ch) * 8 + bank);
            counts[ch][bank] += Word(buffer, kLoopWordErrorCount + static_cast<std::size_t>(ch) * 8 + bank);
            if (bits[ch][bank] > maxBits) {
                maxBits = bits[ch][bank];
                maxCh = static_cast<uint8_t>(ch);
                maxBank = static_cast<uint8_t>(bank);
            }
        }
    }
    const uint32_t loops = Word(buffer, kLoopWordLoops);
    const uint32_t totalBits = Word(buffer, kLoopWordTotalBits);
    const uint32_t totalCount = Word(buffer, kLoopWordTotalCount);
    auto logSlots = [&] {
        for (int ch = 0; ch < channels; ++ch) {
            for (int bank = 0; bank < ces; ++bank) {
                LogPrint("dwErrorBitCnt[%d][%d] = %d  \n", ch, bank, static_cast<int>(bits[ch][bank]));
                LogPrint("dwErrCnt[%d][%d] = %d\t\n", ch, bank, static_cast<int>(counts[ch][bank]));
            }
        }
    };
    logSlots();
    LogPrint("dwMaxLoop = %d  \n", static_cast<int>(loops));
    LogPrint("dwTotalErrorBit = %d  \n", static_cast<int>(totalBits));
    LogPrint("dwTotalErrorCnt = %d  \n", static_cast<int>(totalCount));
    LogPrint("==============================\n");
    logSlots();

    if (totalBits <= s.ucNandSweepThreshold)
        return true;
    detail = kFlashDetailSweepThreshold;
    std::fill(buffer.begin(), buffer.begin() + kLoopMaxBankOffset + 1, uint8_t{0});
    PutWord(buffer, 4 * kLoopWordLoops, loops);
    for (int ch = 0; ch < 4; ++ch) {
        for (int bank = 0; bank < 8; ++bank) {
            PutWord(buffer, 4 * (kLoopWordErrorBits + static_cast<std::size_t>(ch) * 8 + bank), bits[ch][bank]);
            PutWord(buffer, 4 * (kLoopWordErrorCount + static_cast<std::size_t>(ch) * 8 + bank), counts[ch][bank]);
        }
    }
    PutWord(buffer, 4 * kLoopWordTotalBits, totalBits);
    PutWord(buffer, 4 * kLoopWordTotalCount, totalCount);
    PutWord(buffer, kLoopMaxBitsOffset, maxBits);
    buffer[kLoopMaxChannelOffset] = maxCh;
    buffer[kLoopMaxBankOffset] = maxBank;
    return false;
}
