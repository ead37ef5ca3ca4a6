#include "results/save_all_sort_result.h"

#include "platform/operator_message.h"
#include "platform/stop.h"
#include "platform/whole_file.h"
#include "records/ap_flash.h"
#include "records/ap_inistate.h"
#include "records/ap_rdt_param.h"
#include "records/run_state.h"
#include "results/die_slots.h"
#include "results/result_file_writer.h"
#include "results/result_folder.h"
#include "results/result_names.h"
#include "results/result_page_read.h"
#include "results/result_reports.h"
#include "results/save_all_reports.h"
#include "results/sort_thresholds.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"
#include "zavuv/usb_topology_record.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMarkDumpBytes = 5208;

class SaveAll {
public:
    explicit SaveAll(const SaveAllRequest& rq) : rq_(rq) {}

    SaveAllOutcome Run() {
        LogPrint("[Save all Result]%sPort(%d)\n", std::string(160, '=').c_str(), rq_.port + 1);
        if (rq_.blocks == nullptr || rq_.port >= kPortDevInfoCount || gPortDevInfo[rq_.port].nPortChipConnect == 0)
            return out_;
        Setup();
        if (!rq_.buttonForm) {
            SerialPass();
            if (Stopped())
                return Stop(std::nullopt);
            if (!MakeFolder()) {
                out_.folderFailed = true;
                out_.message = folderWhy_;
                return out_;
            }
        }
        for (std::size_t i = 0; i < dies_.size(); ++i) {
            // The port's stop ends the save-all between dies; the die it cut short, or the one
            // the drive was lost in, writes nothing, so the folder ends with whole dies.
            if (Stopped())
                return Stop(i);
            cut_ = false;
            verdictRead_ = false;
            why_.clear();
            DoDie(dies_[i]);
            if (CutShort())
                return Stop(i);
            if (!verdictRead_ && BlockOf(dies_[i]) != 0) {
                LogPrint("######### - %s: its result block is there but its verdict was not read\n",
                         DieName(dies_[i]).c_str());
                out_.unreadDies.push_back({DieName(dies_[i]), why_.empty() ? "its verdict was not read" : why_});
            }
            Flush();
        }
        LogPrint("12345\n");
        if (!folderMade_) {
            out_.message = DiesNotReadMessage(rq_.port, out_.unreadDies, {}, false);
            if (!folderWhy_.empty()) { // the button's form tried and could not make it
                out_.folderFailed = true;
                AddToMessage(folderWhy_);
            }
            return out_;
        }
        // What says the reports are not the drive's whole verdict is in the folder before
        // them, and an earlier save-all's is taken away only after them: a kill at any write
        // leaves no folder whose reports read whole when they are not.
        if (rq_.scanFailed)
            MarkScanFailed();
        const bool kept = NoteDiesNotRead(tree_.folder, out_.unreadDies);
        WriteReports();
        if (rq_.allBBCodes)
            WriteReport("Sorting_AllBB.ms1", codes_ + StrPrintf("\nCOUNT=%d\n", codeCount_));
        if (!rq_.scanFailed)
            RemoveStoppedMarker();
        if (!ClearDiesNotRead(tree_.folder, out_.unreadDies))
            NoteFailedWrite(tree_.folder / kDiesNotReadName);
        out_.folderWritten = true;
        AddToMessage(DiesNotReadMessage(rq_.port, out_.unreadDies, tree_.folder, true, kept));
        EndFailedWrites(kept);
        return out_;
    }

private:
    void Setup() {
        const AP_INIState_T& ini = RunINIState();
        g_.channels = std::clamp<int>(AP_FlashSet.ucChannel, 0, kResultChannels);
        g_.banks = AP_FlashSet.ucBank;
        g_.diePerCe = std::max<int>(AP_FlashSet.ucDiePerCE, 1);
        g_.planes = std::clamp<int>(AP_FlashSet.ucPlanes, 1, 4);
        g_.icBlock = AP_Flash.wICBlock;
        g_.flashKind = AP_FlashSet.ucCellType;
        dieBlocks_ = g_.icBlock / static_cast<uint32_t>(g_.diePerCe);
        pageBytes_ = ResultPageBytes();
        buffer_.assign(kResultChannels * pageBytes_, 0);
        bitmapBytes_ = FactoryBitmapSize(
            std::string(ini.FlashUniName, strnlen(ini.FlashUniName, sizeof ini.FlashUniName)), g_.flashKind);
        dies_ = EnumerateDies(ini.b_die_2_cech_GDP, g_.channels, g_.banks, g_.diePerCe);
        dumpRaw_ = AP_RDT_Param.DumpRAWFile != 0;
        watch_ = {rq_.port, RunningMode(rq_.port)};
    }

