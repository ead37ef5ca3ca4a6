/*
 * Third pass, one die at a time. ReadDie reads the die's mark page, end page, whole-info page,
 * die-info page, factory run, the ECC page when it is enabled, and its error run, in that order; a
 * page that fails ends the die there. Along the way it fills the model, the view, the die's tile
 * record and the report rows. ThirdPassDie wraps ReadDie so that the die's files and rows wait in
 * a DieOutput reached through held_ and are written only after ReadDie returns. PrepareThirdPass
 * must run first, since it opens the reports with their headers.
 */
#include "results/retrieval_flow.h"

#include "records/ap_flash.h"
#include "records/ap_rdt_param.h"
#include "results/result_file_writer.h"
#include "results/sort_thresholds.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <cstring>

namespace fs = std::filesystem;

namespace retrieval_flow {

namespace {

// The text of the first set verdict bit, in the order the window names a failed die.
const char* FirstFailureText(uint8_t r) {
    // Bits are tried in table order, not bit order, so 0x80 wins over 0x40. A verdict of 0xC0
    // names "Not Finish", and 0x06 names "[P05] BadBlock over spec".
    static constexpr struct {
        uint8_t bit;
        const char* text;
    } kTexts[] = {{0x01, "[P07] ECC fail Occur"},    {0x02, "[P05] BadBlock over spec"},
                  {0x04, "[P22] Program Over Spec"}, {0x08, "[P23] Erase Over Spec"},
                  {0x10, "[P31] TProg time Over"},   {0x20, "[] Data path fail"},
                  {0x80, "[] Not Finish"},           {0x40, "[33] Dram Fail"}};
    for (const auto& t : kTexts)
        if (r & t.bit)
            return t.text;
    // A zero verdict gives an empty text.
    return "";
}

} // namespace

// Must run before the first ThirdPassDie, because each die's rows are appended after the headers
// set here.
void Retrieval::PrepareThirdPass() {
    m_.ClearCounters();
    reports_ = {TotalResultHeader(geometry_), RdtBadHeader(), TotalBadInfoHeader(), TproTimeHeader()};
    reportsOpen_ = true;
    const std::string capacity = CapacitySetting();
    Write(tree_.folder / "CapacitySetting.ms1", capacity.data(), capacity.size());
    v_.ClearMemo(ResultMemo::TestResult_Memo);
    v_.AddMemoLine(ResultMemo::TestResult_Memo, "Result\tCH  BK\tFactory Bad\tTotal Bad");
    LogPrint("Get result Main code \n");
    Trace(">>>>>>>>>>>>>>>>>>>> Get result Main flow <<<<<<<<<<<<<<<<<<<<\n");
}

// A command failure is neither logged nor allowed to change notFound_; the caller handles it. Any
// other outcome is logged and sets notFound_ to whether the page missed, so notFound_ follows the
// latest page that came back.
PageReadOutcome Retrieval::DiePage(const ResultSlot& s, uint16_t block, uint16_t logical, const char* constant) {
    const PageReadOutcome r = Read(s, block, logical);
    if (r != PageReadOutcome::ReadCommandFail) {
        LogOutcome(s, logical, r, constant);
        notFound_ = r != PageReadOutcome::Ok;
    }
    return r;
}

// True only for an Ok page. The failure message is raised only for a command failure; other misses
// are logged by DiePage.
bool Retrieval::DieStep(const ResultSlot& s, uint16_t block, uint16_t logical, const char* constant,
                        const char* message, const char* log) {
    const PageReadOutcome r = DiePage(s, block, logical, constant);
    if (r == PageReadOutcome::ReadCommandFail)
        ReadFailMessage(message, block, logical, log);
    return r == PageReadOutcome::Ok;
}

// Reads count pages from first into collected, with page k at k × pageBytes_. Returns the byte
// count ReadResultRun gives and whether any page came back Ok. Only an Ok page is dumped.
Retrieval::RunRead Retrieval::DieRun(const ResultSlot& s, uint16_t block, uint16_t first, uint16_t count,
                                     std::vector<uint8_t>& collected, const char* message, const char* log,
                                     RawDump pageDump) {
    std::vector<PageReadOutcome> outcomes;
    RunRead run;
    // Each page's outcome goes to Lost, and ReadResultRun is handed the negation of its answer.
    run.bytes = ReadResultRun(
        rq_.port, s.ch, s.bank, block, first, count, collected, &outcomes,
        [&](uint16_t k, PageReadOutcome r) { return !Lost(s, block, static_cast<uint16_t>(first + k), r); });
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
        const auto logical = static_cast<uint16_t>(first + k);
        if (outcomes[k] == PageReadOutcome::ReadCommandFail) {
            ReadFailMessage(message, block, logical, log);
            continue;
        }
        // As in DiePage, every page except a command failure sets notFound_, so the run's last
        // such page decides it.
        notFound_ = outcomes[k] != PageReadOutcome::Ok;
        if (outcomes[k] == PageReadOutcome::Ok) {
            run.anyGood = true;
            Dump(pageDump, s.ch, s.bank, 0, static_cast<int>(k),
                 std::span<const uint8_t>(collected).subspan(k * pageBytes_, pageBytes_));
        }
    }
    return run;
}

