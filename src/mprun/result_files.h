#pragma once
// The run's result files, written once every worker of an MP run has ended.
//
// How the dispatcher uses this (no Qt, any thread; the files are the only output):
//   1. Fill one PortResult per port of the run (chip connected and ticked), in increasing
//      port index, from the port's record after the workers have ended: identifiers, the
//      item states by ErrorCodeTable row, nExecuteStatus / nErrorCode / nFailItem, the
//      port's ErrorDetailTable record of nErrorCode, and, on the SATA command path, the
//      512-byte attribute block kept by the worker (free-block cells).
//   2. Fill RunResultSettings from the run's AP_INIState copy and the window (log folder,
//      test-item list, yield counter before this run, connected count, flash part texts).
//   3. Call WriteRunResults with the end time (one local-time reading after the wait), the
//      window's daily-log choice (updated in place) and the serial-number reuse list
//      (rebuilt in place). It writes, in this order: the PASS/FAIL marker files; the journal
//      of the lines and counters (result_files_journal.h); the daily result log lines (one
//      write for the run's lines, each line whole, flushed); the yield counters that count
//      the run (DRVSSD.log, whole); then it removes the journal, so that the next start
//      completes a job that a kill or a power cut ended and the two files agree; then
//      result.ini (whole: temp file, fsync, rename), the error dumps (whole), then rebuilds
//      the reuse list.
//   4. Show outcome.message when it is not empty ("Error" box); outcome.dailyLogPath names
//      the daily log that took the lines. The ports' running items have become 0 and their
//      nFailItem (copy itemStatus / failItem back into the port records).
//
// Serial numbers and other drive texts only reach file names through
// platform::SafeFileNameComponent; every file stays inside the log folder.
#include "mprun/daily_log_choice.h"
#include "mprun/yield_file.h"
#include "zavuv/gdp_error_log.h"
#include "zavuv/usb_topology_record.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mprun {

// Port states as the result cells see them: -1 failed, 0 not run, 1 passed, 2 running,
// 5-7 refused before the run (shown as failed).
const char* StatusWord(int status);

struct PortResult {
    int port = 0;                                           // 0-based port index
    std::string devicePath;                                 // the port's device interface path (result.ini key)
    std::string serial;                                     // BurnedSerialNum: the number the port was given
    std::string driveSerial;                                // the serial read from the drive (sOldSN)
    bool serialWritten = false;                             // the run sent serial to the drive (it may carry it)
    bool wwnWritten = false;                                // the same for wwn
    bool serialFromCounter = false;                         // serial is the counter's or a recycled one
    bool serialLotWide = false;                             // serial is the value its whole lot got
    std::string ppid;                                       // sPPID
    std::string wwn;                                        // BurnedWWN
    std::array<int32_t, kPortItemStatusCount> itemStatus{}; // nItemStatus by ErrorCodeTable row
    int executeStatus = 0;                                  // nExecuteStatus
    int errorCode = 0;                                      // nErrorCode
    int failItem = 0;                                       // nFailItem
    int32_t result = 0;               // nResult: 1 passed, -1 failed (counted in the yield counters), 0 not counted
    std::vector<uint8_t> errorDetail; // ErrorDetailTable[port][errorCode]
    uint32_t errorDetailCode = 0;     // bErrorDetail: the failed step's detail code
    std::vector<ScanResultEntry> scanList;                  // the port's scan-result list (VID, pair pages)
    int laterBadThreshold = 0;                              // [FwSetting] FWLaterBBThreshold (preformat 248)
    uint32_t laterBadCount = 0;                             // the drive's later bad blocks (preformat 248)
    std::optional<std::array<uint8_t, 512>> attributeBlock; // SATA path: the drive's attribute block
};

struct RunResultSettings {
    std::filesystem::path logFolder;      // sLogPath
    std::filesystem::path programFolder;  // result.ini goes here
    bool newLogEachRun = false;           // [Setting] EnWriteLogFileNameEnd
    bool enPPID = false;                  // [Setting] EnPPID
    bool enFlashPNnID = false;            // [Setting] EnFlashPNnID
    bool enOutputAutoMPResult = false;    // [Setting] EnOutputAutoMPResult: result.ini
    bool enPassFailMarker = false;        // [Setting] EnTenloweLogResult
    bool enFreeBlockCells = false;        // EnDumpFreeBlockInfo and [TestItems] EnDownload
    bool snErrReuse = false;              // [DeviceSetting] SNErrReuse
    std::string serialMask;               // the mark key (SerialMarkKey) of the run's serials
    std::string flashFullName;            // FlashFullName
    std::array<uint8_t, 6> flashId{};     // STR_FlashID[0..5]
    std::vector<std::string> itemColumns; // the test-item list's entries, in its order
    uint32_t totalCount = 0;              // the yield counter before this run is counted
    uint32_t passCount = 0;               // the passed counter before this run is counted
    std::filesystem::path yieldFile;      // DRVSSD.log, saved with the run's lines; empty: not saved
    std::filesystem::path journalFile;    // the file job's journal (the station's own); empty: none
    int connectedCount = 0;               // g_nPortConnectedNum
    int sectorsPerPage = 0;               // AP_Flash: the dumped page of a table compare
    bool copyImage = false;               // "Copy Image" ticked: the copy-image batch runs
};

