#pragma once
// The unattended save of one port's sorting results: every result page the drive's sorting
// firmware left is read back and the port's result folder under "Sorting_Log" is written
// (the save-all reports, raw dumps when DumpRAWFile is set). Runs on the port's MP worker.
#include "results/dies_not_read.h"
#include "results/drive_check.h"
#include "results/sort_results.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct SaveAllRequest {
    uint8_t port = 0;
    const ResultBlockTable* blocks = nullptr; // the port's result blocks by channel and die slot
    std::string_view oldSN;                   // names the folder for dies without a result block
    std::filesystem::path programDir;         // "Sorting_Log" is made inside it
    // The "Save All Disk Result" button's form: the folder is made at the first good
    // whole-info page and named by its serial (a failure lets the next die try again); dies
    // without a result block get no file; the AllBB file only for a walked table; with
    // allBBCodes "Sorting_AllBB.ms1" lists every table entry.
    bool buttonForm = false;
    bool allBBCodes = false; // [RDSetting] DumpPftFile
    // The result-block scan that filled `blocks` failed: the folder is marked as a stopped
    // save-all's is, since its reports cannot be the drive's verdict.
    bool scanFailed = false;
};

struct SaveAllOutcome {
    bool factoryNg = false; // a die's record carries a non-zero factory-NG byte
    // Dies with a result block whose verdict (their die-info record) was not read, and why: no
    // pass can be told of the drive then. The folder names them in its Dies_Not_Read.txt.
    std::vector<DieNotRead> unreadDies;
    bool folderWritten = false; // the result folder and its reports exist
    std::filesystem::path folder;
    // Answers: the save-all read what the drive gave. Otherwise the drive stopped answering or
    // reset: the save-all stopped there, its folder (when made) holds the dies before the one
    // it was reading and a marker that says where and why, and `message` says so in one line.
    // `message` also names the dies whose verdict was not read, and a failed scan.
    DriveState drive = DriveState::Answers;
    // The port's stop (STOP, the watchdog, the program's close) ended the save-all between two
    // dies, with a marker and a message as for a lost drive.
    bool runStopped = false;
    // The result folder, or a file of it, could not be made or written: what the drive gave was
    // not kept whole, so the folder is no verdict of the drive. `message` says what and where.
    bool folderFailed = false;
    std::string message;
};

SaveAllOutcome SaveAllSortResult(const SaveAllRequest& request);

// A "Sorting_AllBB.ms1" line's value: physical channel and die slot, the unit's good planes
// and the unit.
uint32_t SaveAllBBCode(uint8_t ch, uint8_t d, uint16_t unit, uint8_t mask, int planes);