    // The port's stop (STOP, the watchdog, the program's close) was raised, or the drive was
    // found lost: nothing more is sent.
    bool Stopped() const { return watch_.Lost() || platform::ThreadStopRequested(); }
    // The die being read was cut short: a read of it went unanswered for the stop, or the drive
    // was lost.
    bool CutShort() const { return cut_ || watch_.Lost(); }

    // The end of a save-all whose drive stopped answering or reset, or whose run was stopped:
    // the reports with the rows of the dies before the one it was reading (stoppedAt; none
    // before the folder), the marker, and the one message that says so.
    SaveAllOutcome Stop(std::optional<std::size_t> stoppedAt) {
        StoppedRetrieval r;
        const bool lost = watch_.Lost();
        r.cause = lost ? RetrievalStopCause::DriveLost : RetrievalStopCause::RunStopped;
        NoteLostDrive(r, watch_);
        r.saveAll = true;
        r.folderMade = folderMade_;
        r.inDiePages = true;
        r.dies = static_cast<int>(dies_.size());
        if (stoppedAt) {
            r.diesRead = static_cast<int>(*stoppedAt);
            r.stoppedAt = DieName(dies_[*stoppedAt]);
            if (*stoppedAt > 0)
                r.lastDie = DieName(dies_[*stoppedAt - 1]);
        }
        out_.drive = watch_.state;
        out_.runStopped = !lost;
        out_.message = DriveStoppedMessage(r, rq_.port);
        LogPrint("######### - Save all of Port(%d) stopped: %s\n", rq_.port + 1, out_.message.c_str());
        if (!folderMade_)
            return out_;
        // The marker and the note first, then the reports (see Run). The dies before the stop
        // whose verdict was not read are named as a whole save-all names them.
        WriteReport(kRetrievalStoppedName, RetrievalStoppedText(r));
        const bool kept = NoteDiesNotRead(tree_.folder, out_.unreadDies);
        WriteReports();
        if (rq_.allBBCodes)
            WriteReport("Sorting_AllBB.ms1", codes_ + StrPrintf("\nCOUNT=%d\n", codeCount_));
        out_.folderWritten = true;
        AddToMessage(DiesNotReadMessage(rq_.port, out_.unreadDies, tree_.folder, true, kept));
        EndFailedWrites(kept);
        return out_;
    }

    // A save-all whose result-block scan failed cannot tell where the dies' results lie: its
    // folder is marked as a stopped one's is, and its message says so.
    void MarkScanFailed() {
        StoppedRetrieval r;
        r.cause = RetrievalStopCause::ScanFailed;
        r.saveAll = true;
        r.dies = static_cast<int>(dies_.size());
        WriteReport(kRetrievalStoppedName, RetrievalStoppedText(r));
        AddToMessage(DriveStoppedMessage(r, rq_.port));
        LogPrint("######### - Save all of Port(%d): %s\n", rq_.port + 1, out_.message.c_str());
    }
    // The port's one message: its sentences joined.
    void AddToMessage(const std::string& text) {
        if (!text.empty())
            out_.message += (out_.message.empty() ? "" : " ") + text;
    }

    // A whole save-all takes away the marker a stopped one left in the same folder.
    void RemoveStoppedMarker() {
        std::error_code ec;
        if (fs::remove(tree_.folder / kRetrievalStoppedName, ec))
            LogPrint("Removed %s: this save all ended whole\n", kRetrievalStoppedName);
        else if (ec)
            NoteFailedWrite(tree_.folder / kRetrievalStoppedName);
    }

