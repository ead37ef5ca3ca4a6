/*
 * Runs the flash interface test as a fixed sequence of diagnostic commands over a port. The
 * sector-buffer and NAND-reset checks run first, then the data path, then the LDPC engine over up
 * to ten random blocks, then the NAND sweep when enabled. The test stops at the first failure with
 * a detail code. Each command is VA_FlashDiagnostic mapped through Run, and a command error
 * replaces the check's own detail. The LDPC blocks come from a seeded generator whose seed a
 * thread-local LdpcSeedScope can fix.
 */
#include "zavuv/flash_interface_test.h"

#include "records/records.h"
#include "zavuv/controller_ops.h"
#include "zavuv/log.h"
#include "zavuv/nand_sweep_test.h"
#include "zavuv/page_ops.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr uint16_t kDiagnosticParam = 602;
constexpr uint8_t kTypeSectorBuffer = 1;
constexpr uint8_t kTypeNandReset = 2;
constexpr uint8_t kTypeLdpcEngine = 3;
constexpr uint8_t kTypeDataPath = 4;
constexpr int kLdpcTrials = 10;

// Empty unless an LdpcSeedScope lives on this thread. Scopes nest, each restoring the seed it
// found.
thread_local std::optional<uint32_t> tLdpcSeed;

// The generator the blocks are drawn from: a linear congruential sequence of 15-bit values.
class BlockRandom {
public:
    explicit BlockRandom(uint32_t seed) : state_(seed) {}
    uint32_t Next() {
        // Wraps modulo 2^32. From seed 0 the state becomes 2531011 and Next returns (2531011 >>
        // 16) & 0x7FFF = 38.
        state_ = state_ * 214013u + 2531011u;
        return (state_ >> 16) & 0x7FFF;
    }

private:
    uint32_t state_;
};

enum class Step { Pass, Fail, Command };

// 1 is a pass, 0 a failure, and any other result a command error.
Step Run(uint8_t port, uint8_t type, uint16_t p16, uint8_t p8, uint8_t* errCode) {
    const int r = VA_FlashDiagnostic(port, type, p16, p8, errCode);
    return r == 1 ? Step::Pass : r == 0 ? Step::Fail : Step::Command;
}

} // namespace

LdpcSeedScope::LdpcSeedScope(uint32_t seed) : previous_(tLdpcSeed) {
    tLdpcSeed = seed;
}

LdpcSeedScope::~LdpcSeedScope() {
    tLdpcSeed = previous_;
}

void DrawLdpcBlocks(uint32_t seed, uint16_t (&blocks)[10]) {
    BlockRandom random(seed);
    // Draw all ten again until they differ (768 even values: this ends after a few rounds).
    while (true) {
        for (uint16_t& b : blocks) {
            // Next() % 1536 + 256 lies in 256 to 1791; an odd value drops by one, giving 256 to
            // 1790. A round with a repeat draws all ten again from the continuing sequence, so one
            // seed always yields the same blocks.
            b = static_cast<uint16_t>(random.Next() % 1536 + 256);
            if (b & 1)
                --b;
        }
        uint16_t sorted[10];
        std::copy(std::begin(blocks), std::end(blocks), std::begin(sorted));
        std::sort(std::begin(sorted), std::end(sorted));
        if (std::adjacent_find(std::begin(sorted), std::end(sorted)) == std::end(sorted))
            return;
    }
}

bool VP_PROC_FlashInterfaceTest(uint8_t port, std::span<uint8_t> buffer, uint8_t* detail, uint8_t* errCode,
                                uint32_t /*unused*/) {
    // detail and errCode may be null; these locals then take the writes.
    uint8_t detailLocal = 0, codeLocal = 0xFF;
    uint8_t& det = detail ? *detail : detailLocal;
    uint8_t* code = errCode ? errCode : &codeLocal;
    LogPrint("######### - Port[%d]VP PROC_FlashInterfaceTest ErrCB(0x%08Xh)\n", port + 1,
             static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(errCode)));
    // Cleared before the size check, so a buffer that is too small returns false with detail 0.
    det = 0;
    if (buffer.size() < kSweepBufferMin) {
        LogPrint("Port(%d) VP_PROC_FlashInterfaceTest: result buffer too small\n", port + 1);
        return false;
    }
    const AP_INIState_T& s = RunINIState();
    auto fail = [&](uint8_t d) {
        det = d;
        return false;
    };

    // Sector buffer and NAND reset: a failure leaves the error count in the buffer.
    const struct {
        uint8_t enabled, type, detail;
    } simple[] = {{s.bCheckSectorBuf, kTypeSectorBuffer, kFlashDetailSectorBuffer},
                  {s.bCheckNandReset, kTypeNandReset, kFlashDetailNandReset}};
    for (const auto& step : simple) {
        if (!step.enabled)
            continue;
        const Step r = Run(port, step.type, kDiagnosticParam, 0, code);
        if (r == Step::Command)
            return fail(kFlashDetailCommand);
        if (r == Step::Fail) {
            VA_GetErrorCount(port, buffer.data());
            return fail(step.detail);
        }
    }
    // Stays 0 when the data-path check is off, and the LDPC trials then pass that 0 as their byte
    // parameter.
    uint8_t dataPathByte = 0;
    if (s.bCheckDataPath) {
        dataPathByte = s.ucFlashTestDataPathThreshold;
        // The error count is read before the data-path command and read again after a failure.
        VA_GetErrorCount(port, buffer.data());
        const Step r = Run(port, kTypeDataPath, 0, dataPathByte, code);
        if (r == Step::Command)
            return fail(kFlashDetailCommand);
        if (r == Step::Fail) {
            if (!VA_GetErrorCount(port, buffer.data()))
                LogPrint("Get Error Log Fail ! \n");
            return fail(kFlashDetailDataPath);
        }
    }
    if (s.bCheckECCEngine) {
        // Without a scope, the seed is the port number plus the current time, so successive runs
        // draw different blocks.
        const uint32_t seed = tLdpcSeed ? *tLdpcSeed : port + static_cast<uint32_t>(std::time(nullptr));
        uint16_t blocks[kLdpcTrials];
        DrawLdpcBlocks(seed, blocks);
        bool passed = false;
        // The engine passes at the first block that passes. Only ten failures in a row give
        // kFlashDetailLdpcEngine, while a command error on any block stops at once.
        for (uint16_t block : blocks) {
            const Step r = Run(port, kTypeLdpcEngine, block, dataPathByte, code);
            if (r == Step::Command)
                return fail(kFlashDetailCommand);
            if (r == Step::Pass) {
                passed = true;
                break;
            }
        }
        if (!passed)
            return fail(kFlashDetailLdpcEngine);
    }
    if (!s.bEnNandSweep)
        return true;
    // The sweep decides the result and may set det itself.
    return NandSweepCheck(port, buffer, det);
}
