#pragma once
// The flash interface test item: the diagnostic program's sector-buffer, NAND-reset,
// data-path and LDPC-engine checks, then (when enabled) the NAND sweep.
#include <cstdint>
#include <optional>
#include <span>

// Detail codes of a failed flash interface test (0: none).
inline constexpr uint8_t kFlashDetailSectorBuffer = 64;
inline constexpr uint8_t kFlashDetailNandReset = 65;
inline constexpr uint8_t kFlashDetailLdpcEngine = 66;
inline constexpr uint8_t kFlashDetailDataPath = 67;
inline constexpr uint8_t kFlashDetailSweepThreshold = 68;
inline constexpr uint8_t kFlashDetailCommand = 69;

// buffer: the 128 KB result buffer. *detail gets the detail code, *errCode the code of the
// last flash diagnostic (0xFF after a pass).
bool VP_PROC_FlashInterfaceTest(uint8_t port, std::span<uint8_t> buffer, uint8_t* detail, uint8_t* errCode,
                                uint32_t unused);

// The LDPC-engine check draws its ten blocks from a generator seeded with the port number
// plus the current time; a scope on this thread fixes the seed instead (tests).
class LdpcSeedScope {
public:
    explicit LdpcSeedScope(uint32_t seed);
    ~LdpcSeedScope();
    LdpcSeedScope(const LdpcSeedScope&) = delete;
    LdpcSeedScope& operator=(const LdpcSeedScope&) = delete;

private:
    std::optional<uint32_t> previous_;
};

// The ten distinct even blocks (256 to 1790) that a seed gives, in trial order.
void DrawLdpcBlocks(uint32_t seed, uint16_t (&blocks)[10]);
