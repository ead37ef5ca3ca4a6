/*
 * Turns the flash's remap table, the saved tile order and the result model into plain data for the
 * die-tile board, and never touches a widget. BuildTiles places one tile per remapped real
 * position. ApplySavedOrder moves tiles into a saved slot order, and StoreOrder writes that order
 * back from the Tags. LunTilePaints walks the GDP die table for one LUN and picks, for each die,
 * the shape colour, the counter texts and the message label from the die's tile record and how far
 * it was filled. The LUN selector helpers and BBInfoRows read only the die count or the model's
 * bad-block arrays.
 */
#include "results/tile_board.h"

#include "records/ap_flash.h"
#include "results/die_slots.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <cstring>

std::vector<TilePlace> BuildTiles(const AP_INIState_T& ini, int channels, int banks, int templateLeft) {
    LogPrint("Channel = %d ,BankNum = %d  \n", channels, banks);
    std::vector<TilePlace> tiles;
    std::array<std::array<bool, kTileBanks>, kTileChannels> made{};
    for (int c = 0; c < channels && c < 4; ++c)
        for (int b = 0; b < banks && b < 8; ++b) {
            // The high nibble of a remap byte is the real channel and the low nibble the real
            // bank: 0x23 is channel 2, bank 3.
            const uint8_t r = ini.bBank_Ch_Remap[c][b];
            if (r == 0xFF) {
                LogPrint("continue bBank_Ch_Remap[%d][%d]:%x \n", c, b, r);
                continue;
            }
            const int ch = r >> 4, bk = r & 0x0F;
            LogPrint("Real    Channel = %d ,BankNum = %d  \n", ch, bk);
            // When two entries remap to the same real position, only the first makes a tile,
            // because of made[][].
            if (ch >= kTileChannels || bk >= kTileBanks || made[ch][bk])
                continue;
            LogPrint("SR_Die_GB    Channel = %d ,BankNum = %d  \n", ch, bk);
            made[ch][bk] = true;
            TilePlace t;
            t.ch = static_cast<uint8_t>(ch);
            t.bk = static_cast<uint8_t>(bk);
            // For example, bank 3 on channel 2 gives left = templateLeft + 429 and top = 2 * 105 +
            // 6 = 216.
            t.left = templateLeft + bk * kTilePitchX;
            t.top = ch * kTilePitchY + kTileTop;
            t.tag = static_cast<int>(tiles.size());
            t.caption = StrPrintf("                       [CH:%d,BK:%d]", ch, bk);
            tiles.push_back(t);
        }
    return tiles;
}

void ApplySavedOrder(std::vector<TilePlace>& tiles, const uint8_t* loc, std::size_t entries, int channels, int banks,
                     int templateLeft) {
    const int n = channels * banks;
    // For 4 channels and 8 banks n is 32, so the table needs at least 33 entries and loc[32] must
    // be the 0x99 terminator.
    if (banks <= 0 || n < 0 || static_cast<std::size_t>(n) >= entries || loc[0] == 0x99 || loc[n] != 0x99)
        return;
    for (int k = 0; k < n; ++k) {
        const int ch = loc[k] >> 4, bk = loc[k] & 0x0F;
        auto it =
            std::find_if(tiles.begin(), tiles.end(), [&](const TilePlace& t) { return t.ch == ch && t.bk == bk; });
        if (it == tiles.end())
            continue;
        // Slot k goes to row k / banks and column k % banks: with 8 banks, slot 10 lands in row 1,
        // column 2. Its Tag becomes k, so StoreOrder writes the same tile back to entry k.
        it->left = (k % banks) * kTilePitchX + templateLeft;
        it->top = (k / banks) * kTilePitchY + kTileTop;
        it->tag = k;
        it->caption = StrPrintf("[%02d]", k);
    }
}