// diesRead_ grows only at the very end of ReadDie, so an unchanged count means the die ended
// early. False comes back only when that early end came with a stop.
bool Retrieval::ThirdPassDie(std::size_t index) {
    const DiePosition& die = dies_[index];
    DieOutput out;
    // held_ points at out only while ReadDie runs; the rows and files ReadDie adds collect in out.
    held_ = &out;
    const int read = diesRead_;
    ReadDie(die, index);
    held_ = nullptr;
    // A die that ended early on its own keeps what it wrote; one that a stop cut short writes
    // nothing, so the reports end with whole dies.
    if (diesRead_ == read && Stopped()) {
        // Discarding a stopped die keeps the reports made of whole dies only.
        LogPrint("######### - %s was cut short by the stop: nothing of it is written\n", DieName(die).c_str());
        // Nor does its tile show the verdict it had reached, now or when the board is painted
        // again.
        DieTileRecord* t = m_.TileRecord(SlotOf(die, m_.Mode(), m_.ucMaxTagBK));
        // Only a record already past kTileUnread is reset and repainted, so a die stopped before
        // its verdict keeps its tile untouched.
        if (t != nullptr && t->filled != kTileUnread) {
            *t = DieTileRecord{};
            if (die.ucUICH < kTileChannels && die.ucUIBK < kTileBanks) {
                v_.SetTileShape(die.ucUICH, die.ucUIBK, ShapeColour::Silver);
                v_.SetTileLabel(die.ucUICH, die.ucUIBK, TileLabel::Msg, "Err: NA.", false);
            }
        }
        return false;
    }
    // Files and rows of a die are written only here, once the die is whole.
    for (const auto& [path, bytes] : out.files)
        Write(path, bytes.data(), bytes.size());
    reports_ += out.rows;
    // A die with a result block that ended before its report row on its own is named in the
    // folder, with what ended it.
    const ResultSlot s = SlotOf(die, m_.Mode(), m_.ucMaxTagBK);
    // Dies without a result block are not named. The last field tells whether the die's verdict
    // had been read before it ended.
    if (diesRead_ == read && SlotBlock(m_.CurRsltBlk, s) != 0)
        diesNotRead_.push_back({DieName(die), why_.empty() ? "its reading ended early" : why_, !VerdictUnread(m_, s)});
    return true;
}

