#pragma once
// The dies of a result folder that its reports leave out although they have a result block: a
// die whose reading ended before its verdict (a page refused or read with a failed status, a
// page without its mark, a record the firmware did not mark valid), or, in the result window,
// after its verdict but before its report row. The reports hold the dies read whole; the folder
// gets one more file that names each such die and why, one line a die, so no folder reads all
// Pass for a drive whose verdicts were not all read. A reading that writes its reports without
// such a die takes the file away once they are written.
#include "results/result_page_read.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

inline constexpr const char* kDiesNotReadName = "Dies_Not_Read.txt";

struct DieNotRead {
    std::string die;          // "CH%d BK%d LUN%d"
    std::string why;          // what ended its reading
    bool verdictRead = false; // the window read its verdict, but its row was not reached
};

// Why a page of a die did not come: "the read of its mark page (block 1900 page 2) was
// refused", "... read with a failed status", "the status query after ... failed". `page` names
// the page ("mark page"); `logical` is its logical page number.
std::string PageNotReadWhy(const char* page, PageReadOutcome r, uint16_t block, uint16_t logical);
// A page read good that lacks its mark: "its mark page (block 1900 page 2) does not begin with "SORT"".
std::string PageWithoutMarkWhy(const char* page, const char* mark, uint16_t block, uint16_t logical);

// The file's text: "CH3 BK0 LUN0 verdict not read: <why>\r\n" a die ("... has no report row: "
// for a die whose verdict was read).
std::string DiesNotReadText(std::span<const DieNotRead> dies);
// The folder's file around its reports, so that no moment of the save leaves reports without
// the file that says a die is missing from them: NoteDiesNotRead before the reports writes it
// whole when a die is left out; ClearDiesNotRead after them takes an earlier reading's file
// away when none is (the reports just written replaced it). Each does nothing in the other
// case; false (logged) when its step failed.
bool NoteDiesNotRead(const std::filesystem::path& folder, std::span<const DieNotRead> dies);
bool ClearDiesNotRead(const std::filesystem::path& folder, std::span<const DieNotRead> dies);
// The one message of a save-all that left dies out (port 0-based): which dies, and where the
// file is (or that it could not be written there), or that no result folder was made.
std::string DiesNotReadMessage(int port, std::span<const DieNotRead> dies, const std::filesystem::path& folder,
                               bool folderWritten, bool fileWritten = true);