void StoreOrder(const std::vector<TilePlace>& tiles, uint8_t* loc, std::size_t entries, int channels, int banks) {
    uint8_t order[4][8];
    // Entries whose slot number matches no tile's Tag stay 0xFF.
    std::memset(order, 0xFF, sizeof order);
    const int n = channels * banks;
    for (int j = 0; j < n && banks > 0; ++j)
        for (const auto& t : tiles)
            if (t.tag == j && t.ch < channels && t.bk < banks && j / banks < 4 && j % banks < 8)
                order[j / banks][j % banks] = static_cast<uint8_t>(t.ch << 4 | t.bk);
    for (int j = 0; j < n && static_cast<std::size_t>(j) < entries && banks > 0 && j / banks < 4 && j % banks < 8; ++j)
        loc[j] = order[j / banks][j % banks];
}

std::vector<TileCounterText> TileCounterTexts(const DieTileRecord& r, const SortThresholds& l, bool sortByDrive) {
    // The limit is inclusive: with maxBBPerDie 20, a die with exactly 20 bad blocks turns red. The
    // FBB entry below is never red.
    auto at = [&](unsigned v, unsigned limit) { return !sortByDrive && v >= limit; };
    return {
        {TileLabel::TBB, StrPrintf("TBB:%d", r.wBadBlockCount), at(r.wBadBlockCount, l.maxBBPerDie)},
        {TileLabel::EF, StrPrintf("EF:%d", r.wEraseFailNum), at(r.wEraseFailNum, l.maxEFPerPlane)},
        {TileLabel::PF, StrPrintf("PF:%d", r.wProgramFailNum), at(r.wProgramFailNum, l.maxPFPerPlane)},
        {TileLabel::ECC, StrPrintf("ECC:%d", r.wEccFailNum), at(r.wEccFailNum, l.maxReadFailPerPlane)},
        {TileLabel::FBB, StrPrintf("FBB:%d", r.wFactoryBadNum), false},
        {TileLabel::P0, StrPrintf("P0:%d", r.wPlane0BBs), at(r.wPlane0BBs, l.maxBBPerPlane)},
        {TileLabel::P1, StrPrintf("P1:%d", r.wPlane1BBs), at(r.wPlane1BBs, l.maxBBPerPlane)},
        {TileLabel::P2, StrPrintf("P2:%d", r.wPlane2BBs), at(r.wPlane2BBs, l.maxBBPerPlane)},
        {TileLabel::P3, StrPrintf("P3:%d", r.wPlane3BBs), at(r.wPlane3BBs, l.maxBBPerPlane)},
    };
}

std::vector<TileCounterText> TileResetTexts() {
    return {{TileLabel::TBB, "TBB:NA."}, {TileLabel::EF, "EF:NA."},   {TileLabel::PF, "PF:NA."},
            {TileLabel::ECC, "ECC:NA."}, {TileLabel::FBB, "FBB:NA."}, {TileLabel::P0, "P0:NA."},
            {TileLabel::P1, "P1:NA."},   {TileLabel::P2, "P2:NA."},   {TileLabel::P3, "P3:NA."}};
}

std::string PcbPositionLabel(const AP_INIState_T& ini, uint8_t slotCh, uint8_t slotBank) {
    if (slotCh >= 4 || slotBank >= 8)
        return {};
    // The bank goes through FwBankSet before it indexes the channel's table; a mapped index of 8
    // or more gives an empty label.
    const uint8_t index = ini.FwBankSet[slotBank];
    if (index >= 8)
        return {};
    const char(*tables[4])[10] = {ini.abCh0PosOfPCB, ini.abCh1PosOfPCB, ini.abCh2PosOfPCB, ini.abCh3PosOfPCB};
    const char* text = tables[slotCh][index];
    // strnlen caps the text at the 10-byte width of an entry, so an entry with no terminator is
    // cut at 10 characters.
    return std::string(text, strnlen(text, 10));
}