// RecycledSN / RecycledSNCount / RecycledSNNext as a list.
inline constexpr std::size_t kReuseListMax = 128;
struct SnReuseList {
    std::vector<std::string> entries;
    int next = 0;       // RecycledSNNext: entries before it were given out
    std::string mask{}; // the serial mark key the entries were issued under
};
// Under another mask than the one its entries were issued under the list holds no numbers of
// the counter in force: it is emptied, the serials not yet given out logged (skipped, never
// handed out), and takes that mask. True when serials were dropped.
bool DropReuseListOfAnotherMask(SnReuseList& list, std::string_view mask);

struct RunResultOutcome {
    std::string dailyLogPath;         // the file that took the lines (empty when none)
    std::string message;              // for an "Error" box; empty when all went well
    std::vector<std::string> skipped; // files that could not be written (logged)
    // The counters after the run when an earlier run's journal, completed first, gave their
    // base: the window takes them.
    std::optional<YieldCounters> yield;
    // Why the yield file, which is there, is not used (no regular file of its own, over the
    // bound): the run is not counted in it and it was left as it is (told in message). Empty
    // when it was used.
    std::string yieldFileNotUsed;
};

// Writes the run's files as described at the top. Returns 1 in every case (the run's
// result does not depend on its files); outcome says what happened.
int WriteRunResults(const RunResultSettings& settings, std::vector<PortResult>& ports, const std::string& startTime,
                    const std::tm& end, DailyLogChoice& daily, SnReuseList& reuse, RunResultOutcome& outcome);

// The steps of the file job, each reported once it is done (a test kills the job there).
enum class FileJobStep {
    Markers,       // the PASS/FAIL marker files are written, the daily log is open
    Journal,       // the journal is saved
    LinesAppended, // the run's lines are written to the daily log
    LinesFlushed,  // and flushed to the disk
    YieldWritten,  // the new DRVSSD.log is written beside the old one
    YieldInPlace,  // and renamed into place
    JournalGone,   // the journal is removed
    Done,          // result.ini, the dumps and the reuse list are done
};
// Tests only: called at every step of every file job from now on (empty: no call).
void SetFileJobStepHookForTest(std::function<void(FileJobStep)> hook);

// The yield counters once the run is counted: every port whose result is 1 or -1 adds to the
// total, those with 1 to the passed count.
YieldCounters YieldAfterRun(const RunResultSettings& settings, const std::vector<PortResult>& ports);

// The pieces, for the dispatcher's callers and the tests.
std::string DailyLogHeader(const RunResultSettings& settings);
// Line k (from 1) of the run; the port's running item must already be settled.
std::string DailyLogLine(const RunResultSettings& settings, const PortResult& port, int k, const std::string& startTime,
                         const std::tm& end);
std::string ResultIniText(const std::vector<PortResult>& ports);
// The serial a port's records name: the one the run sent to the drive, else the one read from
// the drive (the serial cell, the marker and dump names).
std::string LoggedSerial(const PortResult& port);
// The WWN a port's records name: the one the run sent to the drive, else none (the drive's own
// WWN is not read before the run).
std::string LoggedWwn(const PortResult& port);
std::filesystem::path PassFailMarkerFile(const std::filesystem::path& logFolder, const PortResult& port,
                                         const std::tm& end);
std::filesystem::path ErrorDumpFile(const std::filesystem::path& logFolder, const PortResult& port, const std::tm& end);
// The dump's text; nothing for a port whose nErrorCode has no dump. May update errorCode
// from the GDP error records (as the panel shows it).
std::optional<std::string> ErrorDumpText(PortResult& port, int sectorsPerPage);
// noted: this run's serial numbers to recycle, in line order.
SnReuseList RebuildReuseList(const std::vector<std::string>& noted, const SnReuseList& previous,
                             std::vector<std::string>* dropped = nullptr);
// The reuse list to and from the global record's arrays (RecycledSN, RecycledSNCount,
// RecycledSNNext); counts outside 0..128 are taken as 0..128, texts as at most 39 characters.
SnReuseList ReuseListFromArrays(const char (*sn)[40], int32_t count, int32_t next);
void ReuseListToArrays(const SnReuseList& list, char (*sn)[40], int32_t& count, int32_t& next);
// Start and end stamps as the result cells show them.
std::string RunTimeText(const std::tm& t);

} // namespace mprun
