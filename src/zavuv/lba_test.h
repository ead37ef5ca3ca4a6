#pragma once
// LBA tests with a known pattern: word i of a transfer at lba holds (lba x 256 + i) cut to
// 16 bits. On failure the first 20 bytes of the buffer hold {kind, LBA, expected, read,
// word index} as 32-bit words (the LBA's low 32 bits): kind 1 write failed, 2 read failed,
// 3 compare.
#include <cstdint>
#include <span>

inline constexpr uint32_t kLbaFailWrite = 1;
inline constexpr uint32_t kLbaFailRead = 2;
inline constexpr uint32_t kLbaFailCompare = 3;

// The buffer must hold sectors x 512 bytes.
bool VA_W_R_Compare(uint8_t port, std::span<uint8_t> buffer, uint32_t sectors, uint64_t lba);
bool VA_R_Compare(uint8_t port, std::span<uint8_t> buffer, uint32_t sectors, uint64_t lba);
int VA_W_Zero(uint8_t port, std::span<uint8_t> buffer, uint32_t sectors, uint64_t lba);
bool VA_W_Pattern(uint8_t port, std::span<uint8_t> buffer, uint32_t sectors, uint64_t lba);