ShapeColour TileColourOf(const DieTileRecord& r) {
    if (r.bResult == 0)
        return ShapeColour::Green;
    // Bit 7 wins over every other bit: 0x81 is yellow and 0x01 is red.
    return r.bResult & 0x80 ? ShapeColour::Yellow : ShapeColour::Red;
}

const char* TileErrorText(uint8_t r) {
    static constexpr struct {
        uint8_t bit;
        const char* text;
    } kTexts[] = {{0x02, "Err:P05"}, {0x01, "Err:P07"}, {0x04, "Err:P22"}, {0x08, "Err:P23"},
                  {0x10, "Err:P31"}, {0x20, "Err:P34"}, {0x80, "Err:P35"}, {0x40, "Err:P33"}};
    // Each match overwrites the last one, so the last matching entry in table order wins, not the
    // lowest bit. For 0x41, "Err:P07" is replaced by "Err:P33". A zero byte gives an empty string.
    const char* last = "";
    for (const auto& t : kTexts)
        if (r & t.bit)
            last = t.text;
    return last;
}

std::string TileMessageText(const DieTileRecord* r) {
    if (r != nullptr && r->wBadBlockCount != 0 && r->bResult != 0)
        return TileErrorText(r->bResult);
    return "Err: NA.";
}

bool VerdictUnread(const SortingResultModel& m, const ResultSlot& slot) {
    // A slot without a result block is never unread, even when it has no tile record.
    if (SlotBlock(m.CurRsltBlk, slot) == 0)
        return false;
    const DieTileRecord* r = m.TileRecord(slot.ch, slot.bank);
    return r == nullptr || r->filled == kTileUnread;
}

std::optional<std::pair<uint8_t, uint8_t>> WorstTile(const SortingResultModel& m) {
    uint32_t best = 0;
    std::optional<std::pair<uint8_t, uint8_t>> at;
    for (uint8_t c = 0; c < kTileChannels; ++c)
        for (uint8_t b = 0; b < kTileBanks; ++b)
            if (m.AllBBCount[8][c][b] > best) {
                best = m.AllBBCount[8][c][b];
                at = std::pair{c, b};
            }
    return at;
}

std::vector<TilePaint> LunTilePaints(const SortingResultModel& m, const AP_INIState_T& ini, uint8_t lun,
                                     const std::array<std::array<bool, 8>, 4>& hasTile, const SortThresholds& limits) {
    LogPrint("Get Die %d  \n", lun);
    std::vector<TilePaint> paints;
    // Each g is one die-group index of the channel: 8 banks with 2 dies per CE gives g from 0 to
    // 15. Entries are read at g * 4 + c and capped below 64.
    const int perChannel = m.ucTotalBK * std::max<int>(m.ucDiePerCE, 1);
    // A port in neither mode takes the slots of the GDP rule, as the retrieval does.
    for (int c = 0; c < m.ucTotalCH && c < 4; ++c)
        for (int g = 0; g < perChannel && g * 4 + c < 64; ++g) {
            const uint8_t e = ini.b_die_2_cech_GDP[g * 4 + c];
            if (e == 0xFF)
                continue;
            const DiePosition die = PositionOf(static_cast<uint8_t>(c), static_cast<uint8_t>(g), e);
            // Dies of other LUNs and positions that have no built tile are skipped.
            if (die.ucUIDie != lun || !hasTile[die.ucUICH][die.ucUIBK])
                continue;
            const ResultSlot s = SlotOf(die, m.Mode(), m.ucMaxTagBK);
            TilePaint p;
            p.ch = die.ucUICH;
            p.bk = die.ucUIBK;
            // Starts from the reset texts, so a die without counters shows "NA." in every counter.
            p.labels = TileResetTexts();
            const uint16_t block = SlotBlock(m.CurRsltBlk, s);
            LogPrint("Set ucUICH %d,ucUIBK %d,ucUIDie %d  wRsltBlk  %x \n", die.ucUICH, die.ucUIBK, die.ucUIDie, block);
            // The tile record is looked up only when the slot has a result block, so a slot
            // without one paints silver.
            const DieTileRecord* r = block != 0 ? m.TileRecord(s.ch, s.bank) : nullptr;
            if (block == 0)
                LogPrint("wRsltBlk[%d][%d]  %x  \n", s.ch, s.bank, 0);
            // The tile shows what the retrieval showed: nothing for a die that ended before its
            // verdict, the verdict's colour, then the counters.
            if (r != nullptr && r->filled == kTileUnread)
                r = nullptr;
            if (r != nullptr) {
                p.shape = TileColourOf(*r);
                // Counters and the PCB label appear only once the counters were read. In
                // sort-by-drive mode the shape turns InfoBk and hides the verdict colour.
                if (r->filled >= kTileCountersRead) {
                    p.hasResult = true;
                    p.labels = TileCounterTexts(*r, limits, m.g_bSortByDrive != 0);
                    p.centre = PcbPositionLabel(ini, s.ch, s.bank);
                    if (m.g_bSortByDrive != 0)
                        p.shape = ShapeColour::InfoBk;
                }
            }
            // The message label is the die's own, whichever LUN was painted before; a die whose
            // verdict was not read says so.
            if (VerdictUnread(m, s))
                p.labels.push_back({TileLabel::Msg, kVerdictNotReadText, true});
            else
                p.labels.push_back({TileLabel::Msg, TileMessageText(r), false});
            paints.push_back(std::move(p));
        }
    // The worst die counts bad blocks over every LUN, so the red mark lands on the same tile
    // whichever LUN is painted.
    if (m.g_bSortByDrive != 0 && m.ucMarkMaxBBDie != 0)
        if (const auto worst = WorstTile(m))
            for (auto& p : paints)
                if (p.ch == worst->first && p.bk == worst->second)
                    p.shape = ShapeColour::Red;
    return paints;
}

