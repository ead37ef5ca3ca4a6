#include "zavuv/ini_engine.h"

#include "platform/bounded_read.h"
#include "platform/line_ends.h"
#include "platform/whole_file.h"
#include "records/records.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A settings text above this size is refused rather than held and rescanned on every lookup.
constexpr std::size_t kMaxTextSize = 16u << 20;
// The MP-tool INI, a file the station reads at every start: as its other files.
constexpr std::size_t kMaxMainTextSize = platform::kStartFileMaxBytes;

// The texts, the rewrite text and the one line cursor, shared by every call (UI thread only).
std::string g_mainText;
std::string g_rewriteText;
std::string g_tmcText;
std::string g_paraText;
std::string g_dramText;
std::size_t g_cursor = 0;
// The lookups of the main text are added here while a list is given.
std::vector<IniLookup>* g_lookups = nullptr;
// Why the last load refused a file that is there ("" when it was read or is missing).
std::string g_loadProblem;

const char* OrEmpty(const char* text) {
    return text ? text : "";
}

// The text ends at its first NUL byte, as a C string would.
void CutAtNul(std::string& text) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
}

// The file's bytes, read as the station reads its files: without waiting (a FIFO or a device
// in its place is refused, never waited on), a regular file or a link to one, at most maxBytes.
// False (text empty, why logged) when it is missing or not read.
bool LoadFile(const char* path, std::string& text, std::size_t maxBytes, bool cutAtNul = true) {
    text.clear();
    g_loadProblem.clear();
    if (!path)
        return false;
    platform::RegularFileRead read = platform::ReadRegularFile(path, maxBytes, platform::ReadLinks::Follow);
    if (read.status != platform::RegularFileRead::Status::Read) {
        if (read.status != platform::RegularFileRead::Status::Missing)
            LogPrint("INI file %s %s\n", path, platform::NotReadText(read, maxBytes).c_str());
        return false;
    }
    if (platform::HasCrOnlyLineEnds(read.text)) {
        // Read as one line, every key would take its default.
        g_loadProblem = platform::kCrOnlyLineEndsText;
        LogPrint("######### - INI file %s %s\n", path, g_loadProblem.c_str());
        return false;
    }
    text = platform::WithoutByteOrderMark(read.text);
    if (cutAtNul)
        CutAtNul(text);
    return true;
}

// Which text a file name chooses; the getters test the names in two different orders.
enum class Order { TmcDramPara, TmcParaDram };

// Only the file's own name counts: a folder above it ("ParaTools") never chooses a text.
const char* BaseName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

std::string& ChooseText(const char* path, Order order) {
    if (!path)
        return g_mainText;
    const char* fileName = BaseName(path);
    if (std::strstr(fileName, "TMC.ini"))
        return g_tmcText;
    if (order == Order::TmcDramPara) {
        if (std::strstr(fileName, "Dram.ini"))
            return g_dramText;
        if (std::strstr(fileName, "Para"))
            return g_paraText;
    } else {
        if (std::strstr(fileName, "Para"))
            return g_paraText;
        if (std::strstr(fileName, "Dram.ini"))
            return g_dramText;
    }
    return g_mainText;
}

// The next line from cursor, CR dropped, as a view of the text itself, or of scratch when the
// line held a CR: every key lookup and every write walks the text line by line, and most lines
// need no copy. A last line without LF counts only when it holds '='.
bool NextLine(std::string_view text, std::size_t& cursor, std::string& scratch, std::string_view& line) {
    line = {};
    if (cursor >= text.size()) {
        cursor = text.size();
        return false;
    }
    const std::size_t end = text.find('\n', cursor);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    line = text.substr(cursor, stop - cursor);
    if (line.find('\r') != std::string_view::npos) {
        scratch.assign(line);
        std::erase(scratch, '\r');
        line = scratch;
    }
    if (end == std::string_view::npos) {
        cursor = text.size();
        return line.find('=') != std::string_view::npos;
    }
    cursor = end + 1;
    return true;
}

