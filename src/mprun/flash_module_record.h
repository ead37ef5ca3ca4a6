#pragma once
// The controller's flash module record: the 512-byte reply of the flash-module read that
// says which channels and banks carry dies and which IDs they answered.
#include <array>
#include <cstdint>
#include <span>
#include <string>

inline constexpr std::size_t kFlashModuleRecordSize = 512;
inline constexpr std::size_t kFlashModuleIdOffset = 0;       // 6 ID bytes for the summary
inline constexpr std::size_t kFlashModuleChannelsOffset = 7; // channels in use (C)
inline constexpr std::size_t kFlashModuleBanksOffset = 8;    // banks in use per channel (B)
inline constexpr std::size_t kFlashModuleCeOffset = 9;       // CE count for the summary
inline constexpr std::size_t kFlashModuleBankListOffset = 10;
inline constexpr std::size_t kFlashModuleChannelListOffset = 18;
inline constexpr std::size_t kFlashModuleDieOffset = 64;     // 32 x {bank, channel}
inline constexpr std::size_t kFlashModuleIdSlotOffset = 128; // 32 x 7 bytes, slot = channel x 8 + bank
inline constexpr int kFlashModuleDies = 32;
inline constexpr std::size_t kFlashModuleIdSlotSize = 7;

struct FlashModuleDie {
    uint8_t bank = 0xFF; // 0xFF: no die
    uint8_t channel = 0xFF;
};

struct FlashModuleRecord {
    std::array<uint8_t, 6> id{};
    uint8_t channels = 0; // C
    uint8_t banks = 0;    // B
    uint8_t ceCount = 0;
    std::array<uint8_t, 8> bankList{};
    std::array<uint8_t, 4> channelList{};
    std::array<FlashModuleDie, kFlashModuleDies> dies{};
    std::array<std::array<uint8_t, kFlashModuleIdSlotSize>, kFlashModuleDies> idSlots{};
};

// Decodes and range-checks a reply: C 1-4, B 1-8, the first C channel numbers below 4, the
// first B bank numbers below 8, every listed die inside 4 channels x 8 banks. False with a
// message naming the field when the reply is short or a value is out of range.
bool ParseFlashModuleRecord(std::span<const uint8_t> reply, FlashModuleRecord& rec, std::string& error);