std::array<bool, 8> LunPanelsShown(int diePerCe) {
    std::array<bool, 8> shown{};
    // The die count is rounded down to 8, 4 or 2 panels: 6 dies shows 4 panels, and 1 die or fewer
    // shows none.
    const int n = diePerCe >= 8 ? 8 : diePerCe >= 4 ? 4 : diePerCe >= 2 ? 2 : 0;
    for (int i = 0; i < n; ++i)
        shown[static_cast<std::size_t>(i)] = true;
    return shown;
}

int LunPanelHighlighted(int diePerCe) {
    // Only exactly 2, 4 or 8 dies highlight a panel, that of the highest LUN.
    switch (diePerCe) {
    case 2:
        return 1;
    case 4:
        return 3;
    case 8:
        return 7;
    default:
        return -1;
    }
}

std::array<bool, 8> LunRadiosEnabled(int diePerCe, std::array<bool, 8> current) {
    // Only die counts of 1, 2, 4 or 8 change the radios: 3 returns current unchanged, while 4
    // enables LUNs 0 to 3 and disables the rest.
    if (diePerCe != 1 && diePerCe != 2 && diePerCe != 4 && diePerCe != 8)
        return current;
    std::array<bool, 8> e{};
    for (int i = 0; i < diePerCe; ++i)
        e[static_cast<std::size_t>(i)] = true;
    return e;
}

std::vector<std::vector<std::string>> BBInfoRows(const SortingResultModel& m, bool factory, int layer) {
    std::vector<std::vector<std::string>> rows;
    // A layer outside 0 to 8 gives no rows; layer 8 is the sum over the LUNs.
    if (layer < 0 || layer >= kBBLayers)
        return rows;
    for (int c = 0; c < kTileChannels; ++c) {
        std::vector<std::string> row = {StrPrintf("CH%d", c)};
        for (int b = 0; b < kTileBanks; ++b)
            row.push_back(std::to_string(factory ? m.FactoryBBCount[layer][c][b] : m.AllBBCount[layer][c][b]));
        rows.push_back(std::move(row));
    }
    return rows;
}