// The same from the shared cursor.
bool ReadLineView(std::string_view text, std::string& scratch, std::string_view& line) {
    return NextLine(text, g_cursor, scratch, line);
}

std::string SectionLine(const char* section) {
    std::string line = "[";
    line.append(OrEmpty(section));
    line.push_back(']');
    return line;
}

// A key line is the key followed directly by '=', so that a key never matches a longer key
// that begins with it (UID / UIDAutoInc).
bool IsKeyLine(std::string_view line, std::string_view key) {
    return line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=';
}

// Moves the cursor to just after the section line; false when the text has none.
bool SeekSection(std::string_view text, const std::string& sectionLine, std::string& scratch) {
    g_cursor = 0;
    std::string_view line;
    while (ReadLineView(text, scratch, line)) {
        if (line == sectionLine)
            return true;
    }
    return false;
}

// The value of the first key line of the first section of that name.
bool FindValue(std::string_view text, const char* section, const char* key, std::string& value) {
    std::string scratch;
    if (!SeekSection(text, SectionLine(section), scratch))
        return false;
    const std::string_view keyText = OrEmpty(key);
    std::string_view line;
    while (ReadLineView(text, scratch, line)) {
        if (!line.empty() && line[0] == '[')
            return false;
        if (IsKeyLine(line, keyText)) {
            value.assign(line.substr(line.find('=') + 1));
            return true;
        }
    }
    return false;
}

// Notes a lookup of the main text: what a missing key gives (def) and whether the text gave
// something else.
void NoteLookup(const std::string& text, IniLookup::Kind kind, const char* section, const char* key, std::string def,
                bool differs) {
    if (g_lookups != nullptr && &text == &g_mainText)
        g_lookups->push_back({kind, OrEmpty(section), OrEmpty(key), std::move(def), differs});
}

// The value as IniGetString copies it into outLen bytes (or def when the key is missing).
std::string StringResult(const std::string& text, const char* section, const char* key, const char* def, int outLen,
                         bool& found) {
    std::string value;
    found = FindValue(text, section, key, value);
    std::string result = found ? std::move(value) : std::string(OrEmpty(def));
    if (result.size() > static_cast<std::size_t>(outLen) - 1)
        result.resize(static_cast<std::size_t>(outLen) - 1);
    return result;
}

unsigned HexOf(const std::string& text) {
    // At most 13 digits follow the prefix, so the scan always fits the 64-bit field.
    unsigned long number = 0;
    if (std::sscanf(text.c_str(), "0x%lx", &number) != 1)
        return 0;
    return static_cast<unsigned>(number);
}

bool SetEchoOn() {
    return DozLogOn(kDozLogEntryDumps);
}

// Saves text as the whole file or not at all; a link to the file is followed, so the file it
// names is replaced, not the link.
bool WriteWholeFile(const char* path, std::string_view text) {
    return platform::WriteFileWhole(path, text, platform::LinkRule::Follow);
}

} // namespace

// A missing file loads as an empty text (every key at its default); a file that is there but
// cannot be read whole answers 0, so that its settings are never taken for defaults. A NUL
// byte would end the text there and the sections after it would load as defaults: such a
// file is refused the same way.
int IniLoadMain(const char* path) {
    if (LoadFile(path, g_mainText, kMaxMainTextSize, false)) {
        if (g_mainText.find('\0') == std::string::npos)
            return 1;
        LogPrint("INI file holds a NUL byte: %s\n", path);
        g_loadProblem = "holds a NUL byte";
        g_mainText.clear();
        return 0;
    }
    std::error_code ec;
    return path != nullptr && std::filesystem::exists(path, ec) ? 0 : 1;
}

bool IniLoadTMC(const char* path) {
    return LoadFile(path, g_tmcText, kMaxTextSize);
}
bool IniLoadPara(const char* path) {
    return LoadFile(path, g_paraText, kMaxTextSize);
}
bool IniLoadDram(const char* path) {
    return LoadFile(path, g_dramText, kMaxTextSize);
}

