/*
 * Turns the port's vendor and loader commands into controller steps: each function sends one or a
 * few commands through the VC_ layer, logs a failure and returns bool, int or PramJump. The jumps
 * into the loader and into program RAM restart the controller, so both wait and then send the
 * vendor-command enable again before the caller can use vendor commands. Code written into RAM is
 * also saved as a raw dump, numbered by the process-wide gCodeDumpCount. The test-buffer functions
 * write a counting word pattern to a controller buffer, read it back and compare it.
 */
#include "zavuv/controller_ops.h"

#include "platform/clock.h"
#include "platform/mode_change_windows.h"
#include "records/run_state.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"
#include "zavuv/std_cmd.h"
#include "zavuv/transport.h"
#include "zavuv/vendor_cmd.h"
#include "zavuv/vendor_exec.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

// Read with relaxed ordering, only in VA_JumpToLoader. When true, the 500 ms pause after the jump
// command is left out, but the polling for the loader text still runs.
std::atomic<bool> gSkipLoaderWait{false};
// fetch_add gives each call its own number even when several ports write at once. Past 99, "%2.2d"
// prints three digits, so the names stay distinct.
std::atomic<uint32_t> gCodeDumpCount{0};

namespace {

constexpr uint8_t kVendorFeature = 0xDA;
constexpr uint8_t kVendorEnable = 0x41;
constexpr uint8_t kVendorDisable = 0x46;
// Each try that fails sleeps 300 ms, so a loader that never answers costs about 10 x 300 ms = 3 s
// plus the read times.
constexpr int kLoaderTries = 10;
constexpr uint8_t kRamMemoryType = 1;
// 0x20000 = 131,072 bytes, the largest W_C2M dump.
constexpr std::size_t kCodeDumpBytes = 0x20000;
// 32,768 bytes / 2 = 16,384 words, each stored low byte first.
constexpr std::size_t kTestWords = kTestBufferBytes / 2;
// VA_TST_VerifyPattern does not compare the first 512 words (1,024 bytes) it reads back.
constexpr std::size_t kUncheckedWords = 512;

constexpr char kLoaderText[] = "Generi Loader SATA Device";
constexpr char kSecuredLoaderText[] = "Security_Loader_SATA_Device";
constexpr char kBridgeLoaderText[] = "Generic FCR USB Loader ";

// Word i holds seed + i modulo 65536, low byte first. For example, seed 0x1000 gives the bytes 00
// 10, 01 10, 02 10 and so on. The callers check that the buffer holds kTestBufferBytes.
void FillPattern(std::span<uint8_t> buffer, uint16_t seed) {
    for (std::size_t i = 0; i < kTestWords; ++i) {
        const auto w = static_cast<uint16_t>(seed + i);
        buffer[2 * i] = static_cast<uint8_t>(w);
        buffer[2 * i + 1] = static_cast<uint8_t>(w >> 8);
    }
}

} // namespace

// A bridge-path port skips the command and reports true, so callers treat the enable as done. On
// any other port, only an answer of 1 from the SET FEATURES wrapper counts as success.
bool EnableVendorCmd(uint8_t port, bool enable) {
    if (IsBridgePathPort(port))
        return true;
    return VC_STD_SetFeatures(port, kVendorFeature, enable ? kVendorEnable : kVendorDisable) == 1;
}