void Retrieval::ReadDie(const DiePosition& die, std::size_t index) {
    const ResultSlot s = SlotOf(die, m_.Mode(), m_.ucMaxTagBK);
    const uint16_t block = SlotBlock(m_.CurRsltBlk, s);
    LogPrint("[QH]######################CH%02x_BK%02x#######################\n", die.c, die.d);
    const bool onBoard = die.ucUICH < kTileChannels && die.ucUIBK < kTileBanks;
    auto tileShape = [&](ShapeColour c) {
        if (onBoard)
            v_.SetTileShape(die.ucUICH, die.ucUIBK, c);
    };
    // A slot without a result block shows a silver tile and is left with no reason and no report.
    if (block == 0) {
        tileShape(ShapeColour::Silver);
        LogPrint("Continue result Block[%d][%d]:%x \n", s.ch, s.bank, block);
        return;
    }
    // Starts as missing; each page read afterwards sets it to that page's outcome.
    notFound_ = true;
    const ReportDie rd = ReportOf(die, s);
    // Cleared so that a reason left by an earlier die is not reported for this one.
    why_.clear();
    // What ended the die: the last read of `name` did not come, or came without its mark.
    const auto notRead = [&](const char* name, uint16_t logical) {
        why_ = PageNotReadWhy(name, lastRead_, block, logical);
    };
    // A read that came back Ok is blamed on a missing mark; any other outcome is blamed on the
    // read itself.
    const auto withoutMark = [&](const char* name, uint16_t logical) {
        why_ = lastRead_ == PageReadOutcome::Ok ? PageWithoutMarkWhy(name, "SORT", block, logical)
                                                : PageNotReadWhy(name, lastRead_, block, logical);
    };

    // Mark page.
    PageReadOutcome r = DiePage(s, block, SORTING_MARK_PAGE_NO, "SORTING_MARK_PAGE_NO");
    if (r == PageReadOutcome::ReadCommandFail) {
        notRead("mark page", SORTING_MARK_PAGE_NO);
        ReadFailMessage("Sorting Page read: fail. Block:%u  Page: %u", block, SORTING_MARK_PAGE_NO,
                        "Read command fail (02)\n");
        return;
    }
    // The mark is decoded only from a page read Ok, so a missed page and a bad signature take the
    // same path.
    const auto mark = r == PageReadOutcome::Ok ? DecodeMarkPage(Slot(s)) : std::nullopt;
    if (!mark || !mark->signature) {
        withoutMark("mark page", SORTING_MARK_PAGE_NO);
        notFound_ = true;
        Trace(StrPrintf("Read C:%d B:%d Make page Mark not SORT\n", s.ch, s.bank));
        // Only a page that came back Ok is recorded as unmarked.
        if (r == PageReadOutcome::Ok)
            watch_.WithoutMark(s.ch, s.bank, block, SORTING_MARK_PAGE_NO);
        return;
    }
    Dump(RawDump::MarkPage, s.ch, s.bank, 0, 0, Slot(s));
    m_.ucMarkMaxBBDie = mark->ucMarkMaxBBDie;
    v_.SetText(ResultField::Drive_BB_LabE, std::to_string(mark->summary[0]));
    v_.SetText(ResultField::Drive_Program_LabE, std::to_string(mark->summary[2]));
    v_.SetText(ResultField::Drive_Erase_LabE, std::to_string(mark->summary[3]));
    Trace(StrPrintf("TagCH %d/TagBK %d/TagDie %d\n", mark->ucTagCH, mark->ucTagBK, mark->ucTagDie));
    Trace(StrPrintf("Drive:BB(%u)/Program(%u)/Erase(%u)\n", mark->summary[0], mark->summary[2], mark->summary[3]));
    At(RetrievalStep::MarkPage, index);

    // End page.
    r = Read(s, block, SORTING_END_PAGE_NO);
    // The end page is read without DiePage. Its outcome is logged only on the failure path, and on
    // success notFound_ keeps the mark page's value.
    if (r == PageReadOutcome::ReadCommandFail) {
        notRead("end page", SORTING_END_PAGE_NO);
        ReadFailMessage("RDT Page read: fail. Block:%u  Page:%u", block, SORTING_END_PAGE_NO,
                        "Read command fail (03)\n");
        return;
    }
    // A page that came back Ok but fails EndPageFinished ends the die just like a missed page.
    if (r != PageReadOutcome::Ok || !EndPageFinished(Slot(s))) {
        withoutMark("end page", SORTING_END_PAGE_NO);
        LogOutcome(s, SORTING_END_PAGE_NO, r, "SORTING_END_PAGE_NO)");
        notFound_ = true;
        if (r == PageReadOutcome::Ok)
            watch_.WithoutMark(s.ch, s.bank, block, SORTING_END_PAGE_NO);
        return;
    }
    LogPrint("Read C:%d B:%d END Page:%d Success\n", s.ch, s.bank, wPageMap[SORTING_END_PAGE_NO]);
    Dump(RawDump::EndPage, s.ch, s.bank, 0, 0, Slot(s));
    // bBank_Ch_Remap is read only inside its 4 × 8 grid; outside it, 0xFF is logged.
    LogPrint("[QH] Mark/Eed page = Block:0x%04x, ucTagCH:%x, ucTagBK:%x, ucTagDie:%x, ucUICH:%x, ucUIBK:%x, "
             "Bank_Ch_Remap:%x \n",
             block, mark->ucTagCH, mark->ucTagBK, mark->ucTagDie, die.ucUICH, die.ucUIBK,
             die.ucUICH < 4 && die.ucUIBK < 8 ? Ini().bBank_Ch_Remap[die.ucUICH][die.ucUIBK] : 0xFF);
    At(RetrievalStep::EndPage, index);

    // Whole-info page.
    LogPrint("GO Sorting Whole page \n");
    const bool wholeRead = DieStep(s, block, SORTING_WHOLE_INFO_PAGE_NO, "SORTING_WHOLE_INFO_PAGE_NO)",
                                   "RDT Page read: fail. Block:%u  Page:%u", "Read command fail (04)\n");
    const auto whole = wholeRead ? DecodeWholeInfo(Slot(s)) : std::nullopt;
    if (!whole) {
        notRead("whole-info page", SORTING_WHOLE_INFO_PAGE_NO);
        return;
    }
    Dump(RawDump::WholeInfo, s.ch, s.bank, 0, 0, Slot(s));
    // bResult is indexed by the tag from the mark page, so a tag past the whole-info verdicts ends
    // the die with that reason.
    if (mark->ucTagDie >= whole->bResult.size()) {
        LogPrint("ucTagDie %d out of range\n", mark->ucTagDie);
        why_ = StrPrintf("its mark page names die %d, for which its whole-info page holds no verdict", mark->ucTagDie);
        return;
    }
    const uint8_t bResult = whole->bResult[mark->ucTagDie];
    Trace(StrPrintf("############# RdtWholeInfo   - ucTagDie = %d ,bResult = %d ,FlashTestResult = %d\n",
                    mark->ucTagDie, bResult, whole->FlashTestResult));
    const SortThresholds th = ThresholdsOf(*whole);
    StoreSortThresholds(th);
    // In an interactive retrieval, the drive turns red on any failed die and green only while no
    // earlier die has failed it.
    if (bResult != 0) {
        if (Interactive())
            Drive(ShapeColour::Red);
        v_.SetText(ResultField::SsdErrorCode, FirstFailureText(bResult));
        Trace(StrPrintf("[Mark RedLight][RDT_Bad,SR_Total]***********************TagDie(%d),RDT test fail "
                        "Type(%s),Result[0x%x]  \n",
                        mark->ucTagDie, FirstFailureText(bResult), bResult));
    } else if (Interactive() && !DriveFailed()) {
        Drive(ShapeColour::Green);
    }
    At(RetrievalStep::WholeInfoPage, index);

    // Die-info page.
    LogPrint("GO Sorting Die info page \n");
    if (!DieStep(s, block, SORTING_DIE_INFO_PAGE_NO, "SORTING_DIE_INFO_PAGE_NO)",
                 "RDT Page read: fail. Block:%u  Page:%u", "Read command fail (05)\n")) {
        notRead("die-info page", SORTING_DIE_INFO_PAGE_NO);
        return;
    }
    Dump(RawDump::DieInfo, s.ch, s.bank, 0, wPageMap[SORTING_DIE_INFO_PAGE_NO], Slot(s));
    const auto records = WalkDieInfo(Slot(s));
    // The clear dump holds only the walked records, that is, the bytes before the end marker.
    Dump(RawDump::ClearDieInfo, s.ch, s.bank, 0, 0,
         std::span(reinterpret_cast<const uint8_t*>(records.data()), records.size() * kDieInfoRecordBytes));
    const auto record = DieRecordOf(records, mark->ucTagDie);
    // The die's record must be there and marked valid by the firmware.
    if (!MarkTagsValid(*mark, records.size()) || !record || (record->flags & kDieInfoValid) == 0) {
        LogPrint("Get Die BB info fail !\n");
        why_ = StrPrintf("its die-info record of die %d (block %u page %u) is missing or not marked valid",
                         mark->ucTagDie, block, wPageMap[SORTING_DIE_INFO_PAGE_NO]);
        return;
    }
    const SortingDieInfoRecord& rec = *record;
    m_.DieBBCount[s.ch][s.bank] = rec.BadBlockCount;
    Trace(StrPrintf("[TagDie = %d] BadBlockCount(%d)/EccFailNum(%d)/ProgramFailNum(%d)/EraseFailNum(%d)/"
                    "FactoryBadNum(%d)\n ",
                    mark->ucTagDie, rec.BadBlockCount, rec.EccFailNum, rec.ProgramFailNum, rec.EraseFailNum,
                    rec.FactoryBadNum));
    At(RetrievalStep::DieInfoPage, index);

    // Factory bad blocks.
    LogPrint("GO Sorting Factory Bad page \n");
    std::vector<uint8_t> factoryRun;
    // The number of pages in the run comes from the mark page.
    const RunRead factoryRead =
        DieRun(s, block, SORTING_FACTORY_BB_PAGE_NO, mark->RdtPageIndex[FACTORY_BB_PAGE_INDEX], factoryRun,
               "Factory Page read: fail. Block:%u  Page:%u", "Read command fail (06)\n", RawDump::FactoryPage);
    const std::size_t factoryBytes = factoryRead.bytes;
    // A stop during the run ends the die here, and ThirdPassDie then discards what the die had
    // gathered.
    if (Stopped())
        return; // the run was cut: the die writes nothing more
    // A run is dumped only when one of its pages was read with a good status.
    if (factoryRead.anyGood)
        Dump(RawDump::AllFactory, s.ch, s.bank, 0, 0, std::span(factoryRun).first(factoryBytes));
    // FlashUniName is taken up to its first zero byte or its field size, whichever comes first.
    const FactoryWalk factory = WalkFactoryBitmap(
        factoryRun, factoryBytes, mark->ucTagCH, mark->ucTagBK,
        FactoryBitmapSize(std::string(Ini().FlashUniName, strnlen(Ini().FlashUniName, sizeof Ini().FlashUniName)),
                          AP_FlashSet.ucCellType),
        planes_);
    // This adds rather than sets, so the slot's count grows with each die read into it.
    m_.DieFactoryBBCount[s.ch][s.bank] += static_cast<uint32_t>(factory.badPlanes);
    const std::string fList = BadUnitList(geometry_, rd, factory.units, true);
    // A non-zero factoryVerdict in the die-info record sends the list to the NG folder.
    const fs::path& fDir = rec.factoryVerdict != 0 ? tree_.factoryNg : tree_.factoryOk;
    Write(fDir / FactoryListName(serial_, rd), fList.data(), fList.size());
    LogPrint("Factory BB unit total count = %zu \n", factory.units.size());
    for (const auto& u : factory.units) {
        std::vector<std::string> cells = {std::to_string(++factoryRow_), std::to_string(die.ucUIBK),
                                          std::to_string(die.ucUICH), std::to_string(die.ucUIDie), Hex4(u.unit)};
        for (auto& c : BlockColumns(u.unit, u.mask, planes_, 4))
            cells.push_back(std::move(c));
        v_.AddListRow(ResultList::Factory_View, cells);
    }
    At(RetrievalStep::FactoryPages, index);
    v_.SetText(ResultField::Total_Time_View, " " + RunTimeText(whole->runTicks));

    // Verdict texts, report lines and the tile record.
    if (rec.BadBlockCount != 0 && bResult != 0 && onBoard)
        v_.SetTileLabel(die.ucUICH, die.ucUIBK, TileLabel::Msg, TileErrorText(bResult), false);
    // These rows go into held_, so they survive only if the die is written.
    held_->rows.tproTime += TproTimeRow(rd, rec);
    held_->rows.totalBadInfo += TotalBadInfoRow(rd, rec);
    // The record is zeroed before it is filled, so nothing of an earlier die survives. filled
    // marks the verdict as read and becomes kTileCountersRead only after the error counters, so a
    // die that ends between these steps keeps the first mark.
    if (DieTileRecord* t = m_.TileRecord(s)) {
        *t = DieTileRecord{};
        t->ucUICH = die.ucUICH;
        t->ucUIBK = die.ucUIBK;
        t->LUN = die.ucUIDie;
        t->factoryVerdict = rec.factoryVerdict;
        t->wBadBlockCount = rec.BadBlockCount;
        t->wEccFailNum = rec.EccFailNum;
        t->wProgramFailNum = rec.ProgramFailNum;
        t->wEraseFailNum = rec.EraseFailNum;
        t->wFactoryBadNum = rec.FactoryBadNum;
        t->wPlane0BBs = rec.Plane0BBs;
        t->wPlane1BBs = rec.Plane1BBs;
        t->wPlane2BBs = rec.Plane2BBs;
        t->wPlane3BBs = rec.Plane3BBs;
        t->bResult = bResult;
        t->filled = kTileVerdictRead;
    }
    ShapeColour tile = ShapeColour::Green;
    // verdict_ is indexed by bank first. A 2 (fail) is never lowered to 1, so a slot stays failed
    // once any of its dies has failed. The tile is yellow instead of red when bit 0x80 is set; for
    // example, 0x81 gives yellow.
    if (bResult != 0) {
        // Unlike the whole-info step, this turns the drive red in every retrieval, interactive or
        // not.
        Drive(ShapeColour::Red);
        tile = bResult & 0x80 ? ShapeColour::Yellow : ShapeColour::Red;
        verdict_[s.bank][s.ch] = 2;
        if (tile == ShapeColour::Yellow)
            Trace(StrPrintf("[Mark YellowLight] C:%d B:%d not finished\n", die.ucUICH, die.ucUIBK));
    } else if (verdict_[s.bank][s.ch] != 2) {
        verdict_[s.bank][s.ch] = 1;
    }
    tileShape(tile);

    // ECC page.
    std::optional<EccTable> ecc;
    // The ECC page is read only when EnECCInfo is set. Otherwise ecc stays empty and the sorting
    // log gets no table.
    if (AP_RDT_Param.EnECCInfo != 0) {
        LogPrint("GO Sorting ECC info page \n");
        if (!DieStep(s, block, SORTING_MAX_ECC_PAGE_NO, "SORTING_MAX_ECC_PAGE_NO)",
                     "RDT Page read: fail. Block:%u  Page:%u", "Read command fail (08)\n")) {
            notRead("ECC page", SORTING_MAX_ECC_PAGE_NO);
            return;
        }
        EccPage(die, s, ecc);
        At(RetrievalStep::EccPage, index);
    }

    // RDT error records.
    LogPrint("RdtPageIndex[RDT_ERROR_PAGE_INDEX].wPageCount = %d \n", mark->RdtPageIndex[RDT_ERROR_PAGE_INDEX]);
    std::vector<uint8_t> errorRun;
    const RunRead errorRead =
        DieRun(s, block, SORTING_ERROR_PAGE_NO, mark->RdtPageIndex[RDT_ERROR_PAGE_INDEX], errorRun,
               "Error Page read: fail. Block:%u  Page:%u", "Read command fail (07)\n", RawDump::ErrorPage);
    const std::size_t errorBytes = errorRead.bytes;
    // The test point comes before the stop check, so a test that stops here still sees the die cut
    // short.
    At(RetrievalStep::ErrorPages, index);
    if (Stopped())
        return;
    const auto raws = WalkErrorRecords(errorRun, errorBytes);
    // The clear dump has the run's length: the walked records' bytes are kept and everything after
    // the last walked record is zero.
    if (errorRead.anyGood) {
        Dump(RawDump::AllError, die.ucUICH, die.ucUIBK, die.ucUIDie, 0, std::span(errorRun).first(errorBytes));
        std::vector<uint8_t> clear(errorBytes, 0);
        std::copy_n(errorRun.begin(), std::min(clear.size(), raws.size() * kErrorRawBytes), clear.begin());
        Dump(RawDump::ClearError, die.ucUICH, die.ucUIBK, die.ucUIDie, 0, clear);
    }
    // Records are filtered by the mark page's tags, not by the die's board position.
    const DieErrors errors = DieErrorRecords(raws, mark->ucTagBK, mark->ucTagCH, m_.ucTotalBK, planes_);
    const int count = static_cast<int>(errors.records.size());
    // Strict > keeps the earlier die on a tie, so the text names the first die with the most
    // records.
    if (count > mostErrors_) {
        mostErrors_ = count;
        v_.SetText(ResultField::RDT_BadCount_LE, StrPrintf("[C%x,B%x]:%d\n", die.ucUICH, die.ucUIBK, count));
    }
    LogPrint("ErrorRecNum = %zu \n", raws.size());
    std::array<int, kErrorTypes> dieTypes = errors.badPlanesByType;
    // ErrorTypeCount sums bad planes over all dies read so far, and each 16-bit total wraps past
    // 65535.
    for (int t = 0; t < kErrorTypes; ++t)
        m_.ErrorTypeCount[t] = static_cast<uint16_t>(m_.ErrorTypeCount[t] + dieTypes[static_cast<std::size_t>(t)]);
    for (std::size_t i = 0; i < errors.records.size(); ++i) {
        const RDT_error_record& e = errors.records[i];
        // The bounds test keeps the read inside slc even if it were shorter than records.
        const bool slc = i < errors.slc.size() && errors.slc[i] != 0;
        const std::string line = RdtBadLine(e, slc);
        held_->rows.rdtBad += line;
        Trace("[RDT Bad] " + line);
        std::vector<std::string> cells = {StrPrintf("%02d", ++errorRow_), std::to_string(die.ucUIBK),
                                          std::to_string(die.ucUICH), std::to_string(die.ucUIDie), Hex4(e.unit)};
        for (auto& c : BlockColumns(e.unit, e.planeMask, planes_, 4))
            cells.push_back(std::move(c));
        cells.push_back(std::to_string(e.page));
        cells.push_back(std::to_string(e.eccInfo));
        cells.push_back(ErrorTypeName(e.errorType));
        cells.push_back(ActionName(e.action));
        cells.push_back(std::string(e.timeText, strnlen(e.timeText, sizeof e.timeText)));
        cells.push_back(std::to_string(e.errorLoop) + (slc ? "(SLC)" : "(TLC)"));
        cells.push_back(std::to_string(e.readLoop));
        cells.push_back(std::to_string(e.thermal));
        v_.AddListRow(ResultList::RDT_View, cells);
    }
    LogPrint("Free pRDT_error_record\n");

    // Counters.
    v_.SetText(ResultField::Error_Type_cnt_GB, "Fail Count ");
    // Index 11 holds the sum of types 0 to 4 only: counts 2, 0, 1, 0 and 3 give 6.
    m_.ErrorTypeCount[11] = static_cast<uint16_t>(m_.ErrorTypeCount[0] + m_.ErrorTypeCount[1] + m_.ErrorTypeCount[2] +
                                                  m_.ErrorTypeCount[3] + m_.ErrorTypeCount[4]);
    // The twelve fields from ECC_Fail_Thd_View to Total_Fail_View follow each other in
    // ResultField. kErrorTypes is 11, the size of badPlanesByType, so t from 0 to 11 maps each
    // counter to its field, and the last field gets the sum.
    for (int t = 0; t <= kErrorTypes; ++t)
        v_.SetText(static_cast<ResultField>(static_cast<int>(ResultField::ECC_Fail_Thd_View) + t),
                   std::to_string(m_.ErrorTypeCount[t]));

    // Tile counters.
    if (DieTileRecord* t = m_.TileRecord(s))
        t->filled = kTileCountersRead;
    // The counter labels are judged against the thresholds stored at the whole-info step. In
    // sort-by-drive mode the tile then turns InfoBk over its verdict colour.
    if (onBoard) {
        if (const DieTileRecord* t = m_.TileRecord(s))
            for (const auto& l : TileCounterTexts(*t, LoadSortThresholds(), m_.g_bSortByDrive != 0))
                v_.SetTileLabel(die.ucUICH, die.ucUIBK, l.label, l.text, l.red);
        if (m_.g_bSortByDrive != 0) {
            tile = ShapeColour::InfoBk;
            tileShape(tile);
        }
    }

    // Reports of the die.
    held_->rows.totalResult +=
        TotalResultRow(rd, static_cast<int>(m_.DieFactoryBBCount[s.ch][s.bank]), rec.BadBlockCount, dieTypes, bResult);
    v_.AddMemoLine(ResultMemo::TestResult_Memo,
                   StrPrintf("%4s\t %d   %d(%d)\t     %4u\t\t%4u", bResult != 0 ? "Fail" : "Pass", die.ucUICH,
                             die.ucUIBK, die.ucUIDie, m_.DieFactoryBBCount[s.ch][s.bank], m_.DieBBCount[s.ch][s.bank]));
    m_.g_ResultSN = serial_;
    // Appending "" leaves a trailing separator on the folder path.
    m_.g_ResultFolder = tree_.folder / "";
    SortingLogInput in;
    in.g = geometry_;
    in.die = rd;
    in.factoryBadPlanes = factory.badPlanes;
    in.whole = &*whole;
    in.record = rec;
    in.bResult = bResult;
    // in.whole and in.ecc point at values local to this call, and SortingLog reads them before the
    // call returns.
    in.ecc = ecc ? &*ecc : nullptr;
    in.errors = errors.records;
    in.slc = errors.slc;
    const std::string log = SortingLog(in);
    const fs::path& logDir = bResult != 0 ? tree_.sortingLogNg : tree_.sortingLogOk;
    Write(logDir / SortingLogName(serial_, die.ucUIBK, die.ucUIDie, die.ucUICH), log.data(), log.size());

    // Dies with a LUN of 8 or more, or off the board, are left out of the per-LUN counts.
    if (die.ucUIDie < 8 && onBoard) {
        m_.AllBBCount[die.ucUIDie][die.ucUICH][die.ucUIBK] = m_.DieBBCount[s.ch][s.bank];
        m_.FactoryBBCount[die.ucUIDie][die.ucUICH][die.ucUIBK] = m_.DieFactoryBBCount[s.ch][s.bank];
    }
    // This increment is how ThirdPassDie knows the die ran to its end.
    ++diesRead_;
    lastDieRead_ = die;
    Trace(">>>>>>>>>>>>>>>>>>>> Break result Main flow <<<<<<<<<<<<<<<<<<<<\n");
    // Unless the drive has already failed, it turns green in sort-by-drive mode and takes the
    // tile's colour otherwise. It then turns red if the die's last page read missed, whatever was
    // set before.
    if (!DriveFailed())
        Drive(m_.g_bSortByDrive != 0 ? ShapeColour::Green : tile);
    if (notFound_) {
        LogPrint("SearchENDRDTBk =  %d \n", block);
        v_.SetText(ResultField::RDT_Result_View, "Can Not Find RDT Log");
        Drive(ShapeColour::Red);
    }
    At(RetrievalStep::DieEnd, index);
}

