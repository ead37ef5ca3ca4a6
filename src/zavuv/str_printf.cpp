/*
 * Formats printf-style text into a std::string sized by a first, measuring vsnprintf pass.
 */
#include "zavuv/str_printf.h"

#include <cstdarg>
#include <cstdio>

std::string StrPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass consumes args, so the writing pass needs this copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    // A format error (negative length) or empty output returns an empty string.
    if (n > 0) {
        out.resize(static_cast<std::size_t>(n));
        std::vsnprintf(out.data(), out.size() + 1, format, again);
    }
    va_end(again);
    return out;
}
