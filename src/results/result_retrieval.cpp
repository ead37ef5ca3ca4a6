/*
 * Reads a drive's sorting results and fills the model, the view and the result folder. Run drives
 * a fixed order: Start takes geometry and result-block addresses from the global settings, then
 * FirstPass, MakeFolder, SecondPass, and a third pass run once per die, then End. Stop and Fail
 * are the exits for a stop or a failure. Every file goes through Write, which either keeps it in
 * held_ or writes it to disk, counting failures for ReportFailedWrites. Test points are copied
 * under a mutex when a Retrieval is built, so a retrieval already running keeps the points it
 * started with.
 */
#include "results/retrieval_flow.h"

#include "platform/clock.h"
#include "platform/stop.h"
#include "records/ap_flash.h"
#include "records/ap_rdt_param.h"
#include "results/result_file_writer.h"
#include "zavuv/gdp_program.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Shared between SetRetrievalTestPoints and the Retrieval constructor, which both lock the mutex;
// each retrieval works on its own copy afterwards.
std::mutex testPointsMutex;
RetrievalTestPoints testPoints;

} // namespace

void SetRetrievalTestPoints(RetrievalTestPoints points) {
    std::lock_guard lock(testPointsMutex);
    testPoints = std::move(points);
}

namespace retrieval_flow {

Retrieval::Retrieval(const RetrievalRequest& rq, SortingResultModel& m, RetrievalView& v) : rq_(rq), m_(m), v_(v) {
    std::lock_guard lock(testPointsMutex);
    points_ = testPoints;
}

std::string Hex4(uint32_t v) {
    return StrPrintf("0x%04x", v);
}

// Returns exactly `columns` cells, filling a block number only for a plane that exists and whose
// mask bit is set. For example, unit 0x10, mask 0b11, 2 planes and 4 columns gives {"0x0020",
// "0x0021", "", ""}.
std::vector<std::string> BlockColumns(uint16_t unit, uint8_t mask, int planes, int columns) {
    std::vector<std::string> cells;
    for (int p = 0; p < columns; ++p)
        cells.push_back(
            p < planes && (mask >> p & 1)
                ? Hex4(static_cast<uint32_t>(unit) * static_cast<uint32_t>(planes) + static_cast<uint32_t>(p))
                : "");
    return cells;
}

// Returns 1 only when every pass and End complete; Stop and Fail both return 0. Once the folder
// exists, a failed second pass goes to Stop rather than Fail, so the folder gets a stop marker. A
// third-pass stop passes the index of the die it stopped at.
uint8_t Retrieval::Run() {
    Start();
    if (!FirstPass())
        return Stopped() ? Stop(std::nullopt) : Fail();
    if (Stopped())
        return Stop(std::nullopt);
    if (!MakeFolder())
        return Fail();
    if (!SecondPass() || Stopped())
        return Stop(std::nullopt);
    PrepareThirdPass();
    for (std::size_t i = 0; i < dies_.size(); ++i)
        if (Stopped() || !ThirdPassDie(i))
            return Stop(i);
    End();
    return 1;
}

// When held_ is set, the file's bytes are kept in memory instead of being written. A zero return
// from SortingResultWriteFile counts as a failed write and is logged.
void Retrieval::Write(const fs::path& path, const void* data, std::size_t length) {
    if (held_ != nullptr) {
        held_->files.emplace_back(path, std::string(static_cast<const char*>(data), length));
        return;
    }
    if (SortingResultWriteFile(path, data, length) != 0)
        return;
    ++failedWrites_;
    LogPrint("######### - Can't write %s\n", path.c_str());
}

// Does nothing when no write failed. The count is always logged but is shown in a message only
// when the retrieval is interactive.
void Retrieval::ReportFailedWrites() {
    if (failedWrites_ == 0)
        return;
    const std::string text =
        StrPrintf("%d result files could not be written in %s", failedWrites_, (tree_.folder / "").c_str());
    LogPrint("######### - %s\n", text.c_str());
    if (Interactive())
        v_.Message(text);
}

// reportsOpen_ makes this run at most once, so Stop and End cannot write the four reports twice.
void Retrieval::CloseReports() {
    if (!reportsOpen_)
        return;
    reportsOpen_ = false;
    for (const auto& [name, text] : reports_.Files(serial_))
        Write(tree_.folder / name, text->data(), text->size());
}

// fs::remove returning false with no error means there was no marker, which is neither logged nor
// counted. A real error counts as a failed write.
void Retrieval::RemoveStoppedMarker() {
    const fs::path marker = tree_.folder / kRetrievalStoppedName;
    std::error_code ec;
    if (fs::remove(marker, ec)) {
        LogPrint("Removed %s: this retrieval ended whole\n", marker.c_str());
    } else if (ec) {
        ++failedWrites_;
        LogPrint("######### - Can't remove %s (%s)\n", marker.c_str(), ec.message().c_str());
    }
}

// Returns the name of every die with an unread verdict, but labels only the dies that fall inside
// the tile grid.
std::vector<std::string> Retrieval::MarkUnreadVerdicts() {
    std::vector<std::string> unread;
    for (const DiePosition& die : dies_) {
        if (!VerdictUnread(m_, SlotOf(die, m_.Mode(), m_.ucMaxTagBK)))
            continue;
        unread.push_back(DieName(die));
        if (die.ucUICH < kTileChannels && die.ucUIBK < kTileBanks)
            v_.SetTileLabel(die.ucUICH, die.ucUIBK, TileLabel::Msg, kVerdictNotReadText, true);
    }
    return unread;
}

// Only DriveLost or WindowClosed are set here. reportsWritten is captured before CloseReports
// clears reportsOpen_, because the note is written and cleared only when the reports are about to
// be written. Before the folder exists nothing is written; the drive is still painted red if it
// was lost.
uint8_t Retrieval::Stop(std::optional<std::size_t> stoppedAt) {
    StoppedRetrieval r;
    const bool lost = watch_.Lost();
    r.cause = lost ? RetrievalStopCause::DriveLost : RetrievalStopCause::WindowClosed;
    NoteLostDrive(r, watch_);
    r.folderMade = !tree_.folder.empty();
    r.inDiePages = stoppedAt.has_value();
    r.tablesRead = tablesRead_;
    if (lastDieRead_)
        r.lastDie = DieName(*lastDieRead_);
    // An index past the end of the die list leaves stoppedAt as "none".
    if (stoppedAt && *stoppedAt < dies_.size())
        r.stoppedAt = DieName(dies_[*stoppedAt]);
    r.diesRead = diesRead_;
    r.dies = static_cast<int>(dies_.size());
    const bool reportsWritten = reportsOpen_;
    LogPrint("######### - Result retrieval of Port(%d) stopped during the %s (%s); last die read: %s, stopped at: %s\n",
             rq_.port + 1,
             tree_.folder.empty() ? "first pass"
             : r.inDiePages       ? "die pages"
                                  : "bad-block tables",
             lost ? (std::string("the drive ") + DriveLostWord(watch_.state)).c_str() : "the window was closed",
             r.lastDie.c_str(), r.stoppedAt.c_str());
    if (r.folderMade) {
        // The marker and the note go before the reports, an earlier note goes after them (as
        // in End). The reports hold the dies read whole before the stop; those that ended
        // early on their own are named beside them.
        const std::string text = RetrievalStoppedText(r);
        Write(tree_.folder / kRetrievalStoppedName, text.data(), text.size());
        if (reportsWritten && !NoteDiesNotRead(tree_.folder, diesNotRead_))
            ++failedWrites_;
        CloseReports();
        if (reportsWritten && !ClearDiesNotRead(tree_.folder, diesNotRead_))
            ++failedWrites_;
        ReportFailedWrites();
    }
    if (lost) {
        // What the dies read before the drop or the reset showed is no verdict of the drive.
        Drive(ShapeColour::Red);
        if (Interactive())
            v_.Message(DriveStoppedMessage(r, rq_.port));
    }
    MarkUnreadVerdicts();
    v_.Finished(false);
    return 0;
}

// The log gets the line as given, while the memo gets it with trailing CR and LF removed.
void Retrieval::Trace(const std::string& line) {
    LogPrint("%s", line.c_str());
    std::string shown = line;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
        shown.pop_back();
    v_.AddMemoLine(ResultMemo::RRT_Memo, shown);
}

void Retrieval::Drive(ShapeColour c) {
    drive_ = c;
    v_.SetDriveShapes(c);
}

// A logical page inside the map is translated through wPageMap; any other value is shown as given.
// The message keeps the format's text before "Block:" and rebuilds the block and page part itself,
// with two spaces before "Page:" and a space after it only when the format has one there.
void Retrieval::ReadFailMessage(const char* format, uint16_t block, uint16_t logical, const char* log) {
    const uint16_t page = logical < kPageMapEntries ? wPageMap[logical] : logical;
    const std::string_view f(format);
    const std::size_t cut = f.find("Block:");
    const bool spaced = f.find("Page: %u") != std::string_view::npos;
    if (ReadBoxes())
        v_.Message(std::string(f.substr(0, cut)) + (spaced ? StrPrintf("Block:%u  Page: %u", block, page)
                                                           : StrPrintf("Block:%u  Page:%u", block, page)));
    LogPrint("%s", log);
}

// Only Ok, StatusFail and StatusCommandFail are logged; any other outcome writes nothing here.
void Retrieval::LogOutcome(const ResultSlot& s, uint16_t logical, PageReadOutcome r, const char* constant) {
    const uint16_t page = logical < kPageMapEntries ? wPageMap[logical] : logical;
    if (r == PageReadOutcome::Ok)
        LogPrint("Read C:%d B:%d Page:%d Success\n", s.ch, s.bank, page);
    else if (r == PageReadOutcome::StatusFail)
        LogPrint("Read C:%d B:%d Page:%d Status Fail(%s\n", s.ch, s.bank, page, constant);
    else if (r == PageReadOutcome::StatusCommandFail)
        LogPrint("Read C:%d B:%d Page:%d Sts Command Fail(%s\n", s.ch, s.bank, page, constant);
}

// Writes nothing when there is no raw-data folder. A fixed size of 0 from RawDumpBytes writes all
// bytes; any other size caps the dump at that many bytes.
void Retrieval::Dump(RawDump kind, uint8_t ch, uint8_t bk, uint8_t lun, int page, std::span<const uint8_t> bytes) {
    if (tree_.rawData.empty())
        return;
    const std::size_t fixed = RawDumpBytes(kind, pageBytes_);
    const std::size_t n = fixed != 0 ? std::min(fixed, bytes.size()) : bytes.size();
    Write(tree_.rawData / RawDumpName(kind, ch, bk, lun, page), bytes.data(), n);
}

// The buffer is zeroed and lastRead_ is set to ReadCommandFail first, so a read skipped because
// the drive is already lost leaves zeros and a failure outcome.
PageReadOutcome Retrieval::Read(const ResultSlot& s, uint16_t block, uint16_t logical) {
    std::fill(buffer_.begin(), buffer_.end(), 0);
    lastRead_ = PageReadOutcome::ReadCommandFail;
    if (watch_.Lost())
        return PageReadOutcome::ReadCommandFail;
    const PageReadOutcome r = ReadResultPage(rq_.port, s.ch, s.bank, block, logical, buffer_);
    lastRead_ = r;
    watch_.AfterRead(s.ch, s.bank, block, logical, r, Slot(s));
    return r;
}

bool Retrieval::Lost(const ResultSlot& s, uint16_t block, uint16_t logical, PageReadOutcome r) {
    return watch_.AfterRead(s.ch, s.bank, block, logical, r);
}

// Clamping diePerCe to at least 1 prevents a division by zero. For example, wICBlock 4096, two
// dies, 2 planes and 16 extend blocks give wRDTTotalBlock 2064 and 1024 units. m_bMaxPlane takes
// the raw, unclamped plane count.
void Retrieval::Start() {
    LogPrint("Show SortingResult \n");
    m_.Reset();
    const int diePerCe = std::max<int>(AP_FlashSet.ucDiePerCE, 1);
    planes_ = std::clamp<int>(AP_FlashSet.ucPlanes, 1, 4);
    m_.wRDTTotalBlock = AP_Flash.wICBlock / diePerCe + AP_Flash.wExtendBlock;
    const int units = AP_Flash.wICBlock / diePerCe / planes_;
    LogPrint("AP_Flash.wICBlock = %d   bDie = %d  wRDTTotalBlock = %d  TotalBLKunit = %d   m_bMaxPlane = %d  \n",
             AP_Flash.wICBlock, diePerCe, static_cast<int>(m_.wRDTTotalBlock), units, planes_);
    // strnlen reads at most four bytes of FlashUniName, so a name with no terminator is still cut
    // safely at four characters.
    Trace(StrPrintf("[%s]BlockNum(%d)/Die(%d)/TotalBlock(%d)TotalBLKunit(%d)/Plane(%d)\n",
                    std::string(Ini().FlashUniName, strnlen(Ini().FlashUniName, 4)).c_str(), AP_Flash.wICBlock,
                    diePerCe, static_cast<int>(m_.wRDTTotalBlock), units, planes_));
    m_.ucTotalCH = AP_FlashSet.ucChannel;
    m_.ucTotalBK = AP_FlashSet.ucBank;
    m_.m_bMaxPlane = AP_FlashSet.ucPlanes;
    m_.ucDiePerCE = static_cast<uint8_t>(diePerCe);
    const ResultMode mode = RunningMode(rq_.port);
    m_.bIsRDTMode = mode == ResultMode::Rdt ? 1 : 0;
    m_.bIsGDPMode = mode == ResultMode::Gdp ? 1 : 0;
    // A fresh watch for each retrieval, so a lost state from an earlier run does not carry over.
    watch_ = {rq_.port, mode};
    for (int c = 0; c < kResultChannels; ++c)
        for (int b = 0; b < kResultDieSlots; ++b)
            m_.CurRsltBlk[c][b] = AP_RDT_Param.wRsltBlk[rq_.port][c][b];
    for (int b = 0; b < kResultDieSlots; ++b)
        Trace(StrPrintf(" wRsltBlk[CH 0 1 2 3][%d]=%X,  %X,  %X,  %X \n", b, m_.CurRsltBlk[0][b], m_.CurRsltBlk[1][b],
                        m_.CurRsltBlk[2][b], m_.CurRsltBlk[3][b]));
    platform::SleepMs(150);
    v_.SetText(ResultField::ResultFilter_LE, AP_RDT_Param.ResultFilter != 0 ? "By Tool" : "By RDT");
    pageBytes_ = ResultPageBytes();
    // The buffer holds one page for each result channel.
    buffer_.assign(kResultChannels * pageBytes_, 0);
    dies_ = EnumerateDies(Ini().b_die_2_cech_GDP, m_.ucTotalCH, m_.ucTotalBK, diePerCe);
    // The highest UI bank of the whole map, so every die takes the same slot in every pass.
    m_.ucMaxTagBK = m_.Mode() == ResultMode::Rdt ? MaxUiBank(dies_) : 0;
    if (m_.Mode() == ResultMode::Rdt && HasSlotCollision(dies_, ResultMode::Rdt, m_.ucMaxTagBK))
        LogPrint("dies of LUN 2-3 share the result slot of LUN 1\n");
    // The initializer order follows ReportGeometry's fields: channels, ces, diePerCe, planes,
    // totalBlocks, extendBlocks, flashKind.
    geometry_ = {m_.ucTotalCH,          m_.ucTotalBK,          diePerCe, planes_, m_.wRDTTotalBlock,
                 AP_Flash.wExtendBlock, AP_FlashSet.ucCellType};
}

void Retrieval::End() {
    // LUN indexes 0-7 are summed into index 8, which holds each tile's total over all its LUNs;
    // that total is what the BB_infoView rows show.
    const int luns = std::clamp<int>(m_.ucDiePerCE, 1, 8);
    for (int c = 0; c < kTileChannels; ++c)
        for (int b = 0; b < kTileBanks; ++b) {
            uint32_t all = 0, factory = 0;
            for (int l = 0; l < luns; ++l) {
                all += m_.AllBBCount[l][c][b];
                factory += m_.FactoryBBCount[l][c][b];
            }
            m_.AllBBCount[8][c][b] = all;
            m_.FactoryBBCount[8][c][b] = factory;
        }
    if (m_.g_bSortByDrive != 0 && m_.ucMarkMaxBBDie != 0)
        if (const auto worst = WorstTile(m_))
            v_.SetTileShape(worst->first, worst->second, ShapeColour::Red);
    for (int c = 0; c < kTileChannels; ++c) {
        std::vector<std::string> cells = {StrPrintf("CH%d", c)};
        for (int b = 0; b < kTileBanks; ++b)
            cells.push_back(std::to_string(m_.AllBBCount[8][c][b]));
        v_.AddListRow(ResultList::BB_infoView, cells);
    }
    // A die whose result block is there but whose verdict was not read is no pass: the drive
    // is not green, and the window names the die.
    if (const auto unread = MarkUnreadVerdicts(); !unread.empty()) {
        for (const auto& name : unread)
            LogPrint("######### - %s: its result block is there but its verdict was not read\n", name.c_str());
        v_.SetText(ResultField::RDT_Result_View,
                   unread.size() == 1
                       ? "Verdict not read: " + unread.front()
                       : StrPrintf("Verdicts not read: %s and %zu more", unread.front().c_str(), unread.size() - 1));
        Drive(ShapeColour::Red);
    }
    LogPrint("##### Free memory \n");
    platform::SleepMs(1000);
    // The note that dies are missing from the reports is in the folder before them; an earlier
    // retrieval's marker or note goes only once these reports replaced its own: a kill at any
    // write leaves no folder whose reports read whole when they are not.
    if (!NoteDiesNotRead(tree_.folder, diesNotRead_))
        ++failedWrites_;
    // Runs after the note and before the marker is removed and the note cleared, in the order the
    // comment above requires.
    CloseReports();
    RemoveStoppedMarker();
    if (!ClearDiesNotRead(tree_.folder, diesNotRead_))
        ++failedWrites_;
    LogPrint("Free rBuffer\n");
    ReportFailedWrites();
    // The board is painted from the model for LUN 1 whatever it showed before.
    m_.g_CurrentDie = 0xFF;
    v_.Finished(true);
}

// Used only before the folder exists, so it writes no file; it just marks unread verdicts and ends
// the view unfinished.
uint8_t Retrieval::Fail() {
    MarkUnreadVerdicts();
    v_.Finished(false);
    return 0;
}

} // namespace retrieval_flow

// Builds one Retrieval for each call; its test points and watch live only as long as this call.
uint8_t ShowSortingResult(const RetrievalRequest& request, SortingResultModel& model, RetrievalView& view) {
    retrieval_flow::Retrieval r(request, model, view);
    return r.Run();
}

// The request is copied into the task, but the model and view are captured by reference, so they
// must outlive the worker's run. The worker waits for the port's device lock, and the task ignores
// its bool argument.
void RetrievalWorker::Start(const RetrievalRequest& request, platform::PortDeviceMutex& deviceLock,
                            SortingResultModel& model, RetrievalView& view) {
    worker_.Start(request.port, deviceLock, PortWorker::LockWait::Wait,
                  [request, &model, &view](bool) { ShowSortingResult(request, model, view); });
}
