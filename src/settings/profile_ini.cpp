/*
 * Keeps an INI file as its list of lines, so a save writes the same lines back with their
 * comments, blank lines and order. Reload or the text constructor fills lines_ through Parse. Each
 * lookup classifies lines again as it goes: names match case-insensitively for ASCII letters, and
 * the first matching header or key wins. Writes edit lines_ and then Commit, which saves at once
 * unless holdSaves_ is set; then SaveHeld or Text carry the result out. A text with CR-only line
 * ends is neither loaded nor saved over.
 */
#include "settings/profile_ini.h"

#include "platform/bounded_read.h"
#include "platform/line_ends.h"
#include "platform/whole_file.h"

#include <utility>

namespace settings {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Only spaces and tabs are trimmed; Parse has already dropped the CRs at line ends.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// ASCII only, so other bytes must match exactly and the locale plays no part.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// A line's meaning: a section header, a key line, or anything else (blank, comment, text).
struct LineInfo {
    enum Kind { Other, Header, Key } kind = Other;
    std::string_view name;  // section or key name, trimmed
    std::string_view value; // key value, trimmed
};

// A header with no closing bracket takes the rest of the line as its name, so "[abc" names abc. A
// line "=x" is a key with an empty name, which the key lists skip.
LineInfo Classify(std::string_view line) {
    LineInfo info;
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';') {
        return info;
    }
    if (t.front() == '[') {
        t.remove_prefix(1);
        const auto close = t.find(']');
        info.kind = LineInfo::Header;
        info.name = Trim(t.substr(0, close));
        return info;
    }
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) {
        return info;
    }
    info.kind = LineInfo::Key;
    info.name = Trim(t.substr(0, eq));
    info.value = Trim(t.substr(eq + 1));
    return info;
}

} // namespace

ProfileIni::ProfileIni(std::filesystem::path file) : file_(std::move(file)) {
    Reload();
}

// Parses the given text without reading the file, but saves still go to file_.
ProfileIni::ProfileIni(std::filesystem::path file, std::string_view text) : file_(std::move(file)) {
    Parse(text);
}

// State is reset first, so a failed read leaves an empty, unloaded profile rather than the earlier
// lines.
bool ProfileIni::Reload() {
    lines_.clear();
    newline_ = "\r\n";
    finalNewline_ = true;
    loaded_ = false;
    crOnly_ = false;
    // A FIFO, a device or a folder in the file's place, or a file over the bound, is not read.
    const platform::RegularFileRead read =
        platform::ReadRegularFile(file_, platform::kStartFileMaxBytes, platform::ReadLinks::Follow);
    if (read.status != platform::RegularFileRead::Status::Read) {
        return false;
    }
    Parse(read.text);
    return loaded_;
}

void ProfileIni::Parse(std::string_view text) {
    text = platform::WithoutByteOrderMark(text);
    lines_.clear();
    newline_ = "\r\n";
    finalNewline_ = true;
    // Checked before any line is kept, and Save refuses to write while it is set.
    crOnly_ = platform::HasCrOnlyLineEnds(text);
    if (crOnly_) {
        // Read as one line, every key would take its default: nothing is taken from it.
        loaded_ = false;
        return;
    }
    // Saves end lines as the first line ends (CR LF, LF, or more CRs before the LF).
    if (const auto firstLf = text.find('\n'); firstLf != std::string::npos) {
        const std::string_view first = text.substr(0, firstLf);
        // Example: a first line "a=1\r\r\n" gives "\r\r\n", and "a=1\n" gives "\n". A text with no
        // LF keeps CR LF.
        newline_ = std::string(first.substr(platform::WithoutLineEndCrs(first).size())) + "\n";
    }
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        const bool terminated = end != std::string::npos;
        if (!terminated) {
            end = text.size();
        }
        // The CRs before a line's LF are dropped, as the INI engine drops them.
        lines_.emplace_back(platform::WithoutLineEndCrs(text.substr(start, end - start)));
        // "a\nb" leaves this false, so Text does not add a final line end. An empty text gives no
        // lines, loaded.
        finalNewline_ = terminated;
        start = end + 1;
    }
    loaded_ = true;
}

// Only the first of two headers with the same name is seen, by reads and by writes alike.
ProfileIni::Located ProfileIni::FindSection(std::string_view section) const {
    const std::string_view want = Trim(section);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const LineInfo info = Classify(lines_[i]);
        if (info.kind == LineInfo::Header && SameName(info.name, want)) {
            return {i, true};
        }
    }
    return {};
}

// Index of the next header, or lines_.size() when the section runs to the end.
std::size_t ProfileIni::SectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines_.size() && Classify(lines_[i]).kind != LineInfo::Header) {
        ++i;
    }
    return i;
}

ProfileIni::Located ProfileIni::FindKey(std::size_t header, std::string_view key) const {
    const std::string_view want = Trim(key);
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        const LineInfo info = Classify(lines_[i]);
        if (info.kind == LineInfo::Key && SameName(info.name, want)) {
            return {i, true};
        }
    }
    return {};
}

bool ProfileIni::SectionExists(std::string_view section) const {
    return FindSection(section).found;
}

bool ProfileIni::ValueExists(std::string_view section, std::string_view key) const {
    const Located s = FindSection(section);
    return s.found && FindKey(s.line, key).found;
}

