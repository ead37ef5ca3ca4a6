/*
 * Steps and checks serial-number text in decimal or hex. The increments add one to the last digit
 * before LineLength(text), carry leftward, and rewrite the span in place.
 */
#include "zavuv/serial_number.h"

#include "zavuv/text_helpers.h"

#include <cctype>

namespace {

char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

} // namespace

// "09F" becomes "0A0", and all "F" wraps to all "0" with no added digit. A non-hex character
// becomes "0" and stops the carry, and lowercase comes out uppercase.
void IncSerialHex(std::span<char> text) {
    for (std::size_t i = LineLength(text); i-- > 0;) {
        const char c = Upper(text[i]);
        if (c == 'F') {
            text[i] = '0';
            continue;
        }
        if ((c >= '0' && c <= '8') || (c >= 'A' && c <= 'E')) {
            text[i] = static_cast<char>(c + 1);
        } else if (c == '9') {
            text[i] = 'A';
        } else {
            text[i] = '0';
        }
        return;
    }
}

void IncSerialDec(std::span<char> text) {
    for (std::size_t i = LineLength(text); i-- > 0;) {
        const char c = Upper(text[i]);
        if (c == '9') {
            text[i] = '0';
            continue;
        }
        text[i] = (c >= '0' && c <= '8') ? static_cast<char>(c + 1) : '0';
        return;
    }
}

// Hex digits pass only in uppercase, and empty text passes.
bool SerialInBase(std::string_view text, bool decimal) {
    for (const char c : text) {
        const bool digit = (c >= '0' && c <= '9') || (!decimal && c >= 'A' && c <= 'F');
        if (!digit)
            return false;
    }
    return true;
}

bool SerialAtTop(std::string_view text, bool decimal) {
    if (text.empty())
        return false;
    for (const char c : text)
        if (decimal ? c != '9' : Upper(c) != 'F')
            return false;
    return true;
}
