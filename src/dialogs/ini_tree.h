#pragma once
// The INI editor's tree without the window: the sections of a file in file order, each with
// every key line it holds sorted without regard to case (a repeated key once per line), and
// the nodes that repeat the one drawn above them.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct IniTreeSection {
    std::string name;
    std::vector<std::string> keys;
};

struct IniTree {
    std::vector<IniTreeSection> sections;
    // Lines for the log: sections that repeat an earlier one in another spelling.
    std::vector<std::string> log;
    // Why the file was not read, naming it (its lines end in lone CRs); empty when it was.
    std::string refusal;
};

// The tree of the file at path, in one pass over its lines; a missing file gives an empty
// tree. Sections that differ only in case are one section (the first spelling) holding the
// keys of the first such section, the one the profile reader reads, writes and deletes in;
// the log names each repeated section once.
IniTree ReadIniTree(const std::filesystem::path& path);

// Sorts key names ascending by the user's collation, letter case ignored; equal names keep
// their order.
void SortKeyNames(std::vector<std::string>& keys);

// True when two key names are one key to the profile reader: trimmed, ASCII letters without
// regard to case.
bool SameKeyName(std::string_view a, std::string_view b);

// True for a key name that reads back as written: not blank, no '=' or line break, and not
// starting like a comment (';') or a section header ('[').
bool IsUsableKeyName(std::string_view name);

// Why a value cannot be written as typed, empty when it can: the file keeps one key per line, so
// a value with a line break would not read back.
std::string ValueRefusal(std::string_view value);

struct IniTreeNode {
    int level = 0;         // 0 section, 1 key
    std::string_view text; // the name's bytes, held by the caller
};
// For nodes listed top to bottom: true where the text equals, with case, that of the node
// drawn directly above it (a key) or of the previous section (a section other than the first).
std::vector<bool> RepeatMarks(const std::vector<IniTreeNode>& nodes);
