/*
 * Finds the drive's serial number and run settings, then builds the result folder that later
 * passes write into. FirstPass visits the dies in order and turns the drive red for each one
 * without a result block. The first die whose whole-info page reads Ok and decodes supplies the
 * serial and fills the settings view through ShowRunSettings. After that, the remaining dies are
 * only checked for a result block. MakeFolder names the folder after the serial FirstPass stored,
 * so it has to run after FirstPass.
 */
#include "results/retrieval_flow.h"

#include "platform/clock.h"
#include "records/ap_flash.h"
#include "records/ap_rdt_param.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"

#include <ctime>

namespace retrieval_flow {

namespace {

// Characters of a page as the window prints them with %c; a NUL prints nothing.
std::string PageChars(std::span<const uint8_t> page, std::size_t from, std::size_t n) {
    // The loop stops at the end of the page, so a range running past it yields fewer characters.
    // NUL bytes are dropped, so bytes 'A',0,'B' give "AB".
    std::string s;
    for (std::size_t i = from; i < from + n && i < page.size(); ++i)
        if (page[i] != 0)
            s += static_cast<char>(page[i]);
    return s;
}
// Same rule for a fixed 16-character field: n above 16 is clamped, and NULs are dropped.
std::string TextChars(const std::array<char, 16>& t, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n && i < t.size(); ++i)
        if (t[i] != 0)
            s += t[i];
    return s;
}

} // namespace

bool Retrieval::FirstPass() {
    LogPrint("Check result lost![S]\n");
    Trace("Check result lost![S]>>>\n");
    bool found = false;
    // A stop request ends the walk between dies, and the pass then returns whatever was found so
    // far.
    for (std::size_t i = 0; i < dies_.size() && !Stopped(); ++i) {
        const DiePosition& die = dies_[i];
        const ResultSlot s = SlotOf(die, m_.Mode(), m_.ucMaxTagBK);
        const uint16_t block = SlotBlock(m_.CurRsltBlk, s);
        // Block 0 marks a die with no result block. This check runs for every die, even after the
        // serial is found, so any such die turns the drive red.
        if (block == 0) {
            Drive(ShapeColour::Red);
            Trace("[Mark RedLight][RDT_Bad,SR_Total]***********************Result Lost\n");
            continue;
        }
        // Once a serial is found, no further pages are read; later dies only get the block check
        // above.
        if (found)
            continue;
        // SORTING_WHOLE_INFO_PAGE_NO is the logical page. The logs print its physical number,
        // taken from wPageMap.
        const PageReadOutcome r = Read(s, block, SORTING_WHOLE_INFO_PAGE_NO);
        // A failed read command skips the die entirely, including the die-info trace.
        if (r == PageReadOutcome::ReadCommandFail) {
            ReadFailMessage("RDT Page read: fail. Block:%u  Page: %u", block, SORTING_WHOLE_INFO_PAGE_NO,
                            "Read command fail (00)\n");
            continue;
        }
        const uint16_t page = wPageMap[SORTING_WHOLE_INFO_PAGE_NO];
        if (r == PageReadOutcome::Ok) {
            const auto slot = Slot(s);
            // An empty result is logged as a page too small to hold the whole info, and the next
            // die is tried.
            if (auto whole = DecodeWholeInfo(slot)) {
                found = true;
                LogPrint("[QH] Get SN ###################### Read C:%d B:%d Page:%d Success get SN to create dir\n",
                         s.ch, s.bank, page);
                ShowRunSettings(*whole, slot);
                serial_ = whole->serial;
                // Test hook that reports the serial page and the index of the die it came from.
                At(RetrievalStep::SerialPage, i);
            } else {
                LogPrint("Read C:%d B:%d Page:%d whole-info page too small (%zu bytes)\n", s.ch, s.bank, page,
                         slot.size());
            }
        } else if (r == PageReadOutcome::StatusFail) {
            LogPrint("Read C:%d B:%d Page:%d Status Fail SN\n", s.ch, s.bank, page);
        } else {
            LogPrint("Read C:%d B:%d Page:%d Sts Command Fail SN\n", s.ch, s.bank, page);
        }
        // Runs after an Ok read and also after either status failure, but not after a read-command
        // failure.
        TraceDieInfo(s, block);
    }
    Trace("<<<Check result lost![E]\n");
    if (!found) {
        LogPrint("Get all whole info SN Fail !!\n");
        Trace("Get all whole info SN Fail !! Can not create dir.\n");
    }
    // False when no die gave a decodable whole-info page, in which case there is no serial for the
    // folder.
    return found;
}

