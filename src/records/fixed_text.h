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

// The text a field holds: up to its first NUL, never past its end.
template <std::size_t N> std::string_view FieldText(const char (&field)[N]) {
    return {field, strnlen(field, N)};
}

} // namespace settings
