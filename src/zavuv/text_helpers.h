#pragma once
// Byte-order markers and small text helpers for device strings (IDENTIFY texts, serial
// numbers) held in fixed-width character fields.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

static_assert(std::endian::native == std::endian::little, "device structures are little-endian like the host");

// Device structures are little-endian like the host: these return the value unchanged
// and mark the places where device data is taken over.
constexpr std::uint16_t LE16(std::uint16_t value) {
    return value;
}
constexpr std::uint32_t LE32(std::uint32_t value) {
    return value;
}

// Swaps the two bytes of every 16-bit word (the character order of ATA IDENTIFY
// strings). An odd last byte stays where it is.
void SwapBytePairs(std::span<std::uint8_t> buffer);
void SwapBytePairs(std::span<char> buffer);

// The serial number of an IDENTIFY DEVICE reply (bytes 20-39, each word's two characters
// swapped back): the characters before the first zero byte, its padding blanks kept. Empty
// for a reply shorter than 40 bytes.
std::string IdentifySerialField(std::span<const std::uint8_t> identify);
// The text without the blanks that pad it on either side.
std::string TrimBlanks(std::string_view text);

// The smaller of the text's length and n; reads at most n characters.
std::size_t MinStrLen(const char* text, std::size_t n);

// 0-9 for '0'-'9', 10-15 for 'A'-'F' and 'a'-'f'; any other character gives its code
// minus 48, as a byte.
std::uint8_t HexCharValue(char c);
// 0-15 for a hexadecimal digit (either case), -1 for any other character.
int HexDigitValue(char c);

// The upper-case hexadecimal digit of the low four bits.
char NibbleToHexChar(std::uint8_t value);

// Characters before the first NUL or line feed, at most the field's size.
std::size_t LineLength(std::span<const char> text);
