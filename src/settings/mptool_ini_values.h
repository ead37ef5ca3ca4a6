#pragma once
// Helpers shared by the MP-tool INI section readers and writers (internal).

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "settings/ini_path_keys.h"
#include "zavuv/ini_engine.h"

namespace mptool_ini {

// An INI number stored into a field of another width keeps only its low bytes.
template <typename T> constexpr T Narrow(long long v) {
    return static_cast<T>(v);
}

// Text of at most size-1 bytes into a fixed field, cut at a UTF-8 character's boundary.
void GetText(const char* section, const char* key, const char* def, char* out, std::size_t size, const char* path);

// A host path into a fixed field. A value that does not fit is refused: false with error
// set (the field is not changed), never cut into another path.
bool GetPath(const char* section, const char* key, const char* def, char* out, std::size_t size, const char* path,
             std::string& error);

// As GetPath for a text that must not be cut (a serial-number mask or counter); what names
// the text in the message ("The <what> of [section] key is longer than N characters!").
bool GetWholeText(const char* section, const char* key, const char* def, char* out, std::size_t size, const char* path,
                  std::string& error, const char* what);

// A comma-separated list whose items are hexadecimal without prefix ("1F"); at most
// maxChars characters of the value are read and at most maxItems items used. Empty items
// (a trailing comma) are skipped. False with the conversion error when an item is not
// hexadecimal.
bool ReadHexList(const char* section, const char* key, const char* def, std::size_t maxChars, std::size_t maxItems,
                 const char* path, std::vector<uint32_t>& items, std::string& error);

// As ReadHexList, items in the framework's integer notation ("0x1F" or "31").
bool ReadNumberList(const char* section, const char* key, const char* def, std::size_t maxChars, std::size_t maxItems,
                    const char* path, std::vector<uint32_t>& items, std::string& error);

} // namespace mptool_ini

// Read one key into a record field (the field's own width).
#define MPT_INT(field, key, def)                                                                                       \
    (field) = ::mptool_ini::Narrow<std::remove_cvref_t<decltype(field)>>(IniGetInt(kSection, key, def, path))
#define MPT_HEX(field, key, def)                                                                                       \
    (field) = ::mptool_ini::Narrow<std::remove_cvref_t<decltype(field)>>(                                              \
        static_cast<long long>(IniGetHex(kSection, key, def, path)))
#define MPT_INT64(field, key, def)                                                                                     \
    (field) = ::mptool_ini::Narrow<std::remove_cvref_t<decltype(field)>>(                                              \
        static_cast<long long>(IniGetInt64(kSection, key, def)))
#define MPT_TEXT(field, key, def) ::mptool_ini::GetText(kSection, key, def, (field), sizeof(field), path)
// Every path key is one of the listed ones, which a settings text from a drive is checked by.
#define MPT_PATH(field, key, def)                                                                                      \
    static_assert(::settings::IsIniPathKey(kSection, key), "a path key missing from kIniPathKeys");                    \
    if (!::mptool_ini::GetPath(kSection, key, def, (field), sizeof(field), path, r.error))                             \
    return false
#define MPT_WHOLE_TEXT(field, key, def)                                                                                \
    if (!::mptool_ini::GetWholeText(kSection, key, def, (field), sizeof(field), path, r.error, "value"))               \
    return false

// Write one field as "%d".
#define MPT_SET_INT(key, value) IniSetInt(kSection, key, static_cast<int>(value), path)
