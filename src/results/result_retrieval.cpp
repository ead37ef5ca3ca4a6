#include "results/result_retrieval.h"

#include "platform/clock.h"
#include "platform/stop.h"
#include "records/ap_flash.h"
#include "records/ap_inistate.h"
#include "records/ap_rdt_param.h"
#include "records/run_state.h"
#include "records/switches.h"
#include "results/result_file_writer.h"
#include "results/result_folder.h"
#include "results/result_names.h"
#include "results/result_page_read.h"
#include "results/result_reports.h"
#include "results/result_walks.h"
#include "results/sort_thresholds.h"
#include "results/tile_board.h"
#include "zavuv/gdp_program.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// The text of the first set verdict bit, in the order the window names a failed die.
const char* FirstFailureText(uint8_t r) {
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
    return "";
}

// The tile's error label of a failed die: the last set bit in this order stays shown.
const char* TileErrorText(uint8_t r) {
    static constexpr struct {
        uint8_t bit;
        const char* text;
    } kTexts[] = {{0x02, "Err:P05"}, {0x01, "Err:P07"}, {0x04, "Err:P22"}, {0x08, "Err:P23"},
                  {0x10, "Err:P31"}, {0x20, "Err:P34"}, {0x80, "Err:P35"}, {0x40, "Err:P33"}};
    const char* last = "";
    for (const auto& t : kTexts)
        if (r & t.bit)
            last = t.text;
    return last;
}

// Characters of a page as the window prints them with %c; a NUL prints nothing.
std::string PageChars(std::span<const uint8_t> page, std::size_t from, std::size_t n) {
    std::string s;
    for (std::size_t i = from; i < from + n && i < page.size(); ++i)
        if (page[i] != 0)
            s += static_cast<char>(page[i]);
    return s;
}
std::string TextChars(const std::array<char, 16>& t, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n && i < t.size(); ++i)
        if (t[i] != 0)
            s += t[i];
    return s;
}

std::string Hex4(uint16_t v) {
    return StrPrintf("0x%04x", v);
}

// Block columns of a unit: column p holds unit x planes + p when plane p is bad.
std::vector<std::string> BlockColumns(uint16_t unit, uint8_t mask, int planes, int columns) {
    std::vector<std::string> cells;
    for (int p = 0; p < columns; ++p)
        cells.push_back(p < planes && (mask >> p & 1) ? Hex4(static_cast<uint16_t>(unit * planes + p)) : "");
    return cells;
}

class Retrieval {
public:
    Retrieval(const RetrievalRequest& rq, SortingResultModel& m, RetrievalView& v) : rq_(rq), m_(m), v_(v) {}

    uint8_t Run() {
        Start();
        if (!FirstPass() || !MakeFolder())
            return Fail();
        SecondPass();
        PrepareThirdPass();
        for (const auto& die : dies_)
            ThirdPassDie(die);
        End();
        return 1;
    }

private:
    const AP_INIState_T& Ini() const { return RunINIState(); }
    // A window being closed stops the reads: what follows fails at once and shows nothing.
    bool Interactive() const { return rq_.interactive && !platform::ThreadStopRequested(); }

    void Trace(const std::string& line) {
        LogPrint("%s", line.c_str());
        std::string shown = line;
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
            shown.pop_back();
        v_.AddMemoLine(ResultMemo::RRT_Memo, shown);
    }
    void Drive(ShapeColour c) {
        drive_ = c;
        v_.SetDriveShapes(c);
    }
    bool DriveFailed() const { return drive_ == ShapeColour::Red || drive_ == ShapeColour::Yellow; }
    // "<what> Page read: fail. Block:%u  Page:%u" (some with a blank after "Page:").
    void ReadFailMessage(const char* format, uint16_t block, uint16_t logical, const char* log) {
        const uint16_t page = logical < kPageMapEntries ? wPageMap[logical] : logical;
        const std::string_view f(format);
        const std::size_t cut = f.find("Block:");
        const bool spaced = f.find("Page: %u") != std::string_view::npos;
        if (Interactive())
            v_.Message(std::string(f.substr(0, cut)) + (spaced ? StrPrintf("Block:%u  Page: %u", block, page)
                                                               : StrPrintf("Block:%u  Page:%u", block, page)));
        LogPrint("%s", log);
    }
    void LogOutcome(const ResultSlot& s, uint16_t logical, PageReadOutcome r, const char* constant) {
        const uint16_t page = logical < kPageMapEntries ? wPageMap[logical] : logical;
        if (r == PageReadOutcome::Ok)
            LogPrint("Read C:%d B:%d Page:%d Success\n", s.ch, s.bank, page);
        else if (r == PageReadOutcome::StatusFail)
            LogPrint("Read C:%d B:%d Page:%d Status Fail(%s\n", s.ch, s.bank, page, constant);
        else if (r == PageReadOutcome::StatusCommandFail)
            LogPrint("Read C:%d B:%d Page:%d Sts Command Fail(%s\n", s.ch, s.bank, page, constant);
    }
    void Dump(RawDump kind, uint8_t ch, uint8_t bk, uint8_t lun, int page, std::span<const uint8_t> bytes) {
        if (tree_.rawData.empty())
            return;
        const std::size_t fixed = RawDumpBytes(kind, pageBytes_);
        const std::size_t n = fixed != 0 ? std::min(fixed, bytes.size()) : bytes.size();
        SortingResultWriteFile(tree_.rawData / RawDumpName(kind, ch, bk, lun, page), bytes.data(), n);
    }
    PageReadOutcome Read(const ResultSlot& s, uint16_t block, uint16_t logical) {
        std::fill(buffer_.begin(), buffer_.end(), 0);
        return ReadResultPage(rq_.port, s.ch, s.bank, block, logical, buffer_);
    }
    std::span<const uint8_t> Slot(const ResultSlot& s) const { return PageSlot(buffer_, s.ch, pageBytes_); }
    ReportDie ReportOf(const DiePosition& d, const ResultSlot& s) const {
        return {d.ucUICH, d.ucUIBK, d.ucUIDie, s.ch, s.bank};
    }