// index = ucTotalCH × bank + ch; for example, 4 channels, bank 2 and channel 1 give 9. Only an
// index below kEccDies is stored, shown and handed back, so a die past it gets no table in its
// sorting log.
void Retrieval::EccPage(const DiePosition& die, const ResultSlot& s, std::optional<EccTable>& ecc) {
    const auto page = Slot(s);
    Dump(RawDump::EccInfoPage, s.ch, s.bank, 0, wPageMap[SORTING_MAX_ECC_PAGE_NO], page);
    EccTable table = DecodeEccTable(page, m_.wRDTTotalBlock);
    LogPrint(table.signature ? "CH%d,BK%d, ECC info find!\n" : "CH%d,BK%d, ECC info not find!\n", s.ch, s.bank);
    if (table.blocksOverMax)
        LogPrint("Nand Block over MAX_BLKNUM(8192)\n");
    const int index = m_.ucTotalCH * s.bank + s.ch;
    if (index < kEccDies) {
        auto& stored = m_.ECCErrBitTable[static_cast<std::size_t>(index)];
        std::copy(table.values.begin(), table.values.end(), stored.begin());
        m_.ECCErrBitHistogram[static_cast<std::size_t>(index)] = table.histogram;
        // Max, min and mode are single model fields, so they hold the values of the latest die
        // stored.
        m_.ECCMaxErrBit = table.highest;
        m_.ECCMinErrBit = table.lowest;
        m_.ECCModeErrBit = table.mostFrequent;
        LogPrint("ECC_Total_BLK = %u , MaxErrorBit = %d ,MaxErrorBitCount = %d \n", table.total, table.highest,
                 table.mostFrequent);
        // Blocks past the decoded values show kEccPastDie.
        std::vector<uint8_t> show(MAX_BLKNUM, kEccPastDie);
        std::copy(table.values.begin(), table.values.end(), show.begin());
        v_.ShowEccDie(index, StrPrintf("C%d/ B%d(%d)", die.ucUICH, die.ucUIBK, die.ucUIDie), show,
                      static_cast<int>(m_.wRDTTotalBlock), table.histogram, StrPrintf("0x%02X", table.highest),
                      StrPrintf("0x%02X", table.mostFrequent));
        ecc = std::move(table);
    } else {
        LogPrint("Over ECCinfo index %d \n", index);
    }
    // The ECC info file is written only when a raw-data folder is set.
    if (!tree_.rawData.empty()) {
        const auto bytes = EccInfoTable(page, m_.wRDTTotalBlock);
        Write(tree_.eccInfo / EccInfoName(ReportOf(die, s)), bytes.data(), bytes.size());
    }
    // The compare grids are cleared for every die, whether its index is in range or not.
    v_.ClearCompareGrids(static_cast<int>(m_.wRDTTotalBlock));
}

} // namespace retrieval_flow
