#pragma once
// The files of a result folder, for comparing what a stopped retrieval or save-all left with
// what a whole one wrote.
#include <filesystem>
#include <map>
#include <regex>
#include <span>
#include <string>

namespace testsupport {

// Every file of a folder by its path below the folder (generic form), with its bytes.
using FolderFiles = std::map<std::string, std::string>;
FolderFiles FolderContents(const std::filesystem::path& folder);

// The lines of a text that match a row pattern.
int RowsMatching(const std::string& text, const std::regex& row);

// A report of a result folder: a pattern of its file name and the pattern of its rows, one a
// die (nullptr: its lines are not one a die).
struct ReportRows {
    const char* file;
    const char* row;
};
// Each file of a folder that stopped (its marker taken out) is one of the whole folder's: a
// report its beginning with `dies` rows, any other file the same bytes.
void ExpectFilesOfTheWholeFolder(const FolderFiles& stopped, const FolderFiles& whole,
                                 std::span<const ReportRows> reports, int dies);

// A save-all folder that stopped after `diesRead` dies (its marker taken out) against the
// whole one: each file is the whole one's (the reports its beginning, with one row per die
// read); a die's files are there exactly for the dies read (die = channel x ces + bank).
void ExpectSaveAllWholeDiesOnly(const FolderFiles& stopped, const FolderFiles& whole, int diesRead, int ces);

} // namespace testsupport