int IniSaveMain(const char* path) {
    return path && WriteWholeFile(path, g_rewriteText) ? 1 : 0;
}

std::string IniLoadProblem() {
    return g_loadProblem;
}

std::string IniGetMainText() {
    return g_mainText;
}

std::string IniGetRewriteText() {
    return g_rewriteText;
}

void IniSetRewriteText(std::string text) {
    g_rewriteText = std::move(text);
}

void IniRestoreMainText(std::string text) {
    g_mainText = std::move(text);
}

std::optional<std::string> IniTextValue(std::string_view text, std::string_view section, std::string_view key) {
    bool inSection = false;
    std::size_t cursor = 0;
    std::string scratch;
    std::string_view line;
    while (NextLine(text, cursor, scratch, line)) {
        if (!inSection) {
            inSection = line.size() == section.size() + 2 && line.front() == '[' && line.back() == ']' &&
                        line.substr(1, section.size()) == section;
            continue;
        }
        if (!line.empty() && line[0] == '[')
            return std::nullopt; // the first section of the name ended without the key
        if (IsKeyLine(line, key))
            return std::string(line.substr(key.size() + 1));
    }
    return std::nullopt;
}

void IniRecordMainLookups(std::vector<IniLookup>* lookups) {
    g_lookups = lookups;
}

bool IniFindSection(const char* section, const char* fileName) {
    std::string line;
    const std::string& text = ChooseText(fileName, Order::TmcDramPara);
    const bool found = SeekSection(text, SectionLine(section), line);
    NoteLookup(text, IniLookup::Kind::Section, section, "", {}, found);
    return found;
}

namespace {

int IntResult(const std::string& text, const char* section, const char* key, int def) {
    std::string value;
    if (!FindValue(text, section, key, value) || value.empty())
        return def;
    std::size_t i = 0;
    const bool negative = value[0] == '-';
    if (negative)
        ++i;
    // 32-bit wrap-around, as the stored field would hold it
    std::uint32_t number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        number = number * 10u + static_cast<std::uint32_t>(value[i] - '0');
    if (negative)
        number = 0u - number;
    return static_cast<int>(number);
}

} // namespace

int IniGetInt(const char* section, const char* key, int def, const char* fileName) {
    const std::string& text = ChooseText(fileName, Order::TmcParaDram);
    const int result = IntResult(text, section, key, def);
    NoteLookup(text, IniLookup::Kind::Int, section, key, std::to_string(def), result != def);
    return result;
}

unsigned IniGetHex(const char* section, const char* key, unsigned def, const char* fileName) {
    char defText[16];
    std::snprintf(defText, sizeof defText, "0x%x", def);
    const std::string& text = ChooseText(fileName, Order::TmcDramPara);
    bool found = false;
    const unsigned result = HexOf(StringResult(text, section, key, defText, 16, found));
    NoteLookup(text, IniLookup::Kind::Hex, section, key, defText, result != HexOf(defText));
    return result;
}

