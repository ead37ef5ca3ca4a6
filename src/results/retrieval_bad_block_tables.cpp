/*
 * Second pass: for each die with a result block, in visiting order, reads its bad-block table
 * page, lists the entries in the all-bad-block view, writes the die's AllBB file and labels its
 * tile with its board position. The entries of every table read are gathered so that, when
 * DumpPftFile is set, one Sorting_AllBB.ms1 covers the drive.
 */
#include "results/retrieval_flow.h"

#include "records/ap_flash.h"
#include "records/switches.h"
#include "results/result_file_writer.h"
#include "zavuv/log.h"

namespace retrieval_flow {

// Returns false only on a stop. A die whose table fails to read, lacks its signature or overflows
// is skipped, and the pass goes on with the next die.
bool Retrieval::SecondPass() {
    LogPrint("========== Get All BB table\n");
    Trace("##### Get All Bad Block table #####\n");
    std::vector<AllBBDie> codes;
    int row = 0;
    for (std::size_t i = 0; i < dies_.size(); ++i) {
        if (Stopped())
            return false;
        const DiePosition& die = dies_[i];
        const ResultSlot s = SlotOf(die, m_.Mode(), m_.ucMaxTagBK);
        const uint16_t block = SlotBlock(m_.CurRsltBlk, s);
        // Block 0 means the slot has no result block, so there is no table to read.
        if (block == 0)
            continue;
        LogPrint("[ CH:%d Bk:%d Lun:%d ] result block 0x%04X\n", die.ucUICH, die.ucUIBK, die.ucUIDie, block);
        const PageReadOutcome r = Read(s, block, SORTING_BBTABLE_PAGE_NO);
        // A command failure raises the message and skips the outcome log.
        if (r == PageReadOutcome::ReadCommandFail) {
            ReadFailMessage("RDT Page read: fail. Block:%u  Page: %u", block, SORTING_BBTABLE_PAGE_NO,
                            "Read command fail (01)\n");
            continue;
        }
        LogOutcome(s, SORTING_BBTABLE_PAGE_NO, r, "SORTING BBTABLE_PAGE_NO)");
        const auto page = Slot(s);
        if (r != PageReadOutcome::Ok || !HasBBSignature(page)) {
            LogPrint("Get BB table Fail !!\n");
            // Only a page that came back Ok but without "BB" is recorded as unmarked.
            if (r == PageReadOutcome::Ok)
                watch_.WithoutMark(s.ch, s.bank, block, SORTING_BBTABLE_PAGE_NO);
            continue;
        }
        Dump(RawDump::AllBadBlock, die.ucUICH, die.ucUIBK, die.ucUIDie, 0, page);
        const BBTableWalk walk = WalkBBTable(page, m_.wRDTTotalBlock);
        const uint16_t phys = wPageMap[SORTING_BBTABLE_PAGE_NO];
        LogPrint("[QH] [ CH:%d Bk:%d Lun:%d ],Get BB table Block =0x%04X Page: %u  BBNum = 0x%04X(16)BBNum = "
                 "%d(10) \n",
                 die.ucUICH, die.ucUIBK, die.ucUIDie, block, phys, walk.bbNum, walk.bbNum);
        // An overflowing table adds no rows, no file, no entry to codes and nothing to
        // tablesRead_.
        if (walk.overflow) {
            LogPrint("====== > BB num overflow Block\n");
            continue;
        }
        for (const auto& e : walk.entries) {
            // Row numbers run on from 1 across all dies rather than restarting per die.
            std::vector<std::string> cells = {std::to_string(++row), std::to_string(die.ucUIBK),
                                              std::to_string(die.ucUICH), std::to_string(die.ucUIDie), Hex4(e.unit)};
            for (auto& c : BlockColumns(e.unit, e.mask, planes_, planes_))
                cells.push_back(std::move(c));
            v_.AddListRow(ResultList::ALLBB_View, cells);
        }
        const ReportDie rd = ReportOf(die, s);
        const std::string list = BadUnitList(geometry_, rd, walk.entries, false);
        Write(tree_.allBadBlock / AllBBName(rd), list.data(), list.size());
        codes.push_back({rd, walk.entries, block});
        ++tablesRead_;
        // A die outside the board's channel and bank grid gets no label.
        if (die.ucUICH < kTileChannels && die.ucUIBK < kTileBanks)
            v_.SetTileLabel(die.ucUICH, die.ucUIBK, TileLabel::Centre, PcbPositionLabel(Ini(), s.ch, s.bank), false);
        At(RetrievalStep::BadBlockTable, i);
    }
    // Stopped: the codes of the dies read so far are no drive's whole list.
    if (Stopped())
        return false;
    if (DumpPftFile.load() != 0) {
        const std::string text = SortingAllBB(codes, planes_);
        Write(tree_.folder / "Sorting_AllBB.ms1", text.data(), text.size());
    }
    return true;
}

} // namespace retrieval_flow
