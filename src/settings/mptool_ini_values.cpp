/*
 * Turns INI values into fixed-size fields and number lists for the section readers. Each value is
 * fetched through IniGetString into a local buffer. GetText cuts an overlong text to its field at
 * a UTF-8 character boundary, while GetWholeText, and GetPath through it, refuse an overlong value
 * and write an error message. ReadHexList and ReadNumberList share one comma-splitting loop and
 * differ only in how each item is converted; a failing item stops the list and hands back the
 * converter's error.
 */
#include "settings/mptool_ini_values.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "records/fixed_text.h"
#include "zavuv/convert.h"

namespace mptool_ini {

namespace {

// Values are read through a buffer larger than any field so that an overlong value is seen.
constexpr std::size_t kReadBufferSize = 4096;

// Only spaces and tabs are removed; an all-blank item becomes empty and ReadList then skips it.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

template <typename Convert>
bool ReadList(const char* section, const char* key, const char* def, std::size_t maxChars, std::size_t maxItems,
              const char* path, std::vector<uint32_t>& items, std::string& error, Convert convert) {
    // Room for maxChars characters and the terminator, so text past maxChars never reaches the
    // parser.
    std::vector<char> buffer(maxChars + 1);
    IniGetString(section, key, def, buffer.data(), static_cast<int>(buffer.size()), path);
    std::string_view text(buffer.data());
    items.clear();
    // Stops after maxItems items and skips empty ones, so "1,,2," gives two items.
    while (!text.empty() && items.size() < maxItems) {
        const std::size_t comma = text.find(',');
        const std::string_view item = TrimBlanks(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (item.empty())
            continue;
        const Converted<int32_t> c = convert(item);
        // A bad item ends the read, leaving the items converted so far in the vector.
        if (!c.ok) {
            error = c.error;
            return false;
        }
        items.push_back(static_cast<uint32_t>(c.value));
    }
    return true;
}

} // namespace

// size must be at least 1: up to size - 1 bytes of text are kept, leaving room for the terminator,
// and a negative length counts as empty.
void GetText(const char* section, const char* key, const char* def, char* out, std::size_t size, const char* path) {
    std::vector<char> buffer(kReadBufferSize);
    const int length = IniGetString(section, key, def, buffer.data(), static_cast<int>(buffer.size()), path);
    const std::string_view text(buffer.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    // A text cut in the middle of a UTF-8 character would be saved and sent that way.
    settings::StoreText(out, size, settings::Utf8Prefix(text, size - 1));
}

bool GetPath(const char* section, const char* key, const char* def, char* out, std::size_t size, const char* path,
             std::string& error) {
    return GetWholeText(section, key, def, out, size, path, error, "path");
}

bool GetWholeText(const char* section, const char* key, const char* def, char* out, std::size_t size, const char* path,
                  std::string& error, const char* what) {
    std::vector<char> buffer(kReadBufferSize);
    const int length = IniGetString(section, key, def, buffer.data(), static_cast<int>(buffer.size()), path);
    // Refuses a value with no room for its terminator in out (a 260-byte field takes at most 259
    // characters) and one that fills the read buffer and may have been cut.
    if (length < 0 || static_cast<std::size_t>(length) >= size ||
        static_cast<std::size_t>(length) + 1 >= kReadBufferSize) {
        char text[256];
        std::snprintf(text, sizeof text, "The %s of [%s] %s is longer than %d characters!", what, section, key,
                      static_cast<int>(size) - 1);
        error = text;
        return false;
    }
    std::memcpy(out, buffer.data(), static_cast<std::size_t>(length) + 1);
    return true;
}

bool ReadHexList(const char* section, const char* key, const char* def, std::size_t maxChars, std::size_t maxItems,
                 const char* path, std::vector<uint32_t>& items, std::string& error) {
    return ReadList(section, key, def, maxChars, maxItems, path, items, error, [](std::string_view item) {
        // Items are written without a prefix, and adding "0x" lets StrToInt read them as hex: "1F"
        // becomes "0x1F", read as 31.
        std::string text = "0x";
        text += item;
        return StrToInt(text);
    });
}

bool ReadNumberList(const char* section, const char* key, const char* def, std::size_t maxChars, std::size_t maxItems,
                    const char* path, std::vector<uint32_t>& items, std::string& error) {
    return ReadList(section, key, def, maxChars, maxItems, path, items, error,
                    [](std::string_view item) { return StrToInt(item); });
}

} // namespace mptool_ini