int VA_JumpToLoader(uint8_t port, uint8_t event) {
    LogPrint("VA_JumpToLoader Port(%d),Event %d\n", port + 1, event);
    bool found = false;
    // Vendor commands must be on before the loader-jump command is sent.
    if (!EnableVendorCmd(port, true)) {
        LogPrint("############ FAILED(Enable VendorCmd) Port(%d)\r\n", port + 1);
        return 0;
    }
    // Events 1 and 3 restart the controller into its loader and are waited for here: the drive
    // leaving the bus at them is the program's own until the loader answers or the wait gives
    // up. After another event the caller waits, or nothing does.
    const bool waited = event == 1 || event == 3;
    // Emplaced before the jump command goes out, so the mode change is registered before the drive
    // can leave the bus.
    std::optional<platform::ModeChangeWait> wait;
    if (waited)
        wait.emplace(port);
    if (VC_LDR_JumpToLoader(port, event) != 1)
        return 0;
    // The pause gives the restarting controller time before the first read.
    if (!gSkipLoaderWait.load(std::memory_order_relaxed))
        platform::SleepMs(500);
    LogPrint("ucEvent : %d\n", event);
    if (!waited)
        return 1;
    // The loop ends at the first loader text or after kLoaderTries tries. A failed read or a
    // non-loader text costs 300 ms, and a SleepMs that returns false ends the whole jump with 0.
    for (int i = 0; i < kLoaderTries && !found; ++i) {
        LogPrint("VA_SATA_Wait_DS : %d\n", i);
        // A bridge-path device answers no IDENTIFY: its loader shows in the INQUIRY product.
        char model[kModelTextSize] = {};
        char product[kProductTextSize];
        const bool bridge = IsBridgePathPort(port);
        const bool read = bridge ? ReadProductText(port, product) : ReadModelText(port, model);
        if (!read) {
            if (!platform::SleepMs(300))
                return 0;
            continue;
        }
        if (bridge)
            std::memcpy(model, product, sizeof product);
        LogPrint("######### JumpToLoader(Port %d) - szTemp is %s\n", port + 1, model);
        // Only the first 25 or 23 characters are compared, so text that follows a loader name
        // still matches.
        if (std::strncmp(model, kLoaderText, 25) == 0 || (bridge && std::strncmp(model, kBridgeLoaderText, 23) == 0)) {
            LogPrint("######### JumpToLoader - LOADER Mode(Port %d)\n", port + 1);
            found = true;
        } else if (std::strncmp(model, kSecuredLoaderText, 27) == 0) {
            LogPrint("######### - A3 LOADER Mode Port(%d)\n", port + 1);
            found = true;
        } else if (!platform::SleepMs(300)) {
            return 0;
        }
    }
    // If no loader text appeared in kLoaderTries tries, the wait is left unanswered and the result
    // is 0.
    if (!found)
        return 0;
    // Reached only for events 1 and 3, where wait was emplaced. The mode change is marked answered
    // before the enable goes out again.
    wait->Answered();
    // The restarted controller needs vendor commands enabled again before the caller's next vendor
    // command.
    if (!EnableVendorCmd(port, true)) {
        LogPrint("############ FAILED(Enable VendorCmd) Port(%d)\r\n", port + 1);
        return 0;
    }
    LogPrint("######### JumpToLoader  EnableVendorCmd pass \n");
    return 1;
}

// True only for PramJump::Runs; all three failure kinds become false.
bool VA_JumpToPRAM(uint8_t port) {
    return JumpToPRAM(port) == PramJump::Runs;
}

PramJump JumpToPRAM(uint8_t port) {
    if (VC_LDR_JumpToPRAM(port) != 1) {
        LogPrint("FAILED(VA_JumpToPRAM)\r\n");
        return PramJump::JumpFailed;
    }
    // The Delay from the run's INI state is added to a fixed 500 ms. For example, Delay 1500 gives
    // 2,000 ms before the first command.
    const uint32_t delay = RunINIState().wDelay;
    platform::SleepMs(500);
    platform::SleepMs(delay);
    LogPrint("Success(VA_JumpToPRAM) Port(%d)\r\n", port + 1);
    // The enable is the first command after the jump, so its outcome shows whether the controller
    // came back.
    if (!EnableVendorCmd(port, true)) {
        LogPrint("############ FAILED(EnableVendorCmd) Port(%d)\r\n", port + 1);
        // A failure counts as NotBack only when the request found the socket empty; any other
        // failure is EnableFailed.
        if (!LastRequestFoundSocketEmpty())
            return PramJump::EnableFailed;
        LogPrint("######### - Port(%d): %s\n", port + 1, LeftBusAtProgramRamJump(delay).c_str());
        return PramJump::NotBack;
    }
    LogPrint("EnableVendorCmd pass \n");
    return PramJump::Runs;
}

// Shows the total wait as a sum. For example, delayMs 1000 and moreMs 200 give "within 1700 ms =
// 500 + Delay 1000 + 200".
std::string LeftBusAtProgramRamJump(uint32_t delayMs, uint32_t moreMs) {
    // Delay takes 0-65535: at its largest there is nothing left to raise.
    const char* advice = delayMs < 65535
                             ? "raise Delay (Tools > INI Setting, or MPTOOL.ini with the program closed: after the "
                               "restart the lot needs START)"
                             : "Delay is at its largest, 65535";
    // snprintf cuts the message at 320 bytes, terminator included.
    char text[320];
    if (moreMs == 0)
        std::snprintf(text, sizeof text,
                      "the drive left the bus at its jump into program RAM and was not back within %u ms = 500 + "
                      "Delay %u; %s",
                      500 + delayMs, delayMs, advice);
    else
        std::snprintf(text, sizeof text,
                      "the drive left the bus at its jump into program RAM and was not back within %u ms = 500 + "
                      "Delay %u + %u; %s",
                      500 + delayMs + moreMs, delayMs, moreMs, advice);
    return text;
}