    // A file of the folder that could not be written (or an old one taken away).
    void NoteFailedWrite(const fs::path& path) {
        if (failedWrites_++ == 0)
            firstFailedWrite_ = path;
    }
    // The folder's files that could not be written make the folder no verdict; the message
    // names how many and the first. A note that could not be written is told by its own
    // sentence already.
    void EndFailedWrites(bool noteKept) {
        if (!noteKept)
            out_.folderFailed = true;
        if (failedWrites_ == 0)
            return;
        out_.folderFailed = true;
        const std::string text = StrPrintf(
            "The save-all of Port %d could not write %d of its result files in %s (first: %s).", rq_.port + 1,
            failedWrites_, (tree_.folder / "").c_str(), firstFailedWrite_.lexically_relative(tree_.folder).c_str());
        LogPrint("######### - %s\n", text.c_str());
        AddToMessage(text);
    }

    bool Lost(const DiePosition& d, uint16_t block, uint16_t logical, PageReadOutcome r) {
        return watch_.AfterRead(d.c, d.d, block, logical, r);
    }
    // A read the port's stop left unanswered cuts the die short.
    void NoteStop(PageReadOutcome r) {
        if (r != PageReadOutcome::Ok && platform::ThreadStopRequested())
            cut_ = true;
    }
    std::size_t Run(const DiePosition& d, uint16_t block, uint16_t first, uint16_t count,
                    std::vector<PageReadOutcome>& outcomes) {
        if (Stopped()) {
            cut_ = true;
            return 0;
        }
        return ReadResultRun(rq_.port, d.c, d.d, block, first, count, area_, &outcomes,
                             [&](uint16_t k, PageReadOutcome r) {
                                 NoteStop(r);
                                 return !Lost(d, block, static_cast<uint16_t>(first + k), r) && !cut_;
                             });
    }

    uint16_t BlockOf(const DiePosition& d) const { return SlotBlock(*rq_.blocks, SlotOf(d, ResultMode::Gdp, 0)); }
    PageReadOutcome Read(const DiePosition& d, uint16_t block, uint16_t logical) {
        std::fill(buffer_.begin(), buffer_.end(), 0);
        if (Stopped()) {
            cut_ = true;
            return PageReadOutcome::ReadCommandFail;
        }
        const PageReadOutcome r = ReadResultPage(rq_.port, d.c, d.d, block, logical, buffer_);
        NoteStop(r);
        watch_.AfterRead(d.c, d.d, block, logical, r, Slot(d));
        return r;
    }
    std::span<const uint8_t> Slot(const DiePosition& d) const { return PageSlot(buffer_, d.c, pageBytes_); }
    // A read that failed logs its message; a zero status ends the die silently.
    bool Good(PageReadOutcome r, const char* constant) {
        if (r == PageReadOutcome::ReadCommandFail || r == PageReadOutcome::StatusCommandFail)
            LogPrint("Read command fail (%s)\n", constant);
        return r == PageReadOutcome::Ok;
    }
    // One page of the die; a page that did not come says why the die ends.
    bool Page(const DiePosition& d, uint16_t block, uint16_t logical, const char* constant, const char* name) {
        const PageReadOutcome r = Read(d, block, logical);
        if (!Good(r, constant)) {
            why_ = PageNotReadWhy(name, r, block, logical);
            return false;
        }
        return true;
    }
    void Dump(SaveAllDump kind, const DiePosition& d, std::span<const uint8_t> bytes, int page = 0) {
        if (!dumpRaw_)
            return;
        const std::string name = SaveAllDumpName("", kind, d.c, d.d, page);
        die_.dumps.emplace_back(tree_.rawData / name, std::string(bytes.begin(), bytes.end()));
    }
    void WriteReport(const std::string& name, const std::string& text) {
        if (!platform::WriteFileWhole(tree_.folder / name, text)) {
            LogPrint("write %s Fail !!\n", name.c_str());
            NoteFailedWrite(tree_.folder / name);
        }
    }
    // A die's files and report rows are held until the die ends; Flush writes them.
    void WriteFile(const fs::path& path, const std::string& text) { die_.files.emplace_back(path, text); }
    void Flush() {
        for (const auto& [path, text] : die_.files)
            if (!platform::WriteFileWhole(path, text)) {
                LogPrint("write %s Fail !!\n", path.filename().c_str());
                NoteFailedWrite(path);
            }
        for (const auto& [path, bytes] : die_.dumps)
            if (SortingResultWriteFile(path, bytes.data(), bytes.size()) != 1)
                NoteFailedWrite(path);
        reports_ += die_.rows;
        codes_ += die_.codes;
        codeCount_ += die_.codeCount;
        die_ = {};
    }