    void Start() {
        LogPrint("Show SortingResult \n");
        m_.Reset();
        const int diePerCe = std::max<int>(AP_FlashSet.ucDiePerCE, 1);
        planes_ = std::clamp<int>(AP_FlashSet.ucPlanes, 1, 4);
        m_.wRDTTotalBlock = AP_Flash.wICBlock / diePerCe + AP_Flash.wExtendBlock;
        const int units = AP_Flash.wICBlock / diePerCe / planes_;
        LogPrint("AP_Flash.wICBlock = %d   bDie = %d  wRDTTotalBlock = %d  TotalBLKunit = %d   m_bMaxPlane = %d  \n",
                 AP_Flash.wICBlock, diePerCe, static_cast<int>(m_.wRDTTotalBlock), units, planes_);
        Trace(StrPrintf("[%s]BlockNum(%d)/Die(%d)/TotalBlock(%d)TotalBLKunit(%d)/Plane(%d)\n",
                        std::string(Ini().FlashUniName, strnlen(Ini().FlashUniName, 4)).c_str(), AP_Flash.wICBlock,
                        diePerCe, static_cast<int>(m_.wRDTTotalBlock), units, planes_));
        m_.ucTotalCH = AP_FlashSet.ucChannel;
        m_.ucTotalBK = AP_FlashSet.ucBank;
        m_.m_bMaxPlane = AP_FlashSet.ucPlanes;
        m_.ucDiePerCE = static_cast<uint8_t>(diePerCe);
        m_.bIsRDTMode = VP_IsRDTMode(rq_.port) == 1 ? 1 : 0;
        if (m_.bIsRDTMode == 0)
            m_.bIsGDPMode = VP_IsGDPMode(rq_.port) == 1 ? 1 : 0;
        for (int c = 0; c < kResultChannels; ++c)
            for (int b = 0; b < kResultDieSlots; ++b)
                m_.CurRsltBlk[c][b] = AP_RDT_Param.wRsltBlk[rq_.port][c][b];
        for (int b = 0; b < kResultDieSlots; ++b)
            Trace(StrPrintf(" wRsltBlk[CH 0 1 2 3][%d]=%X,  %X,  %X,  %X \n", b, m_.CurRsltBlk[0][b],
                            m_.CurRsltBlk[1][b], m_.CurRsltBlk[2][b], m_.CurRsltBlk[3][b]));
        platform::SleepMs(150);
        v_.SetText(ResultField::ResultFilter_LE, AP_RDT_Param.ResultFilter != 0 ? "By Tool" : "By RDT");
        pageBytes_ = ResultPageBytes();
        buffer_.assign(kResultChannels * pageBytes_, 0);
        dies_ = EnumerateDies(Ini().b_die_2_cech_GDP, m_.ucTotalCH, m_.ucTotalBK, diePerCe);
        // The highest UI bank of the whole map, so every die takes the same slot in every pass.
        m_.ucMaxTagBK = m_.Mode() == ResultMode::Rdt ? MaxUiBank(dies_) : 0;
        if (m_.Mode() == ResultMode::Rdt && HasSlotCollision(dies_, ResultMode::Rdt, m_.ucMaxTagBK))
            LogPrint("dies of LUN 2-3 share the result slot of LUN 1\n");
        geometry_ = {m_.ucTotalCH,          m_.ucTotalBK,          diePerCe, planes_, m_.wRDTTotalBlock,
                     AP_Flash.wExtendBlock, AP_FlashSet.ucCellType};
    }

    bool FirstPass() {
        LogPrint("Check result lost![S]\n");
        Trace("Check result lost![S]>>>\n");
        bool found = false;
        for (const auto& die : dies_) {
            const ResultSlot s = SlotOf(die, m_.Mode(), m_.ucMaxTagBK);
            const uint16_t block = SlotBlock(m_.CurRsltBlk, s);
            if (block == 0) {
                Drive(ShapeColour::Red);
                Trace("[Mark RedLight][RDT_Bad,SR_Total]***********************Result Lost\n");
                continue;
            }
            if (found)
                continue;
            const PageReadOutcome r = Read(s, block, SORTING_WHOLE_INFO_PAGE_NO);
            if (r == PageReadOutcome::ReadCommandFail) {
                ReadFailMessage("RDT Page read: fail. Block:%u  Page: %u", block, SORTING_WHOLE_INFO_PAGE_NO,
                                "Read command fail (00)\n");
                continue;
            }
            const uint16_t page = wPageMap[SORTING_WHOLE_INFO_PAGE_NO];
            if (r == PageReadOutcome::Ok) {
                const auto slot = Slot(s);
                if (auto whole = DecodeWholeInfo(slot)) {
                    found = true;
                    LogPrint("[QH] Get SN ###################### Read C:%d B:%d Page:%d Success get SN to create dir\n",
                             s.ch, s.bank, page);
                    ShowRunSettings(*whole, slot);
                    serial_ = whole->serial;
                } else {
                    LogPrint("Read C:%d B:%d Page:%d whole-info page too small (%zu bytes)\n", s.ch, s.bank, page,
                             slot.size());
                }
            } else if (r == PageReadOutcome::StatusFail) {
                LogPrint("Read C:%d B:%d Page:%d Status Fail SN\n", s.ch, s.bank, page);
            } else {
                LogPrint("Read C:%d B:%d Page:%d Sts Command Fail SN\n", s.ch, s.bank, page);
            }
            TraceDieInfo(s, block);
        }
        Trace("<<<Check result lost![E]\n");
        if (!found) {
            LogPrint("Get all whole info SN Fail !!\n");
            Trace("Get all whole info SN Fail !! Can not create dir.\n");
        }
        return found;
    }