void Retrieval::ShowRunSettings(const RdtWholeInfo& w, std::span<const uint8_t> page) {
    // Characters missing from the 8-byte version field become blanks through fwc. For example,
    // "12ABCDEF" prints as " 1 2A_BCDEF".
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
        StrPrintf(AP_FlashSet.ucCellType == 1 ? "MLC LDPC Threshold = %d" : "TLC/QLC LDPC Threshold = %d", w.errBitTh),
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
    // A non-zero per-drive bad-block threshold means the run sorts by drive; zero means it sorts
    // by plane.
    m_.g_bSortByDrive = w.maxBBPerDrive != 0 ? 1 : 0;
    // The port is logged one-based.
    LogPrint(m_.g_bSortByDrive != 0 ? "This disk (Port %d) is BBB \n" : "This disk (Port %d) is 1.x \n", rq_.port + 1);
    v_.SetText(ResultField::RDT_Result_View, m_.g_bSortByDrive != 0 ? "This Sort by drive" : "This Sort by plane");
}

void Retrieval::TraceDieInfo(const ResultSlot& s, uint16_t block) {
    LogPrint("GO Sorting Die info page \n");
    const PageReadOutcome r = Read(s, block, SORTING_DIE_INFO_PAGE_NO);
    // On a failed command the outcome is not logged through LogOutcome; only the fixed line is
    // written.
    if (r == PageReadOutcome::ReadCommandFail) {
        LogPrint("Read command fail (05)\n");
        return;
    }
    LogOutcome(s, SORTING_DIE_INFO_PAGE_NO, r, "SORTING_DIE_INFO_PAGE_NO)");
    // Only a page read with a good status is walked for records.
    if (r != PageReadOutcome::Ok)
        return;
    const auto records = WalkDieInfo(Slot(s));
    Trace(StrPrintf(">DieInfoNum = %zu\n", records.size()));
    LogPrint("%s Die info bin data [S]\n", std::string(64, '>').c_str());
    // The records are dumped as raw bytes in rows of 16, each prefixed with its hex offset.
    const auto* bytes = reinterpret_cast<const uint8_t*>(records.data());
    const std::size_t n = records.size() * sizeof(SortingDieInfoRecord);
    for (std::size_t at = 0; at < n; at += 16) {
        const uint8_t* b = bytes + at;
        LogPrint("%08zX - %x,%x,%x,%x,%x,%x,%x,%x - %x,%x,%x,%x,%x,%x,%x,%x \n", at, b[0], b[1], b[2], b[3], b[4], b[5],
                 b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    }
    LogPrint("%s Die info bin data [E]\n", std::string(64, '>').c_str());
}

bool Retrieval::MakeFolder() {
    v_.SetText(ResultField::ErrorBitTh_Edit1, StrPrintf("%d", AP_RDT_Param.ErrorBit_TH));
    // A test point can fix the folder time; otherwise the current clock is used.
    const std::time_t now = points_.folderTime.value_or(std::time(nullptr));
    std::tm local{};
    // The folder name uses local time.
    localtime_r(&now, &local);
    ResultFolderOptions o;
    o.enNandIndex = AP_RDT_Param.EnNandIndex != 0;
    o.dirSkipSN = AP_RDT_Param.DirSkipSN != 0;
    o.dumpRaw = AP_RDT_Param.DumpRAWFile != 0;
    tree_ = CreateResultTree(rq_.programDir, local, rq_.port, serial_, o);
    // A failure code of zero or above means the tree was not created. Code 2 is shown even when
    // the window is not interactive, but an empty message is never shown.
    if (tree_.failure >= 0) {
        const std::string text = CreateDirMessage(tree_.failure);
        if (!text.empty() && (Interactive() || tree_.failure == 2))
            v_.Message(text);
        return false;
    }
    // Appending "" leaves a trailing separator, so names appended to LogPath land inside the
    // folder.
    m_.LogPath = tree_.folder / "";
    platform::SleepMs(500);
    // Clears rows left in the lists by an earlier retrieval before this one fills them.
    for (ResultList l :
         {ResultList::Factory_View, ResultList::ALLBB_View, ResultList::RDT_View, ResultList::BB_infoView})
        v_.ClearList(l);
    v_.SetText(ResultField::RDT_BadCount_LE, "0");
    return true;
}

} // namespace retrieval_flow
