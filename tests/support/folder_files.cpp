/*
 * Reads a result folder into a map from relative path to bytes, then checks a stopped folder
 * against a whole one. Report files may be only a beginning of the whole file's text, with a given
 * count of rows. Every other file must be identical. For save-all folders, file names are mapped
 * to die numbers by pattern, and a die's files must be present exactly when that die was read.
 */
#include "support/folder_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace testsupport {

namespace fs = std::filesystem;

FolderFiles FolderContents(const fs::path& folder) {
    FolderFiles files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            // Generic form gives forward slashes on every platform, so patterns such as
            // "^Raw_Data/" match on Windows too.
            files[fs::relative(e.path(), folder).generic_string()] = text.str();
        }
    return files;
}

int RowsMatching(const std::string& text, const std::regex& row) {
    int n = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        n += std::regex_search(line, row) ? 1 : 0;
    return n;
}

namespace {

// The die of a save-all file (channel x ces + bank), or -1 for the drive's files.
int SaveAllDieOf(const std::string& name, int ces) {
    // Each pattern captures bank and channel, in the order that bankFirst tells, and base is the
    // radix of the digits. Raw_Data/Sorting_CH01_BK0a with ces 16 gives channel 1 and bank 10, so
    // die 1*16+10 = 26. AllBB_BK2(L0)CH3.ms0 gives die 3*ces+2.
    static const struct {
        std::regex pattern;
        bool bankFirst;
        int base;
    } kDieFiles[] = {
        {std::regex(R"(AllBB_BK(\d)\(L\d\)CH(\d)\.ms0$)"), true, 10},
        {std::regex(R"(_F_Bk(\d)\(\d\)Ch(\d)\.ms0$)"), true, 10},
        {std::regex(R"(_S_BK(\d)\(\d\)CH(\d)\.ms1$)"), true, 10},
        {std::regex(R"(^Raw_Data/Sorting_CH([0-9a-f]{2})_BK([0-9a-f]{2}))"), false, 16},
    };
    std::smatch m;
    // The first pattern that matches decides the die.
    for (const auto& f : kDieFiles)
        if (std::regex_search(name, m, f.pattern)) {
            const int a = std::stoi(m[1].str(), nullptr, f.base), b = std::stoi(m[2].str(), nullptr, f.base);
            return f.bankFirst ? b * ces + a : a * ces + b;
        }
    return -1;
}

} // namespace

void ExpectFilesOfTheWholeFolder(const FolderFiles& stopped, const FolderFiles& whole,
                                 std::span<const ReportRows> reports, int dies) {
    for (const auto& [name, text] : stopped) {
        ASSERT_EQ(whole.count(name), 1u) << name;
        const std::string& full = whole.at(name);
        bool report = false;
        for (const auto& r : reports) {
            // A name may match several report patterns. Each match adds its own prefix check and
            // row count.
            if (!std::regex_search(name, std::regex(r.file)))
                continue;
            report = true;
            // The comparison holds when the stopped text is the whole text's first text.size()
            // bytes.
            EXPECT_EQ(full.compare(0, text.size(), text), 0) << name;
            if (r.row != nullptr) {
                EXPECT_EQ(RowsMatching(text, std::regex(r.row)), dies) << name;
            }
        }
        // A file that matches no report pattern must equal the whole one byte for byte.
        EXPECT_TRUE(report || text == full) << name << " differs";
    }
}

void ExpectSaveAllWholeDiesOnly(const FolderFiles& stopped, const FolderFiles& whole, int diesRead, int ces) {
    // The RDT error lines are the dies' records, not one a die.
    static const ReportRows kReports[] = {
        {"_TotalResult\\.ms1$", "^(Pass|Fail)\t"},
        {"_TotalBadInfo\\.ms1$", "^\t\\d\t"},
        {"^TproTime\\.ms1$", "^\\d\t  \\d\\(\\d\\)"},
        {"_RDTBad_Result\\.ms1$", nullptr},
    };
    ExpectFilesOfTheWholeFolder(stopped, whole, kReports, diesRead);
    for (const auto& [name, text] : whole) {
        // Only die files of the whole folder are checked here. A non-die file missing from the
        // stopped folder is not reported.
        const int die = SaveAllDieOf(name, ces);
        if (die >= 0) {
            EXPECT_EQ(stopped.count(name), die < diesRead ? 1u : 0u) << name;
        }
    }
}

} // namespace testsupport