    // The serial the last present die leaves: its whole-info serial, or the old serial when it
    // has no result block.
    void SerialPass() {
        for (const auto& d : dies_) {
            const uint16_t block = BlockOf(d);
            if (block == 0) {
                serial_ = std::string(rq_.oldSN.substr(0, 20));
                continue;
            }
            if (Stopped())
                return;
            if (!Good(Read(d, block, SORTING_WHOLE_INFO_PAGE_NO), "SORTING_WHOLE_INFO_PAGE_NO")) {
                if (Stopped())
                    return;
                continue;
            }
            if (const auto whole = DecodeWholeInfo(Slot(d)))
                serial_ = whole->serial;
        }
    }

    bool MakeFolder() {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        ResultFolderOptions o;
        o.dumpRaw = true; // Raw_Data exists whether or not dumps are written
        tree_ = CreateResultTree(rq_.programDir, local, rq_.port, serial_, o);
        if (tree_.failure == 2) {
            platform::OperatorMessage m;
            m.port = rq_.port;
            m.text = "Path length too long!";
            platform::AskOperator(m);
        }
        if (tree_.failure >= 0)
            folderWhy_ = FolderNotMadeText();
        if (tree_.failure >= 0 && tree_.failure <= 2)
            return false;
        out_.folder = tree_.folder;
        reports_ = {SaveAllTotalResultHeader(g_), SaveAllRdtBadHeader(), SaveAllTotalBadInfoHeader(),
                    SaveAllTproTimeHeader()};
        if (tree_.failure >= 0) { // a sub-folder: the reports keep their headers
            WriteReports();
            return false;
        }
        folderMade_ = true;
        return true;
    }

    // Why the folder could not be made, and where.
    std::string FolderNotMadeText() const {
        const std::string where = (tree_.failedPath / "").string();
        const std::string what =
            tree_.failure == 2 ? StrPrintf("its path %s is longer than %zu characters", where.c_str(), kResultPathMax)
                               : "the folder " + where + " could not be made";
        return StrPrintf("The save-all of Port %d could not write its result folder: %s; the drive's results were "
                         "not kept.",
                         rq_.port + 1, what.c_str());
    }

    void WriteReports() {
        for (const auto& [name, text] : reports_.Files(serial_))
            WriteReport(name, *text);
    }

