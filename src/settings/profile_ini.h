#pragma once
// An INI file read and written with the classic profile rules: section and key names
// match without regard to case, names and values are trimmed, a value enclosed in a
// matching pair of quotes loses them, a value is cut at kMaxValueLength characters, and
// lines starting with ';' are comments. The file is read once (and again by Reload);
// a write changes only the line it concerns and saves the file whole, so comments,
// order and spelling of everything else stay as they were.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

class ProfileIni {
public:
    // The longest value a read returns (the rest is cut), as with a 2048-byte buffer.
    static constexpr std::size_t kMaxValueLength = 2047;

    // Reads the file when it exists; a missing file reads as empty (every default), and so does
    // one that is not read (no regular file, or over 4 MiB; Loaded() is false). It is opened
    // without waiting: a FIFO in its place never holds the caller.
    explicit ProfileIni(std::filesystem::path file);
    // The file's text as read elsewhere (Loaded() is true); saves go to file.
    ProfileIni(std::filesystem::path file, std::string_view text);

    const std::filesystem::path& FileName() const { return file_; }
    // True when the file existed and was read at the last (re)load. A text whose lines end in
    // lone CRs is not read (Loaded() false, CrOnlyLineEnds() true): it reads as empty, and no
    // save writes over the file.
    bool Loaded() const { return loaded_; }
    bool CrOnlyLineEnds() const { return crOnly_; }
    // Reads the file again, dropping nothing that was written (writes are saved at once).
    bool Reload();

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    // The trimmed value of the first matching key of the first matching section, or def.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    // Section names in file order (first spelling of each name, no duplicates).
    std::vector<std::string> ReadSections() const;
    // Key names of a section in file order (first spelling, no duplicates, no comments).
    std::vector<std::string> ReadSection(std::string_view section) const;
    // Every key line of the first matching section in file order, a repeated key once per line.
    std::vector<std::string> ReadSectionKeyLines(std::string_view section) const;
    // Every section header in file order, a repeated section once per header.
    std::vector<std::string> ReadSectionHeaders() const;
    // Every section header in file order, each with the key lines under it up to the next
    // header (a repeated key once per line), in one pass over the file.
    struct HeaderKeyLines {
        std::string header;
        std::vector<std::string> keys;
    };
    std::vector<HeaderKeyLines> ReadHeadersWithKeyLines() const;

    // Sets a key (adding the section or key when missing) and saves the file. Refuses
    // (false) names that cannot be read back (empty, containing '=', ']' in a section
    // name, line breaks) and values with line breaks; false also when saving failed.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Removes every line of the key in the section and saves; true also when absent.
    bool DeleteKey(std::string_view section, std::string_view key);

    // From now on the writes change the text in memory only; SaveHeld writes it as the whole
    // file once (false when that failed).
    void HoldSaves() { holdSaves_ = true; }
    bool SaveHeld() const;
    // The file's text as a save would write it.
    std::string Text() const;

private:
    struct Located {
        std::size_t line = 0;
        bool found = false;
    };
    // Line index of the first "[section]" header.
    Located FindSection(std::string_view section) const;
    // Line index of the first key line of the section starting after header line.
    Located FindKey(std::size_t header, std::string_view key) const;
    // End (one past the last line) of the section whose header is at line header.
    std::size_t SectionEnd(std::size_t header) const;
    bool Save() const;
    // Takes text as the file's lines (and its line ending).
    void Parse(std::string_view text);
    // Saves unless saves are held.
    bool Commit() const;

    std::filesystem::path file_;
    std::vector<std::string> lines_;
    std::string newline_ = "\r\n";
    bool finalNewline_ = true;
    bool loaded_ = false;
    bool crOnly_ = false;
    bool holdSaves_ = false;
};

} // namespace settings
