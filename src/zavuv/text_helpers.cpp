/*
 * Small helpers for device text: byte-pair swapping for ATA strings, the serial field of IDENTIFY
 * data, trimming of blanks, bounded length, hex digit conversion and line length.
 */
#include "zavuv/text_helpers.h"

#include <cstring>
#include <utility>

namespace {

template <typename T> void SwapPairs(std::span<T> buffer) {
    // The i + 1 < size test leaves an odd last element in place and cannot underflow on an empty
    // span.
    for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) {
        std::swap(buffer[i], buffer[i + 1]);
    }
}

} // namespace

void SwapBytePairs(std::span<std::uint8_t> buffer) {
    SwapPairs(buffer);
}

void SwapBytePairs(std::span<char> buffer) {
    SwapPairs(buffer);
}

std::string IdentifySerialField(std::span<const std::uint8_t> identify) {
    if (identify.size() < 40)
        return {};
    std::string serial;
    for (std::size_t i = 20; i < 40; ++i) {
        // i ^ 1 reads the other byte of the same word (byte 20 from 21, 21 from 20), undoing the
        // ATA swap without a copy.
        const auto c = static_cast<char>(identify[i ^ 1]);
        if (c == '\0')
            break;
        serial += c;
    }
    return serial;
}

std::string TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    // Example: "  AB C  " gives "AB C"; inner blanks stay, and only spaces count.
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::size_t MinStrLen(const char* text, std::size_t n) {
    return text == nullptr ? 0 : strnlen(text, n);
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::uint8_t HexCharValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    return static_cast<std::uint8_t>(static_cast<unsigned char>(c) - 48);
}

char NibbleToHexChar(std::uint8_t value) {
    // Masking makes any byte a valid index into the sixteen digits.
    return "0123456789ABCDEF"[value & 0x0F];
}

std::size_t LineLength(std::span<const char> text) {
    std::size_t n = 0;
    // Also stops at the span's end, so a field with neither NUL nor line feed gives its full size.
    while (n < text.size() && text[n] != '\0' && text[n] != '\n') {
        ++n;
    }
    return n;
}
