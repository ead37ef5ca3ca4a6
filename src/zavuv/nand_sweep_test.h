#pragma once
// The NAND sweep of the flash interface test: the DQS sweep (SORT runs with the sweep
// enabled), whose best steps become this port's I/O delays, then the pattern loop, whose
// error bits are graded against CacheTestThreshold.
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::size_t kSweepBufferMin = 16384;

// Pattern-loop result sector: 32-bit little-endian words.
inline constexpr std::size_t kLoopWordLoops = 0;
inline constexpr std::size_t kLoopWordErrorBits = 1;   // + channel x 8 + bank
inline constexpr std::size_t kLoopWordErrorCount = 33; // + channel x 8 + bank
inline constexpr std::size_t kLoopWordTotalBits = 65;
inline constexpr std::size_t kLoopWordTotalCount = 66;
// What a failed sweep adds behind the words: a 16-bit zero, the highest per-slot error bits
// and that slot's channel and bank.
inline constexpr std::size_t kLoopMaxBitsOffset = 270;
inline constexpr std::size_t kLoopMaxChannelOffset = 274;
inline constexpr std::size_t kLoopMaxBankOffset = 275;

// buffer of at least kSweepBufferMin bytes. True when the sweep passed; detail gets 68 when
// the error bits were over the threshold, 69 when a command failed.
bool NandSweepCheck(uint8_t port, std::span<uint8_t> buffer, uint8_t& detail);
