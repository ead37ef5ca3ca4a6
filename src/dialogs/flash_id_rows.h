#pragma once
// The flash-ID listing of the device information dialog: which CE positions answered, from
// the flash module record, and the 32 rows of 8 banks x 4 channels.
#include <array>
#include <cstdint>
#include <span>
#include <string>

// The positions the record's list (bytes 64-127: {bank, channel} pairs ended by a bank of
// 0xFF, at most 32) names; pairs outside 8 banks x 4 channels are ignored. Empty: the module
// read failed and no position is known.
struct AnsweringCEs {
    bool known = false;
    std::array<std::array<bool, 4>, 8> at{}; // [bank][channel]
};
AnsweringCEs AnsweringFromModuleRecord(std::span<const uint8_t> record);

// A position inside the flash geometry (channel below channels, bank below banks) that a
// known list does not name has failed.
bool PositionFailed(const AnsweringCEs& a, int bank, int channel, int channels, int banks);

// "CE%d: 0x%02X,..." with the first six reply bytes: the channel memo's line.
std::string FlashIdMemoLine(int bank, std::span<const uint8_t> reply);
