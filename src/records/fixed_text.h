#pragma once
// The bounded copies between text and the fixed-width, NUL-padded text fields of the
// settings records (a field of N bytes holds at most N-1 characters).
#include <cstddef>
#include <cstring>
#include <string_view>

namespace settings {

// Stores text into a field of size bytes (size > 0), cut to size-1 characters, the rest
// of the field zero.
inline void StoreText(char* field, std::size_t size, std::string_view text) {
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}
template <std::size_t N> void StoreText(char (&field)[N], std::string_view text) {
    static_assert(N > 0);
    StoreText(field, N, text);
}

// The longest start of a UTF-8 text that has at most max bytes and ends at a character's
// boundary (a character is never cut in two).
inline std::string_view Utf8Prefix(std::string_view text, std::size_t max) {
    if (text.size() <= max)
        return text;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u)
        --n;
    return text.substr(0, n);
}

// The text a field holds: up to its first NUL, never past its end.
template <std::size_t N> std::string_view FieldText(const char (&field)[N]) {
    return {field, strnlen(field, N)};
}

} // namespace settings