    void ShowRunSettings(const RdtWholeInfo& w, std::span<const uint8_t> page) {
        const std::string fw = PageChars(page, whole_info::kFwVersion, 8);
        auto fwc = [&](std::size_t i) { return i < fw.size() ? fw[i] : ' '; };
        const std::string fwText =
            StrPrintf(" %c %c%c_%c%c%c%c%c", fwc(0), fwc(1), fwc(2), fwc(3), fwc(4), fwc(5), fwc(6), fwc(7));
        v_.SetText(ResultField::SN_View, " " + w.serial);
        v_.SetText(ResultField::Total_Time_View, " " + RunTimeText(w.runTicks));
        v_.SetText(ResultField::OpenCard_TSAD, StrPrintf(" 0x%x", w.tsad));
        v_.SetText(ResultField::Current_thermal, StrPrintf(" %d", w.openCardTemp));
        v_.SetText(ResultField::RDTFW_Version_View, fwText);
        v_.SetText(ResultField::RDTSetting_GB, "RDT Setting ");
        v_.ClearMemo(ResultMemo::RDTSetting_Memo);
        const std::vector<std::string> lines = {
            "=== DOZ: " + TextChars(w.dozVersion, 10) + " ===",
            "= GDP: " + TextChars(w.gdpVersion, 8) + " , RDT:" + fwText + " =",
            "=" + TextChars(w.thirdText, 16) + "=",
            w.nandTestLoop != 0 ? "Enable NAND Test Loop" : "Disable NAND Test Loop",
            StrPrintf("SLC Test Loop : = %d", w.slcLoops),
            StrPrintf("Non-SLC Test Loop : = %d", static_cast<int>(w.totalLoops - w.slcLoops)),
            StrPrintf("SLC R-Loop/W : = %d", w.slcReadLoops),
            StrPrintf("Non-SLC R-Loop/W : = %d", w.nonSlcReadLoops),
            StrPrintf(AP_FlashSet.ucCellType == 1 ? "MLC LDPC Threshold = %d" : "TLC/QLC LDPC Threshold = %d",
                      w.errBitTh),
            StrPrintf("SLC LDPC Threshold = %d", w.slcErrBitTh),
            "# Bad Block(BB) Per Die:",
            StrPrintf("Max BB Th = %d", w.maxBBPerDie),
            "# Bad Block Per Plane:",
            StrPrintf("Max Bad Blocks Th = %d", w.maxBBPerPlane),
            StrPrintf("Read Fail Blocks Th = %d", w.maxReadFailPerPlane),
            StrPrintf("Program Fail Blocks Th = %d", w.maxPFPerPlane),
            StrPrintf("Erase Fail Th = %d", w.maxEFPerPlane),
            StrPrintf("Erase Fail Th = %d", w.maxEFPerPlane),
            StrPrintf("Bad block Th Per Drive= %d", w.maxBBPerDrive),
            StrPrintf("Program Fail Th Per Drive= %d", w.maxPFPerDrive),
            StrPrintf("Erase Fail Th Per Drive= %d", w.maxEFPerDrive),
            StrPrintf("Thermal = %d'C ", w.tsad),
            StrPrintf("Fast Sort = %d", w.fastSort),
            StrPrintf("Erase All = %d", w.eraseAll),
            StrPrintf("Scan FactoryBad = %d", w.scanFactoryBad),
            StrPrintf("Skip ProgStatus = %d", w.skipProgStatus),
            StrPrintf("Scan EraseStatus = %d", w.scanEraseStatus),
            StrPrintf("Block W/R = %d", w.blockWR),
            StrPrintf("Retrytype = %d(0:non,1:easy,2:full)", w.retryType),
            StrPrintf("En tProgram Th = %d", w.enTProgTh),
            StrPrintf("tProgram SLC Th = %d", w.tProgSlcTh),
            StrPrintf("tProgram Non-SLC Th = %d", w.tProgNonSlcTh),
        };
        for (const auto& l : lines)
            v_.AddMemoLine(ResultMemo::RDTSetting_Memo, l);
        m_.g_bSortByDrive = w.maxBBPerDrive != 0 ? 1 : 0;
        LogPrint(m_.g_bSortByDrive != 0 ? "This disk (Port %d) is BBB \n" : "This disk (Port %d) is 1.x \n",
                 rq_.port + 1);
        v_.SetText(ResultField::RDT_Result_View, m_.g_bSortByDrive != 0 ? "This Sort by drive" : "This Sort by plane");
    }