bool VA_WriteCodeToMem(uint8_t port, uint8_t* data, uint32_t sectors, uint32_t address, std::size_t available) {
    if (VC_LDR_WriteRAM(port, kRamMemoryType, address, data, sectors) != 1) {
        LogPrint("FAILED(VA WriteCodeToMem)\r\n");
        return false;
    }
    // available 0 stands for the chunk itself, sectors x 512 bytes. For example, 300 sectors =
    // 153,600 bytes, which the min below cuts to 131,072.
    const std::size_t readable = available ? available : static_cast<std::size_t>(sectors) * 512;
    char name[32];
    const uint32_t n = gCodeDumpCount.fetch_add(1, std::memory_order_relaxed);
    std::snprintf(name, sizeof name, "W_C2M_%2.2d.raw", static_cast<int>(n));
    WriteDumpFile(name, data, std::min(kCodeDumpBytes, readable));
    return true;
}

int VA_FlashDiagnostic(uint8_t port, uint8_t type, uint16_t param16, uint8_t param8, uint8_t* errorCode) {
    uint8_t code = 0xFF;
    // code starts at 0xFF, the firmware's "no error" value. When the command fails, *errorCode is
    // left untouched.
    if (VC_GDP_FlashDiagnostic(port, type, param16, param8, &code) != 1) {
        LogPrint("CMD FAILED(VA_FlashDiagnostic)\r\n");
        return 2;
    }
    if (errorCode)
        *errorCode = code;
    // Only 0xFF passes; any other code is a FAIL and is logged in hex.
    if (code == 0xFF) {
        LogPrint("(VA_FlashDiagnostic) TYPE:%d PASS\n", type);
        return 1;
    }
    LogPrint("(VA_FlashDiagnostic) TYPE:%d FAIL ErrCB:0x%X\n", type, code);
    return 0;
}

bool VA_DramDiagnostic(uint8_t port, uint8_t* result) {
    // Reads one sector of diagnostic reply into result, so result must hold at least that sector.
    if (VC_GDP_DramDiagnostic(port, result, 1) != 1) {
        LogPrint("FAILED(VA DramDiagnostic)\r\n");
        return false;
    }
    return true;
}

bool VA_InitDram(uint8_t port, uint8_t* setup) {
    // In this document, setup is the sector built by BuildDramSetupSector.
    if (VC_GDP_InitDram(port, setup) != 1) {
        LogPrint("FAILED(VA_InitDram)\r\n");
        return false;
    }
    return true;
}

bool VA_TST_WritePattern(uint8_t port, std::span<uint8_t> buffer, uint8_t selector, uint16_t seed) {
    // A buffer shorter than kTestBufferBytes is refused before anything is sent. Only the first
    // kTestBufferBytes are written, at kTestBufferAddress.
    if (buffer.size() < kTestBufferBytes)
        return false;
    FillPattern(buffer, seed);
    if (VC_TST_WriteBuffer(port, selector, kTestBufferAddress, buffer.data(), kTestBufferSectors) != 1) {
        LogPrint("FAILED(VC_TST_WriteBuffer)\r\n");
        return false;
    }
    return true;
}

bool VA_TST_VerifyPattern(uint8_t port, std::span<uint8_t> buffer, uint8_t selector, uint16_t seed) {
    if (buffer.size() < kTestBufferBytes)
        return false;
    // Zeroing first stops bytes left from the write step from passing the compare if the read does
    // not overwrite them.
    std::fill_n(buffer.begin(), kTestBufferBytes, uint8_t{0});
    if (VC_TST_ReadBuffer(port, selector, kTestBufferAddress, buffer.data(), kTestBufferSectors) != 1)
        return false;
    // Words 512 to 16,383 are compared. For example, with seed 0x1000, word 512 must read 0x1200.
    for (std::size_t i = kUncheckedWords; i < kTestWords; ++i) {
        const auto expected = static_cast<uint16_t>(seed + i);
        const auto got = static_cast<uint16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
        if (got != expected)
            return false;
    }
    return true;
}

bool VA_TST_BufferTest(uint8_t port, std::span<uint8_t> buffer, uint8_t selector) {
    // Uses ten seeds, 0x1000, 0x100B, ..., 0x1063 (0x1000 + 11 x 9). The first failed write or
    // compare ends the test with false.
    for (int i = 0; i < 10; ++i) {
        const auto seed = static_cast<uint16_t>(0x1000 + 11 * i);
        if (!VA_TST_WritePattern(port, buffer, selector, seed) || !VA_TST_VerifyPattern(port, buffer, selector, seed))
            return false;
    }
    return true;
}