// Quotes are stripped only when the same quote opens and closes the value: 'a' gives a, "a' stays.
// The default is not unquoted, but it is cut to kMaxValueLength like a read value.
std::string ProfileIni::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    std::string_view value = def;
    if (const Located s = FindSection(section); s.found) {
        if (const Located k = FindKey(s.line, key); k.found) {
            value = Classify(lines_[k.line]).value;
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
        }
    }
    return std::string(value.substr(0, kMaxValueLength));
}

// Duplicate headers are dropped case-insensitively, keeping the first spelling; ReadSectionHeaders
// keeps every one.
std::vector<std::string> ProfileIni::ReadSections() const {
    std::vector<std::string> out;
    for (const auto& line : lines_) {
        const LineInfo info = Classify(line);
        if (info.kind != LineInfo::Header) {
            continue;
        }
        bool seen = false;
        for (const auto& s : out) {
            seen = seen || SameName(s, info.name);
        }
        if (!seen) {
            out.emplace_back(info.name);
        }
    }
    return out;
}

std::vector<std::string> ProfileIni::ReadSection(std::string_view section) const {
    std::vector<std::string> out;
    for (std::string& name : ReadSectionKeyLines(section)) {
        bool seen = false;
        for (const auto& k : out) {
            seen = seen || SameName(k, name);
        }
        if (!seen) {
            out.push_back(std::move(name));
        }
    }
    return out;
}

std::vector<std::string> ProfileIni::ReadSectionKeyLines(std::string_view section) const {
    std::vector<std::string> out;
    const Located s = FindSection(section);
    if (!s.found) {
        return out;
    }
    const std::size_t end = SectionEnd(s.line);
    for (std::size_t i = s.line + 1; i < end; ++i) {
        const LineInfo info = Classify(lines_[i]);
        if (info.kind == LineInfo::Key && !info.name.empty()) {
            out.emplace_back(info.name);
        }
    }
    return out;
}

std::vector<std::string> ProfileIni::ReadSectionHeaders() const {
    std::vector<std::string> out;
    for (const auto& line : lines_) {
        const LineInfo info = Classify(line);
        if (info.kind == LineInfo::Header) {
            out.emplace_back(info.name);
        }
    }
    return out;
}

// Key lines before the first header are dropped. A repeated header gets an entry of its own.
std::vector<ProfileIni::HeaderKeyLines> ProfileIni::ReadHeadersWithKeyLines() const {
    std::vector<HeaderKeyLines> out;
    for (const auto& line : lines_) {
        const LineInfo info = Classify(line);
        if (info.kind == LineInfo::Header) {
            out.push_back({std::string(info.name), {}});
        } else if (info.kind == LineInfo::Key && !info.name.empty() && !out.empty()) {
            out.back().keys.emplace_back(info.name);
        }
    }
    return out;
}

bool ProfileIni::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    // Refused names would not read back as written: a '=' in the key would split it, a leading '['
    // or ';' would make the line a header or a comment.
    if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
        section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos || key.front() == '[' ||
        key.front() == ';') {
        return false;
    }
    const Located s = FindSection(section);
    if (!s.found) {
        // A blank line separates the new section, unless the file is empty or already ends with a
        // blank line.
        if (!lines_.empty() && !Trim(lines_.back()).empty()) {
            lines_.emplace_back();
        }
        lines_.push_back("[" + std::string(section) + "]");
        lines_.push_back(std::string(key) + "=" + std::string(value));
        finalNewline_ = true;
        return Commit();
    }
    // Only the first matching key is replaced; later copies in the section stay.
    if (const Located k = FindKey(s.line, key); k.found) {
        // Keep the key's spelling as the file has it.
        const std::string name(Classify(lines_[k.line]).name);
        lines_[k.line] = name + "=" + std::string(value);
        return Commit();
    }
    // New key: after the section's last non-blank line.
    std::size_t at = SectionEnd(s.line);
    // Blank lines at the section's end stay between the new key and the next header.
    while (at > s.line + 1 && Trim(lines_[at - 1]).empty()) {
        --at;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::string(key) + "=" + std::string(value));
    // Appended as the last line, the new key gets a line end even if the file had none at its end.
    if (at == lines_.size() - 1) {
        finalNewline_ = true;
    }
    return Commit();
}

// Every copy of the key in the first matching section is removed. A missing section or key is
// success with no save.
bool ProfileIni::DeleteKey(std::string_view section, std::string_view key) {
    const Located s = FindSection(section);
    if (!s.found) {
        return true;
    }
    bool changed = false;
    for (Located k = FindKey(s.line, key); k.found; k = FindKey(s.line, key)) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(k.line));
        changed = true;
    }
    return !changed || Commit();
}

// With saves held, the edit counts as done and is kept in memory only.
bool ProfileIni::Commit() const {
    return holdSaves_ || Save();
}

bool ProfileIni::SaveHeld() const {
    return Save();
}

std::string ProfileIni::Text() const {
    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        text += lines_[i];
        // Lines are joined with the file's own line end; the last line gets one only when
        // finalNewline_ is set.
        if (i + 1 < lines_.size() || finalNewline_) {
            text += newline_;
        }
    }
    return text;
}

bool ProfileIni::Save() const {
    // A text refused for its line ends is never written over by the few keys set since.
    if (crOnly_)
        return false;
    return platform::WriteFileWhole(file_, Text());
}

} // namespace settings