    void DoDie(const DiePosition& d) {
        const uint16_t block = BlockOf(d);
        LogPrint("1=======================Ch%d   bBank %d  \n", d.c, d.d);
        LogPrint("2=======================b_die_2_cech_GDP[%d] = %02x\n", d.d * 4 + d.c, d.mapByte);
        LogPrint("3=======================RsltBlk[%d][%d]=%x \n", d.c, d.d, block);
        LogPrint("4=======================UICH %d  UIBK %d\t UIDie %d ", d.ucUICH, d.ucUIBK, d.ucUIDie);
        const SaveAllDie ui{d.ucUICH, d.ucUIBK, d.ucUIDie};
        const ReportDie rd{d.ucUICH, d.ucUIBK, d.ucUIDie, d.c, d.d};
        const std::string allBB = AllBBName(rd);
        // The serial in these names is the one the folder step took (the button's form learns
        // it at the first good whole-info page, inside this die).
        const auto factoryName = [&] { return FactoryListName(serial_, rd); };
        const auto logName = [&] { return SortingLogName(serial_, d.ucUIBK, d.ucUIDie, d.ucUICH); };
        const std::string allBBHeader = SaveAllBadUnitList(g_, ui, {}, false);
        const bool button = rq_.buttonForm;
        if (block == 0 && button)
            return;
        if (block == 0) {
            WriteFile(tree_.allBadBlock / allBB, allBBHeader);
            WriteFile(tree_.factoryNg / factoryName(), SaveAllBadUnitList(g_, ui, {}, true));
            WriteFile(tree_.sortingLogNg / logName(), "");
            return;
        }
        // The button's form writes the list only for a walked table.
        const auto headerOnly = [&] {
            if (!button)
                WriteFile(tree_.allBadBlock / allBB, allBBHeader);
        };
        // Whole-info page.
        if (!Page(d, block, SORTING_WHOLE_INFO_PAGE_NO, "SORTING_WHOLE_INFO_PAGE_NO", "whole-info page"))
            return headerOnly();
        const auto whole = DecodeWholeInfo(Slot(d));
        if (!whole) {
            why_ = PageNotReadWhy("whole-info page", PageReadOutcome::Ok, block, SORTING_WHOLE_INFO_PAGE_NO);
            return headerOnly();
        }
        if (button && !folderMade_) {
            serial_ = whole->serial;
            if (!MakeFolder()) {
                why_ = "its result folder could not be made when its pages were read";
                return;
            }
        }
        Dump(SaveAllDump::WholeInfo, d, Slot(d));
        // Bad-block table.
        if (!Page(d, block, SORTING_BBTABLE_PAGE_NO, "SORTING_BBTABLE_PAGE_NO", "bad-block table page"))
            return headerOnly();
        const auto bbPage = Slot(d);
        if (!HasBBSignature(bbPage)) {
            why_ = PageWithoutMarkWhy("bad-block table page", "BB", block, SORTING_BBTABLE_PAGE_NO);
            watch_.WithoutMark(d.c, d.d, block, SORTING_BBTABLE_PAGE_NO);
            return headerOnly();
        }
        Dump(SaveAllDump::AllBadBlock, d, bbPage);
        const BBTableWalk walk = WalkBBTable(bbPage, dieBlocks_);
        LogPrint("[QH] [UI: CH:%d Bk:%d Lun:%d ],Get BB table Block =0x%04X Page: %u  BBNum = 0x%04X(16)BBNum = "
                 "%d(10) \n",
                 d.ucUICH, d.ucUIBK, d.ucUIDie, block, wPageMap[SORTING_BBTABLE_PAGE_NO], walk.bbNum, walk.bbNum);
        if (walk.overflow) {
            LogPrint("====== > BB num overflow break\n");
            why_ = StrPrintf("its bad-block table (block %u page %u) counts %u entries, more than the die's %u blocks",
                             block, wPageMap[SORTING_BBTABLE_PAGE_NO], walk.bbNum, dieBlocks_);
            return headerOnly();
        }
        WriteFile(tree_.allBadBlock / allBB, SaveAllBadUnitList(g_, ui, walk.entries, false));
        if (rq_.allBBCodes)
            for (const auto& e : walk.entries) {
                die_.codes += StrPrintf("%08X\n", SaveAllBBCode(d.c, d.d, e.unit, e.mask, g_.planes));
                ++die_.codeCount;
            }
        // Mark page.
        if (!Page(d, block, SORTING_MARK_PAGE_NO, "SORTING_MARK_PAGE_NO", "mark page"))
            return;
        const auto mark = DecodeMarkPage(Slot(d));
        if (!mark)
            why_ = PageNotReadWhy("mark page", PageReadOutcome::Ok, block, SORTING_MARK_PAGE_NO);
        Dump(SaveAllDump::MarkPage, d, Slot(d).first(std::min(kMarkDumpBytes, Slot(d).size())));
        // The die goes on without "SORT", but on a bridge path a page without it asks whether
        // the drive still is the one that gave the earlier pages.
        if (!mark || (!mark->signature && watch_.WithoutMark(d.c, d.d, block, SORTING_MARK_PAGE_NO)))
            return;
        // Die-info page.
        if (!Page(d, block, SORTING_DIE_INFO_PAGE_NO, "SORTING_DIE_INFO_PAGE_NO", "die-info page"))
            return;
        Dump(SaveAllDump::DieInfo, d, Slot(d).first(std::min(kMarkDumpBytes, Slot(d).size())));
        const auto records = WalkDieInfo(Slot(d));
        LogPrint(
            "=============================================================================== >DieInfoNum = %zu \n ",
            records.size());
        Dump(
            SaveAllDump::ClearDieInfo, d,
            std::span(reinterpret_cast<const uint8_t*>(records.data()), records.size() * sizeof(SortingDieInfoRecord)));
        // A tag outside the list reads as an empty record; neither it nor a record the firmware
        // did not mark valid is a verdict (the result window ends such a die).
        const std::optional<SortingDieInfoRecord> found = DieRecordOf(records, mark->ucTagDie);
        verdictRead_ = found && (found->flags & kDieInfoValid) != 0;
        if (!verdictRead_)
            why_ = StrPrintf("its die-info record of die %d (block %u page %u) is missing or not marked valid",
                             mark->ucTagDie, block, wPageMap[SORTING_DIE_INFO_PAGE_NO]);
        const SortingDieInfoRecord r = found.value_or(SortingDieInfoRecord{});
        LogPrint("SORTING_DIE_INFO========================================= >ucTagDie = %d \n ", mark->ucTagDie);
        LogPrint("SortingDieInfo[%d].TestResult.S.bResult = %d \n ", mark->ucTagDie, r.factoryVerdict);
        SaveAllCounters c;
        if (r.flags & kDieInfoValid)
            c.totalBad = r.BadBlockCount;
        const bool ng = r.factoryVerdict != 0;
        if (ng)
            out_.factoryNg = true;
        // Factory pages.
        const uint16_t factoryPages = mark->RdtPageIndex[FACTORY_BB_PAGE_INDEX];
        LogPrint("[jeb_Sort]Factory BB page count = %d \n", factoryPages);
        std::string factory = SaveAllBadUnitList(g_, ui, {}, true);
        if (factoryPages != 0) {
            std::vector<PageReadOutcome> outcomes;
            const std::size_t got = Run(d, block, SORTING_FACTORY_BB_PAGE_NO, factoryPages, outcomes);
            if (CutShort())
                return;
            DumpRun(d, SaveAllDump::FactoryPage, SaveAllDump::AllFactory, outcomes, got, "06");
            const FactoryWalk fw = WalkFactoryBitmap(area_, got, mark->ucTagCH, mark->ucTagBK, bitmapBytes_, g_.planes);
            factory = SaveAllBadUnitList(g_, ui, fw.units, true);
            c.factoryBad = fw.badPlanes;
        }
        WriteFile((ng ? tree_.factoryNg : tree_.factoryOk) / factoryName(), factory);
        // Thresholds from this drive, for the grading that follows.
        StoreSortThresholds(ThresholdsOf(*whole));
        const uint8_t bResult = mark->ucTagDie < whole->bResult.size() ? whole->bResult[mark->ucTagDie] : 0;
        LogPrint("WWWWWWWWWWWWWWWWWWWWWWWWW\t RdtWholeInfo bResult  %d, %02X", mark->ucTagDie, bResult);
        LogPrint("ucTagDie =%d,usTBBs =%d,usEFBs =%d,usPgFBs =%d,usECCFBs =%d,usFactoryBs =%d  \n ", mark->ucTagDie,
                 r.BadBlockCount, r.EraseFailNum, r.ProgramFailNum, r.EccFailNum, r.FactoryBadNum);
        die_.rows.totalBadInfo += SaveAllTotalBadInfoRow(ui, r);
        die_.rows.tproTime += button ? TproTimeRow(rd, r) : SaveAllTproTimeRow(ui, r);
        // RDT error pages: the records of this die.
        const uint16_t errorPages = mark->RdtPageIndex[RDT_ERROR_PAGE_INDEX];
        LogPrint("GO RDT Bad page\n");
        DieErrors errors;
        if (errorPages != 0) {
            std::vector<PageReadOutcome> outcomes;
            const std::size_t got = Run(d, block, SORTING_ERROR_PAGE_NO, errorPages, outcomes);
            if (CutShort())
                return;
            DumpRun(d, SaveAllDump::RdtPage, SaveAllDump::AllRdt, outcomes, got, "SORTING_ERROR_PAGE_NO");
            const auto raws = WalkErrorRecords(area_, got);
            LogPrint("ErrorRecNum = %zu \n", raws.size());
            errors = DieErrorRecords(raws, mark->ucTagBK, mark->ucTagCH, std::max(g_.banks, 1), g_.planes);
            LogPrint("Free pRDT_error_record\n");
        }
        c.byType = errors.badPlanesByType;
        for (std::size_t i = 0; i < errors.records.size(); ++i)
            die_.rows.rdtBad += SaveAllRdtBadLine(errors.records[i], i < errors.slc.size() && errors.slc[i] != 0);
        SaveAllLogInput in;
        in.g = g_;
        in.die = ui;
        in.whole = &*whole;
        in.record = r;
        in.bResult = bResult;
        in.counters = c;
        in.errors = errors.records;
        in.slc = errors.slc;
        in.buttonForm = button;
        WriteFile((ng ? tree_.sortingLogNg : tree_.sortingLogOk) / logName(), SaveAllSortingLog(in));
        die_.rows.totalResult += SaveAllTotalResultRow(ui, c, bResult);
        // End page: dumped only.
        LogPrint("GO Mark page\n");
        if (Good(Read(d, block, SORTING_END_PAGE_NO), "SORTING_END_PAGE_NO"))
            Dump(SaveAllDump::EccInfo, d, Slot(d).first(std::min(kMarkDumpBytes, Slot(d).size())));
    }