std::uint64_t IniGetInt64(const char* section, const char* key, std::uint64_t def) {
    std::string value;
    std::uint64_t number = def;
    if (FindValue(g_mainText, section, key, value) && !value.empty()) {
        number = 0;
        for (std::size_t i = 0; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
            number = number * 10u + static_cast<std::uint64_t>(value[i] - '0');
    }
    NoteLookup(g_mainText, IniLookup::Kind::Int64, section, key, std::to_string(def), number != def);
    return number;
}

int IniGetString(const char* section, const char* key, const char* def, char* out, int outLen, const char* fileName) {
    if (!out || outLen <= 0)
        return 0;
    const std::string& text = ChooseText(fileName, Order::TmcDramPara);
    bool found = false;
    const std::string result = StringResult(text, section, key, def, outLen, found);
    std::memcpy(out, result.data(), result.size());
    out[result.size()] = '\0';
    if (g_lookups != nullptr) {
        bool missing = false;
        const std::string fallback = StringResult(std::string(), section, key, def, outLen, missing);
        NoteLookup(text, IniLookup::Kind::String, section, key, OrEmpty(def), result != fallback);
    }
    return static_cast<int>(result.size());
}

int IniSetString(const char* section, const char* key, const char* value) {
    section = OrEmpty(section);
    key = OrEmpty(key);
    value = OrEmpty(value);
    if (SetEchoOn())
        LogPrintRaw("%s %s\n", section, key);
    // A line break inside a name would set another key or section; one inside a value would
    // add lines of its own: names are refused, a value keeps its first line.
    if (std::strpbrk(section, "\r\n") || std::strpbrk(key, "\r\n"))
        return 0;
    const std::string_view valueLine(value, std::strcspn(value, "\r\n"));

    g_cursor = 0;
    g_rewriteText.clear();
    const std::string sectionLine = SectionLine(section);
    std::string keyLine = key;
    keyLine.push_back('=');
    keyLine.append(valueLine);
    keyLine.push_back('\n');

    if (g_mainText.empty()) {
        g_rewriteText.append(sectionLine).append("\n").append(keyLine);
        g_mainText = g_rewriteText;
        return 1;
    }

    std::string scratch;
    std::string_view line;
    bool inSection = false;
    while (ReadLineView(g_mainText, scratch, line)) {
        g_rewriteText += line;
        g_rewriteText += '\n';
        if (line == sectionLine) {
            inSection = true;
            break;
        }
    }
    if (!inSection) {
        g_rewriteText.append("\n").append(sectionLine).append("\n").append(keyLine);
        g_mainText = g_rewriteText;
        return 1;
    }

    // Here the section ends at an empty line as well as at the next section line.
    bool placed = false;
    while (ReadLineView(g_mainText, scratch, line)) {
        if (!placed) {
            if (line.empty() || line[0] == '[') {
                g_rewriteText += keyLine;
                placed = true;
            } else if (IsKeyLine(line, key)) {
                g_rewriteText += keyLine;
                placed = true;
                continue;
            }
        }
        g_rewriteText += line;
        g_rewriteText += '\n';
    }
    if (!placed)
        g_rewriteText += keyLine;
    g_mainText = g_rewriteText;
    return 1;
}

int IniSetInt(const char* section, const char* key, int value, const char* /*fileName*/) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    if (SetEchoOn())
        LogPrintRaw("%s %s\n", OrEmpty(section), OrEmpty(key));
    return IniSetString(section, key, text);
}

int IniSetInt64(const char* section, const char* key, std::uint64_t value, const char* /*fileName*/) {
    char text[24]; // 20 digits at most
    std::snprintf(text, sizeof text, "%" PRIu64, value);
    if (SetEchoOn())
        LogPrintRaw("%s %s\n", OrEmpty(section), OrEmpty(key));
    return IniSetString(section, key, text);
}

int IniReadLine(const char* text, std::string& line) {
    if (!text) {
        line.clear();
        return 0;
    }
    std::string_view view;
    const bool more = ReadLineView(text, line, view);
    line.assign(view); // a view of line itself is assigned to itself, which the string allows
    return more ? 1 : 0;
}

void IniLoadFromMemory(const char* fileName, const char* data, std::size_t length) {
    std::string& text = ChooseText(fileName, Order::TmcDramPara);
    text.clear();
    if (!data || length > kMaxTextSize || platform::HasCrOnlyLineEnds(std::string_view(data, length)))
        return;
    text.assign(data, length);
    CutAtNul(text);
}

void IniEngineReset() {
    g_mainText.clear();
    g_rewriteText.clear();
    g_tmcText.clear();
    g_paraText.clear();
    g_dramText.clear();
    g_cursor = 0;
    g_loadProblem.clear();
}

void HandedSettingsText::Set(std::optional<std::string> text) {
    std::lock_guard lock(lock_);
    text_ = std::move(text);
}

std::string HandedSettingsText::Get() const {
    {
        std::lock_guard lock(lock_);
        if (text_)
            return *text_;
    }
    return IniGetMainText();
}
