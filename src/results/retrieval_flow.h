#pragma once
// The retrieval of one drive's sorting results as one object whose steps live in their own
// files: the start, the end and the shared helpers (result_retrieval.cpp), the first pass and
// the result folder (retrieval_first_pass.cpp), the second pass over the bad-block tables
// (retrieval_bad_block_tables.cpp) and the third pass, die by die (retrieval_die_pass.cpp).
// Only these files include it.
#include "platform/stop.h"
#include "records/ap_inistate.h"
#include "records/run_state.h"
#include "results/die_slots.h"
#include "results/dies_not_read.h"
#include "results/drive_check.h"
#include "results/result_folder.h"
#include "results/result_names.h"
#include "results/result_page_read.h"
#include "results/result_pages.h"
#include "results/result_reports.h"
#include "results/result_retrieval.h"
#include "results/result_walks.h"
#include "results/tile_board.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace retrieval_flow {

std::string Hex4(uint32_t v);
// Block columns of a unit: column p holds unit x planes + p, in full width, when plane p (below
// the plane count) is bad.
std::vector<std::string> BlockColumns(uint16_t unit, uint8_t mask, int planes, int columns);

class Retrieval {
public:
    Retrieval(const RetrievalRequest& rq, SortingResultModel& m, RetrievalView& v);

    uint8_t Run();

private:
    const AP_INIState_T& Ini() const { return RunINIState(); }
    // A window being closed stops the reads: what follows fails at once and shows nothing.
    bool Interactive() const { return rq_.interactive && !platform::ThreadStopRequested(); }
    // A drive that stopped answering or reset shows one message for it, not a box per read.
    bool ReadBoxes() const { return Interactive() && !watch_.Lost(); }

    void Trace(const std::string& line);
    void Drive(ShapeColour c);
    bool DriveFailed() const { return drive_ == ShapeColour::Red || drive_ == ShapeColour::Yellow; }
    // "<what> Page read: fail. Block:%u  Page:%u" (some with a blank after "Page:").
    void ReadFailMessage(const char* format, uint16_t block, uint16_t logical, const char* log);
    void LogOutcome(const ResultSlot& s, uint16_t logical, PageReadOutcome r, const char* constant);
    void Dump(RawDump kind, uint8_t ch, uint8_t bk, uint8_t lun, int page, std::span<const uint8_t> bytes);
    // Every file of the result folder is written whole through here; a file that cannot be
    // written is counted and named in the log, and the count is told once at the end. While a
    // die of the third pass is read, its files are held until the die ends.
    void Write(const std::filesystem::path& path, const void* data, std::size_t length);
    void ReportFailedWrites();
    // The window was closed (the port's stop flag fails every read at once) or the drive
    // stopped answering or reset: the retrieval stops between dies, or in a die it was reading.
    bool Stopped() const { return watch_.Lost() || platform::ThreadStopRequested(); }
    // After a read whose command or status query failed (r): true when the drive's check
    // (CheckDriveAfterFailure) finds it stopped answering or reset, or an earlier read found
    // that; no read is sent to it again then.
    bool Lost(const ResultSlot& s, uint16_t block, uint16_t logical, PageReadOutcome r);
    void At(RetrievalStep step, std::size_t die) const {
        if (points_.atStep)
            points_.atStep(step, die);
    }
    PageReadOutcome Read(const ResultSlot& s, uint16_t block, uint16_t logical);
    std::span<const uint8_t> Slot(const ResultSlot& s) const { return PageSlot(buffer_, s.ch, pageBytes_); }
    ReportDie ReportOf(const DiePosition& d, const ResultSlot& s) const {
        return {d.ucUICH, d.ucUIBK, d.ucUIDie, s.ch, s.bank};
    }

    // Start and end (result_retrieval.cpp).
    void Start();
    void End();
    uint8_t Fail();
    // The end of a stopped retrieval: the reports keep the rows of the dies before the one it
    // stopped at (none when stopped in the bad-block tables), the folder gets its marker file.
    // A drive that stopped answering also turns the drive's verdict red and says so once.
    uint8_t Stop(std::optional<std::size_t> stoppedAt);
    void CloseReports();
    // A whole retrieval takes away the marker a stopped one left in the same folder.
    void RemoveStoppedMarker();
    // Dies with a result block whose verdict was not read: each tile says so; their names in
    // visiting order.
    std::vector<std::string> MarkUnreadVerdicts();
    // First pass: serial number and run settings; the result folder (retrieval_first_pass.cpp).
    bool FirstPass();
    void ShowRunSettings(const RdtWholeInfo& w, std::span<const uint8_t> page);
    void TraceDieInfo(const ResultSlot& s, uint16_t block);
    bool MakeFolder();
    // Second pass: the bad-block tables (retrieval_bad_block_tables.cpp); false when it was
    // stopped, and then Sorting_AllBB.ms1 is not written.
    bool SecondPass();
    // Third pass: every die's pages, verdict, reports and views (retrieval_die_pass.cpp).
    void PrepareThirdPass();
    // One page of the third pass: the flag of a missing RDT log follows every status.
    PageReadOutcome DiePage(const ResultSlot& s, uint16_t block, uint16_t logical, const char* constant);
    // A page that ends the die unless its read and its status are good.
    bool DieStep(const ResultSlot& s, uint16_t block, uint16_t logical, const char* constant, const char* message,
                 const char* log);
    // A run of pages (factory, error): messages for failed read commands, flag, dumps.
    struct RunRead {
        std::size_t bytes = 0; // collected (pages taken x page size)
        bool anyGood = false;  // a page of the run read with a good status
    };
    RunRead DieRun(const ResultSlot& s, uint16_t block, uint16_t first, uint16_t count, std::vector<uint8_t>& collected,
                   const char* message, const char* log, RawDump pageDump);
    // One die: what it writes goes out when it ends, unless a stop cut it short (false); a die
    // cut short leaves its tile without a verdict.
    bool ThirdPassDie(std::size_t index);
    void ReadDie(const DiePosition& die, std::size_t index);
    // The die's ECC table into the model and its tab.
    void EccPage(const DiePosition& die, const ResultSlot& s, std::optional<EccTable>& ecc);

    const RetrievalRequest& rq_;
    SortingResultModel& m_;
    RetrievalView& v_;
    ShapeColour drive_ = ShapeColour::Silver;
    std::vector<DiePosition> dies_;
    std::size_t pageBytes_ = 0;
    std::vector<uint8_t> buffer_;
    int planes_ = 2;
    ReportGeometry geometry_;
    std::string serial_;
    ResultTree tree_;
    DriveReportTexts reports_;
    uint8_t verdict_[kSlotBanks][kTileChannels]{};
    int factoryRow_ = 0, errorRow_ = 0, mostErrors_ = 0;
    bool notFound_ = false;
    ResultReadWatch watch_; // the drive after a refused read
    PageReadOutcome lastRead_ = PageReadOutcome::Ok;
    std::string why_;                     // what ended the die being read before its report row
    std::vector<DieNotRead> diesNotRead_; // dies with a result block and no report row, in visiting order
    bool reportsOpen_ = false;
    int failedWrites_ = 0;
    int tablesRead_ = 0; // bad-block tables of the second pass
    int diesRead_ = 0;   // dies of the third pass read to their end
    std::optional<DiePosition> lastDieRead_;
    // The files and report lines of a die; held_ points at those of the die being read.
    struct DieOutput {
        std::vector<std::pair<std::filesystem::path, std::string>> files;
        DriveReportTexts rows;
    };
    DieOutput* held_ = nullptr;
    RetrievalTestPoints points_;
};

} // namespace retrieval_flow