    void TraceDieInfo(const ResultSlot& s, uint16_t block) {
        LogPrint("GO Sorting Die info page \n");
        const PageReadOutcome r = Read(s, block, SORTING_DIE_INFO_PAGE_NO);
        if (r == PageReadOutcome::ReadCommandFail) {
            LogPrint("Read command fail (05)\n");
            return;
        }
        LogOutcome(s, SORTING_DIE_INFO_PAGE_NO, r, "SORTING_DIE_INFO_PAGE_NO)");
        if (r != PageReadOutcome::Ok)
            return;
        const auto records = WalkDieInfo(Slot(s));
        Trace(StrPrintf(">DieInfoNum = %zu\n", records.size()));
        LogPrint("%s Die info bin data [S]\n", std::string(64, '>').c_str());
        const auto* bytes = reinterpret_cast<const uint8_t*>(records.data());
        const std::size_t n = records.size() * sizeof(SortingDieInfoRecord);
        for (std::size_t at = 0; at < n; at += 16) {
            const uint8_t* b = bytes + at;
            LogPrint("%08zX - %x,%x,%x,%x,%x,%x,%x,%x - %x,%x,%x,%x,%x,%x,%x,%x \n", at, b[0], b[1], b[2], b[3], b[4],
                     b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
        }
        LogPrint("%s Die info bin data [E]\n", std::string(64, '>').c_str());
    }

    bool MakeFolder() {
        v_.SetText(ResultField::ErrorBitTh_Edit1, StrPrintf("%d", AP_RDT_Param.ErrorBit_TH));
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        ResultFolderOptions o;
        o.enNandIndex = AP_RDT_Param.EnNandIndex != 0;
        o.dirSkipSN = AP_RDT_Param.DirSkipSN != 0;
        o.dumpRaw = AP_RDT_Param.DumpRAWFile != 0;
        tree_ = CreateResultTree(rq_.programDir, local, rq_.port, serial_, o);
        if (tree_.failure >= 0) {
            const std::string text = CreateDirMessage(tree_.failure);
            if (!text.empty() && (Interactive() || tree_.failure == 2))
                v_.Message(text);
            return false;
        }
        m_.LogPath = tree_.folder / "";
        platform::SleepMs(500);
        for (ResultList l :
             {ResultList::Factory_View, ResultList::ALLBB_View, ResultList::RDT_View, ResultList::BB_infoView})
            v_.ClearList(l);
        v_.SetText(ResultField::RDT_BadCount_LE, "0");
        return true;
    }

    void SecondPass() {
        LogPrint("========== Get All BB table\n");
        Trace("##### Get All Bad Block table #####\n");
        std::vector<AllBBDie> codes;
        int row = 0;
        for (const auto& die : dies_) {
            const ResultSlot s = SlotOf(die, m_.Mode(), m_.ucMaxTagBK);
            const uint16_t block = SlotBlock(m_.CurRsltBlk, s);
            if (block == 0)
                continue;
            LogPrint("[ CH:%d Bk:%d Lun:%d ] result block 0x%04X\n", die.ucUICH, die.ucUIBK, die.ucUIDie, block);
            const PageReadOutcome r = Read(s, block, SORTING_BBTABLE_PAGE_NO);
            if (r == PageReadOutcome::ReadCommandFail) {
                ReadFailMessage("RDT Page read: fail. Block:%u  Page: %u", block, SORTING_BBTABLE_PAGE_NO,
                                "Read command fail (01)\n");
                continue;
            }
            LogOutcome(s, SORTING_BBTABLE_PAGE_NO, r, "SORTING BBTABLE_PAGE_NO)");
            const auto page = Slot(s);
            if (r != PageReadOutcome::Ok || !HasBBSignature(page)) {
                LogPrint("Get BB table Fail !!\n");
                continue;
            }
            Dump(RawDump::AllBadBlock, die.ucUICH, die.ucUIBK, die.ucUIDie, 0, page);
            const BBTableWalk walk = WalkBBTable(page, m_.wRDTTotalBlock);
            const uint16_t phys = wPageMap[SORTING_BBTABLE_PAGE_NO];
            LogPrint("[QH] [ CH:%d Bk:%d Lun:%d ],Get BB table Block =0x%04X Page: %u  BBNum = 0x%04X(16)BBNum = "
                     "%d(10) \n",
                     die.ucUICH, die.ucUIBK, die.ucUIDie, block, phys, walk.bbNum, walk.bbNum);
            if (walk.overflow) {
                LogPrint("====== > BB num overflow Block\n");
                continue;
            }
            for (const auto& e : walk.entries) {
                std::vector<std::string> cells = {std::to_string(++row), std::to_string(die.ucUIBK),
                                                  std::to_string(die.ucUICH), std::to_string(die.ucUIDie),
                                                  Hex4(e.unit)};
                for (auto& c : BlockColumns(e.unit, e.mask, planes_, planes_))
                    cells.push_back(std::move(c));
                v_.AddListRow(ResultList::ALLBB_View, cells);
            }
            const ReportDie rd = ReportOf(die, s);
            const std::string list = BadUnitList(geometry_, rd, walk.entries, false);
            SortingResultWriteFile(tree_.allBadBlock / AllBBName(rd), list.data(), list.size());
            codes.push_back({rd, walk.entries, block});
            if (die.ucUICH < kTileChannels && die.ucUIBK < kTileBanks)
                v_.SetTileLabel(die.ucUICH, die.ucUIBK, TileLabel::Centre, PcbPositionLabel(Ini(), s.ch, s.bank),
                                false);
        }
        if (DumpPftFile.load() != 0) {
            const std::string text = SortingAllBB(codes, planes_);
            SortingResultWriteFile(tree_.folder / "Sorting_AllBB.ms1", text.data(), text.size());
        }
    }

    void PrepareThirdPass() {
        m_.ClearCounters();
        totalResult_ = TotalResultHeader(geometry_);
        rdtBad_ = RdtBadHeader();
        totalBadInfo_ = TotalBadInfoHeader();
        tproTime_ = TproTimeHeader();
        const std::string capacity = CapacitySetting();
        SortingResultWriteFile(tree_.folder / "CapacitySetting.ms1", capacity.data(), capacity.size());
        v_.ClearMemo(ResultMemo::TestResult_Memo);
        v_.AddMemoLine(ResultMemo::TestResult_Memo, "Result\tCH  BK\tFactory Bad\tTotal Bad");
        LogPrint("Get result Main code \n");
        Trace(">>>>>>>>>>>>>>>>>>>> Get result Main flow <<<<<<<<<<<<<<<<<<<<\n");
    }

    // One page of the third pass: the flag of a missing RDT log follows every status.
    PageReadOutcome DiePage(const ResultSlot& s, uint16_t block, uint16_t logical, const char* constant) {
        const PageReadOutcome r = Read(s, block, logical);
        if (r != PageReadOutcome::ReadCommandFail) {
            LogOutcome(s, logical, r, constant);
            notFound_ = r != PageReadOutcome::Ok;
        }
        return r;
    }
    // A page that ends the die unless its read and its status are good.
    bool DieStep(const ResultSlot& s, uint16_t block, uint16_t logical, const char* constant, const char* message,
                 const char* log) {
        const PageReadOutcome r = DiePage(s, block, logical, constant);
        if (r == PageReadOutcome::ReadCommandFail)
            ReadFailMessage(message, block, logical, log);
        return r == PageReadOutcome::Ok;
    }
    // A run of pages (factory, error): messages for failed read commands, flag, dumps.
    std::size_t DieRun(const ResultSlot& s, uint16_t block, uint16_t first, uint16_t count,
                       std::vector<uint8_t>& collected, const char* message, const char* log, RawDump pageDump) {
        std::vector<PageReadOutcome> outcomes;
        const std::size_t bytes = ReadResultRun(rq_.port, s.ch, s.bank, block, first, count, collected, &outcomes);
        for (std::size_t k = 0; k < outcomes.size(); ++k) {
            const auto logical = static_cast<uint16_t>(first + k);
            if (outcomes[k] == PageReadOutcome::ReadCommandFail) {
                ReadFailMessage(message, block, logical, log);
                continue;
            }
            notFound_ = outcomes[k] != PageReadOutcome::Ok;
            if (outcomes[k] == PageReadOutcome::Ok)
                Dump(pageDump, s.ch, s.bank, 0, static_cast<int>(k),
                     std::span<const uint8_t>(collected).subspan(k * pageBytes_, pageBytes_));
        }
        return bytes;
    }

    void ThirdPassDie(const DiePosition& die) {
        const ResultSlot s = SlotOf(die, m_.Mode(), m_.ucMaxTagBK);
        const uint16_t block = SlotBlock(m_.CurRsltBlk, s);
        LogPrint("[QH]######################CH%02x_BK%02x#######################\n", die.c, die.d);
        const bool onBoard = die.ucUICH < kTileChannels && die.ucUIBK < kTileBanks;
        auto tileShape = [&](ShapeColour c) {
            if (onBoard)
                v_.SetTileShape(die.ucUICH, die.ucUIBK, c);
        };
        if (block == 0) {
            tileShape(ShapeColour::Silver);
            LogPrint("Continue result Block[%d][%d]:%x \n", s.ch, s.bank, block);
            return;
        }
        notFound_ = true;
        const ReportDie rd = ReportOf(die, s);

        // Mark page.
        PageReadOutcome r = DiePage(s, block, SORTING_MARK_PAGE_NO, "SORTING_MARK_PAGE_NO");
        if (r == PageReadOutcome::ReadCommandFail) {
            ReadFailMessage("Sorting Page read: fail. Block:%u  Page: %u", block, SORTING_MARK_PAGE_NO,
                            "Read command fail (02)\n");
            return;
        }
        const auto mark = r == PageReadOutcome::Ok ? DecodeMarkPage(Slot(s)) : std::nullopt;
        if (!mark || !mark->signature) {
            notFound_ = true;
            Trace(StrPrintf("Read C:%d B:%d Make page Mark not SORT\n", s.ch, s.bank));
            return;
        }
        Dump(RawDump::MarkPage, s.ch, s.bank, 0, 0, Slot(s));
        m_.ucMarkMaxBBDie = mark->ucMarkMaxBBDie;
        v_.SetText(ResultField::Drive_BB_LabE, std::to_string(mark->summary[0]));
        v_.SetText(ResultField::Drive_Program_LabE, std::to_string(mark->summary[2]));
        v_.SetText(ResultField::Drive_Erase_LabE, std::to_string(mark->summary[3]));
        Trace(StrPrintf("TagCH %d/TagBK %d/TagDie %d\n", mark->ucTagCH, mark->ucTagBK, mark->ucTagDie));
        Trace(StrPrintf("Drive:BB(%u)/Program(%u)/Erase(%u)\n", mark->summary[0], mark->summary[2], mark->summary[3]));

        // End page.
        r = Read(s, block, SORTING_END_PAGE_NO);
        if (r == PageReadOutcome::ReadCommandFail) {
            ReadFailMessage("RDT Page read: fail. Block:%u  Page:%u", block, SORTING_END_PAGE_NO,
                            "Read command fail (03)\n");
            return;
        }
        if (r != PageReadOutcome::Ok || !EndPageFinished(Slot(s))) {
            LogOutcome(s, SORTING_END_PAGE_NO, r, "SORTING_END_PAGE_NO)");
            notFound_ = true;
            return;
        }
        LogPrint("Read C:%d B:%d END Page:%d Success\n", s.ch, s.bank, wPageMap[SORTING_END_PAGE_NO]);
        Dump(RawDump::EndPage, s.ch, s.bank, 0, 0, Slot(s));
        LogPrint("[QH] Mark/Eed page = Block:0x%04x, ucTagCH:%x, ucTagBK:%x, ucTagDie:%x, ucUICH:%x, ucUIBK:%x, "
                 "Bank_Ch_Remap:%x \n",
                 block, mark->ucTagCH, mark->ucTagBK, mark->ucTagDie, die.ucUICH, die.ucUIBK,
                 die.ucUICH < 4 && die.ucUIBK < 8 ? Ini().bBank_Ch_Remap[die.ucUICH][die.ucUIBK] : 0xFF);

        // Whole-info page.
        LogPrint("GO Sorting Whole page \n");
        const bool wholeRead = DieStep(s, block, SORTING_WHOLE_INFO_PAGE_NO, "SORTING_WHOLE_INFO_PAGE_NO)",
                                       "RDT Page read: fail. Block:%u  Page:%u", "Read command fail (04)\n");
        const auto whole = wholeRead ? DecodeWholeInfo(Slot(s)) : std::nullopt;
        if (!whole)
            return;
        Dump(RawDump::WholeInfo, s.ch, s.bank, 0, 0, Slot(s));
        if (mark->ucTagDie >= whole->bResult.size()) {
            LogPrint("ucTagDie %d out of range\n", mark->ucTagDie);
            return;
        }
        const uint8_t bResult = whole->bResult[mark->ucTagDie];
        Trace(StrPrintf("############# RdtWholeInfo   - ucTagDie = %d ,bResult = %d ,FlashTestResult = %d\n",
                        mark->ucTagDie, bResult, whole->FlashTestResult));
        const SortThresholds th = ThresholdsOf(*whole);
        StoreSortThresholds(th);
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

        // Die-info page.
        LogPrint("GO Sorting Die info page \n");
        if (!DieStep(s, block, SORTING_DIE_INFO_PAGE_NO, "SORTING_DIE_INFO_PAGE_NO)",
                     "RDT Page read: fail. Block:%u  Page:%u", "Read command fail (05)\n"))
            return;
        Dump(RawDump::DieInfo, s.ch, s.bank, 0, wPageMap[SORTING_DIE_INFO_PAGE_NO], Slot(s));
        const auto records = WalkDieInfo(Slot(s));
        Dump(RawDump::ClearDieInfo, s.ch, s.bank, 0, 0,
             std::span(reinterpret_cast<const uint8_t*>(records.data()), records.size() * kDieInfoRecordBytes));
        const auto record = DieRecordOf(records, mark->ucTagDie);
        if (!MarkTagsValid(*mark, records.size()) || !record) {
            LogPrint("Get Die BB info fail !\n");
            return;
        }
        const SortingDieInfoRecord& rec = *record;
        m_.DieBBCount[s.ch][s.bank] = rec.BadBlockCount;
        Trace(StrPrintf("[TagDie = %d] BadBlockCount(%d)/EccFailNum(%d)/ProgramFailNum(%d)/EraseFailNum(%d)/"
                        "FactoryBadNum(%d)\n ",
                        mark->ucTagDie, rec.BadBlockCount, rec.EccFailNum, rec.ProgramFailNum, rec.EraseFailNum,
                        rec.FactoryBadNum));

        // Factory bad blocks.
        LogPrint("GO Sorting Factory Bad page \n");
        std::vector<uint8_t> factoryRun;
        const std::size_t factoryBytes =
            DieRun(s, block, SORTING_FACTORY_BB_PAGE_NO, mark->RdtPageIndex[FACTORY_BB_PAGE_INDEX], factoryRun,
                   "Factory Page read: fail. Block:%u  Page:%u", "Read command fail (06)\n", RawDump::FactoryPage);
        Dump(RawDump::AllFactory, s.ch, s.bank, 0, 0, std::span(factoryRun).first(factoryBytes));
        const FactoryWalk factory = WalkFactoryBitmap(
            factoryRun, factoryBytes, mark->ucTagCH, mark->ucTagBK,
            FactoryBitmapSize(std::string(Ini().FlashUniName, strnlen(Ini().FlashUniName, sizeof Ini().FlashUniName)),
                              AP_FlashSet.ucCellType),
            planes_);
        m_.DieFactoryBBCount[s.ch][s.bank] += static_cast<uint32_t>(factory.badPlanes);
        const std::string fList = BadUnitList(geometry_, rd, factory.units, true);
        const fs::path& fDir = rec.factoryVerdict != 0 ? tree_.factoryNg : tree_.factoryOk;
        SortingResultWriteFile(fDir / FactoryListName(serial_, rd), fList.data(), fList.size());
        LogPrint("Factory BB unit total count = %zu \n", factory.units.size());
        for (const auto& u : factory.units) {
            std::vector<std::string> cells = {std::to_string(++factoryRow_), std::to_string(die.ucUIBK),
                                              std::to_string(die.ucUICH), std::to_string(die.ucUIDie), Hex4(u.unit)};
            for (auto& c : BlockColumns(u.unit, u.mask, planes_, 4))
                cells.push_back(std::move(c));
            v_.AddListRow(ResultList::Factory_View, cells);
        }
        v_.SetText(ResultField::Total_Time_View, " " + RunTimeText(whole->runTicks));

        // Verdict texts, report lines and the tile record.
        if (rec.BadBlockCount != 0 && bResult != 0 && onBoard)
            v_.SetTileLabel(die.ucUICH, die.ucUIBK, TileLabel::Msg, TileErrorText(bResult), false);
        tproTime_ += TproTimeRow(rd, rec);
        totalBadInfo_ += TotalBadInfoRow(rd, rec);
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
        }
        ShapeColour tile = ShapeColour::Green;
        if (bResult != 0) {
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
        if (AP_RDT_Param.EnECCInfo != 0) {
            LogPrint("GO Sorting ECC info page \n");
            if (!DieStep(s, block, SORTING_MAX_ECC_PAGE_NO, "SORTING_MAX_ECC_PAGE_NO)",
                         "RDT Page read: fail. Block:%u  Page:%u", "Read command fail (08)\n"))
                return;
            EccPage(die, s, ecc);
        }

        // RDT error records.
        LogPrint("RdtPageIndex[RDT_ERROR_PAGE_INDEX].wPageCount = %d \n", mark->RdtPageIndex[RDT_ERROR_PAGE_INDEX]);
        std::vector<uint8_t> errorRun;
        const std::size_t errorBytes =
            DieRun(s, block, SORTING_ERROR_PAGE_NO, mark->RdtPageIndex[RDT_ERROR_PAGE_INDEX], errorRun,
                   "Error Page read: fail. Block:%u  Page:%u", "Read command fail (07)\n", RawDump::ErrorPage);
        Dump(RawDump::AllError, die.ucUICH, die.ucUIBK, die.ucUIDie, 0, std::span(errorRun).first(errorBytes));
        const auto raws = WalkErrorRecords(errorRun, errorBytes);
        std::vector<uint8_t> clear(errorBytes, 0);
        std::copy_n(errorRun.begin(), std::min(clear.size(), raws.size() * kErrorRawBytes), clear.begin());
        Dump(RawDump::ClearError, die.ucUICH, die.ucUIBK, die.ucUIDie, 0, clear);
        const DieErrors errors = DieErrorRecords(raws, mark->ucTagBK, mark->ucTagCH, m_.ucTotalBK, planes_);
        const int count = static_cast<int>(errors.records.size());
        if (count > mostErrors_) {
            mostErrors_ = count;
            v_.SetText(ResultField::RDT_BadCount_LE, StrPrintf("[C%x,B%x]:%d\n", die.ucUICH, die.ucUIBK, count));
        }
        LogPrint("ErrorRecNum = %zu \n", raws.size());
        std::array<int, kErrorTypes> dieTypes = errors.badPlanesByType;
        for (int t = 0; t < kErrorTypes; ++t)
            m_.ErrorTypeCount[t] = static_cast<uint16_t>(m_.ErrorTypeCount[t] + dieTypes[static_cast<std::size_t>(t)]);
        for (std::size_t i = 0; i < errors.records.size(); ++i) {
            const RDT_error_record& e = errors.records[i];
            const bool slc = i < errors.slc.size() && errors.slc[i] != 0;
            const std::string line = RdtBadLine(e, slc);
            rdtBad_ += line;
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
        m_.ErrorTypeCount[11] =
            static_cast<uint16_t>(m_.ErrorTypeCount[0] + m_.ErrorTypeCount[1] + m_.ErrorTypeCount[2] +
                                  m_.ErrorTypeCount[3] + m_.ErrorTypeCount[4]);
        for (int t = 0; t <= kErrorTypes; ++t)
            v_.SetText(static_cast<ResultField>(static_cast<int>(ResultField::ECC_Fail_Thd_View) + t),
                       std::to_string(m_.ErrorTypeCount[t]));

        // Tile counters.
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
        totalResult_ += TotalResultRow(rd, static_cast<int>(m_.DieFactoryBBCount[s.ch][s.bank]), rec.BadBlockCount,
                                       dieTypes, bResult);
        v_.AddMemoLine(ResultMemo::TestResult_Memo,
                       StrPrintf("%4s\t %d   %d(%d)\t     %4u\t\t%4u", bResult != 0 ? "Fail" : "Pass", die.ucUICH,
                                 die.ucUIBK, die.ucUIDie, m_.DieFactoryBBCount[s.ch][s.bank],
                                 m_.DieBBCount[s.ch][s.bank]));
        m_.g_ResultSN = serial_;
        m_.g_ResultFolder = tree_.folder / "";
        SortingLogInput in;
        in.g = geometry_;
        in.die = rd;
        in.factoryBadPlanes = factory.badPlanes;
        in.whole = &*whole;
        in.record = rec;
        in.bResult = bResult;
        in.ecc = ecc ? &*ecc : nullptr;
        in.errors = errors.records;
        in.slc = errors.slc;
        const std::string log = SortingLog(in);
        const fs::path& logDir = bResult != 0 ? tree_.sortingLogNg : tree_.sortingLogOk;
        SortingResultWriteFile(logDir / SortingLogName(serial_, die.ucUIBK, die.ucUIDie, die.ucUICH), log.data(),
                               log.size());

        if (die.ucUIDie < 8 && onBoard) {
            m_.AllBBCount[die.ucUIDie][die.ucUICH][die.ucUIBK] = m_.DieBBCount[s.ch][s.bank];
            m_.FactoryBBCount[die.ucUIDie][die.ucUICH][die.ucUIBK] = m_.DieFactoryBBCount[s.ch][s.bank];
        }
        Trace(">>>>>>>>>>>>>>>>>>>> Break result Main flow <<<<<<<<<<<<<<<<<<<<\n");
        if (!DriveFailed())
            Drive(m_.g_bSortByDrive != 0 ? ShapeColour::Green : tile);
        if (notFound_) {
            LogPrint("SearchENDRDTBk =  %d \n", block);
            v_.SetText(ResultField::RDT_Result_View, "Can Not Find RDT Log");
            Drive(ShapeColour::Red);
        }
    }

    // The die's ECC table into the model and its tab.
    void EccPage(const DiePosition& die, const ResultSlot& s, std::optional<EccTable>& ecc) {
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
            m_.ECCMaxErrBit = table.highest;
            m_.ECCMinErrBit = table.lowest;
            m_.ECCModeErrBit = table.mostFrequent;
            LogPrint("ECC_Total_BLK = %u , MaxErrorBit = %d ,MaxErrorBitCount = %d \n", table.total, table.highest,
                     table.mostFrequent);
            std::vector<uint8_t> show(MAX_BLKNUM, kEccPastDie);
            std::copy(table.values.begin(), table.values.end(), show.begin());
            v_.ShowEccDie(index, StrPrintf("C%d/ B%d(%d)", die.ucUICH, die.ucUIBK, die.ucUIDie), show,
                          static_cast<int>(m_.wRDTTotalBlock), table.histogram, StrPrintf("0x%02X", table.highest),
                          StrPrintf("0x%02X", table.mostFrequent));
            ecc = std::move(table);
        } else {
            LogPrint("Over ECCinfo index %d \n", index);
        }
        if (!tree_.rawData.empty()) {
            const auto bytes = EccInfoTable(page, m_.wRDTTotalBlock);
            SortingResultWriteFile(tree_.eccInfo / EccInfoName(ReportOf(die, s)), bytes.data(), bytes.size());
        }
        v_.ClearCompareGrids(static_cast<int>(m_.wRDTTotalBlock));
    }

    void End() {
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
        LogPrint("##### Free memory \n");
        platform::SleepMs(1000);
        SortingResultWriteFile(tree_.folder / TotalResultName(serial_), totalResult_.data(), totalResult_.size());
        SortingResultWriteFile(tree_.folder / RdtBadResultName(serial_), rdtBad_.data(), rdtBad_.size());
        SortingResultWriteFile(tree_.folder / TotalBadInfoName(serial_), totalBadInfo_.data(), totalBadInfo_.size());
        SortingResultWriteFile(tree_.folder / "TproTime.ms1", tproTime_.data(), tproTime_.size());
        LogPrint("Free rBuffer\n");
        // The board is painted from the model for LUN 1 whatever it showed before.
        m_.g_CurrentDie = 0xFF;
        v_.Finished(true);
    }

    uint8_t Fail() {
        v_.Finished(false);
        return 0;
    }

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
    std::string totalResult_, rdtBad_, totalBadInfo_, tproTime_;
    uint8_t verdict_[kSlotBanks][kTileChannels]{};
    int factoryRow_ = 0, errorRow_ = 0, mostErrors_ = 0;
    bool notFound_ = false;
};

} // namespace

uint8_t ShowSortingResult(const RetrievalRequest& request, SortingResultModel& model, RetrievalView& view) {
    Retrieval r(request, model, view);
    return r.Run();
}

RetrievalWorker::~RetrievalWorker() {
    Stop();
}

void RetrievalWorker::Start(const RetrievalRequest& request, std::mutex& deviceLock, SortingResultModel& model,
                            RetrievalView& view) {
    Stop();
    port_ = request.port;
    running_ = true;
    thread_ = std::thread([this, request, &deviceLock, &model, &view] {
        {
            platform::PortThreadScope bound(request.port);
            GdpPollLimitScope limit(kRetrievalPollLimitMs);
            std::lock_guard lock(deviceLock);
            ShowSortingResult(request, model, view);
        }
        running_ = false;
    });
}

void RetrievalWorker::Stop() {
    if (!thread_.joinable())
        return;
    const bool stop = running_.load();
    if (stop)
        platform::RequestPortStop(port_);
    thread_.join();
    // A flag left set would fail the port's next worker at once.
    if (stop)
        platform::ClearPortStop(port_);
}
