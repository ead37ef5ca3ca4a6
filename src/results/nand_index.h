#pragma once
// The NAND index texts the operator gives per flash channel, kept for the result folder's
// name: four slots of 6 bytes, each a NUL-ended 8-bit text. All empty at start.
#include <array>
#include <string>
#include <string_view>

inline constexpr int kNandIndexSlots = 4;
inline constexpr std::size_t kNandIndexChars = 4;
extern std::array<std::array<char, 6>, kNandIndexSlots> g_NandIndex;

// Stores a text (code points) in a slot: at most 4 characters, each as its Latin-1 byte, '?'
// for characters outside Latin-1. A slot outside 0..3 is ignored.
void StoreNandIndex(int slot, std::u32string_view text);
// The slot's text (empty for a slot outside 0..3).
std::string NandIndexText(int slot);