    // Each page of a run that read, then the whole run.
    void DumpRun(const DiePosition& d, SaveAllDump page, SaveAllDump all, const std::vector<PageReadOutcome>& outcomes,
                 std::size_t got, const char* constant) {
        const std::span<const uint8_t> area(area_.data(), std::min(got, area_.size()));
        for (std::size_t k = 0; k < outcomes.size(); ++k) {
            if (outcomes[k] == PageReadOutcome::ReadCommandFail || outcomes[k] == PageReadOutcome::StatusCommandFail)
                LogPrint("Read command fail (%s)\n", constant);
            if (outcomes[k] == PageReadOutcome::Ok && (k + 1) * pageBytes_ <= area.size())
                Dump(page, d, area.subspan(k * pageBytes_, pageBytes_), static_cast<int>(k));
        }
        Dump(all, d, area);
    }

    const SaveAllRequest& rq_;
    SaveAllOutcome out_;
    ResultReadWatch watch_;    // the drive after a refused read
    bool cut_ = false;         // the die being read was cut short by the port's stop
    bool verdictRead_ = false; // the die being read gave its die-info record
    std::string why_;          // what ended the reading of the die before its verdict
    // The die being read: its files, dumps and report rows.
    struct DieOutput {
        std::vector<std::pair<fs::path, std::string>> files, dumps;
        DriveReportTexts rows;
        std::string codes;
        int codeCount = 0;
    } die_;
    SaveAllGeometry g_;
    uint32_t dieBlocks_ = 0;
    std::size_t pageBytes_ = 0, bitmapBytes_ = 0;
    bool dumpRaw_ = false;
    std::vector<uint8_t> buffer_, area_;
    std::vector<DiePosition> dies_;
    std::string serial_;
    ResultTree tree_;
    bool folderMade_ = false;
    std::string folderWhy_; // the folder could not be made: why and where
    int failedWrites_ = 0;
    fs::path firstFailedWrite_;
    DriveReportTexts reports_;
    std::string codes_;
    int codeCount_ = 0;
};

} // namespace

SaveAllOutcome SaveAllSortResult(const SaveAllRequest& request) {
    return SaveAll(request).Run();
}

uint32_t SaveAllBBCode(uint8_t ch, uint8_t d, uint16_t unit, uint8_t mask, int planes) {
    const uint32_t slot = (static_cast<uint32_t>(ch << 6) & 0xC0u) | (d & 0x3Fu);
    const uint32_t kind = 0x40u | (static_cast<uint32_t>(planes * planes - 1 - mask) & 0x0Fu);
    return slot << 24 | kind << 16 | unit;
}
