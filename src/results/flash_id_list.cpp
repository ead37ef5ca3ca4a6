/*
 * Reads the 7-byte NAND ID of each listed die position into numbered rows and stops at the first
 * failed read. A position (bank j, channel k) is listed unless its die-to-CE entry is 0xFF or, on
 * an unbalanced drive, its remap entry is 0xFF. The same test first counts the expected dies, so a
 * cut list can say how far it got.
 */
#include "results/flash_id_list.h"

#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/page_ops.h"
#include "zavuv/str_printf.h"

#include <algorithm>

std::vector<std::string> FlashIdRow::Cells() const {
    std::vector<std::string> cells = {std::to_string(number), std::to_string(channel), bankLun};
    for (uint8_t b : id)
        cells.push_back(StrPrintf("0x%02X", b));
    return cells;
}

FlashIdList ReadFlashIdList(uint8_t port, const AP_INIState_T& ini, int channels, int banks, int diePerCe) {
    const int luns = std::max(diePerCe, 1);
    // At most four channels are read, and at least one LUN, so diePerCe = 0 still reads each
    // position once.
    const int chs = std::min(channels, 4);
    // Banks past 8 have no remap entry and count as 0xFF.
    const auto remap = [&](int j, int k) -> uint8_t { return j < 8 ? ini.bBank_Ch_Remap[k][j] : 0xFF; };
    const auto listed = [&](int j, int k) {
        return (ini.bUnbalance == 0 || remap(j, k) != 0xFF) && j * 4 + k < 64 &&
               ini.b_die_2_cech_GDP[j * 4 + k] != 0xFF;
    };
    std::size_t dies = 0; // the positions the list reads when none fails
    for (int j = 0; j < banks; ++j)
        for (int k = 0; k < chs; ++k)
            dies += listed(j, k) ? static_cast<std::size_t>(luns) : 0;
    std::vector<uint8_t> buffer(512, 0);
    VP_EnableVendorCmd(port, true);
    FlashIdList list;
    for (int i = 0; i < luns; ++i)
        for (int j = 0; j < banks; ++j)
            for (int k = 0; k < chs; ++k) {
                const uint8_t r = remap(j, k);
                if (ini.bUnbalance != 0)
                    LogPrint("bCheckFlashID   bBank_Ch_Remap = %d\n", r);
                if (!listed(j, k))
                    continue;
                // Cleared before each read, so bytes from the previous die do not stay where this
                // read writes none.
                std::fill(buffer.begin(), buffer.end(), 0);
                // The CE combines bank and LUN: with 4 banks, bank 2 of LUN 1 is CE 6.
                if (!VA_ReadFlashID(port, static_cast<uint8_t>(k), static_cast<uint8_t>(j + banks * i), buffer.data(),
                                    1, 0, ini.bEnSDML_UI != 0 ? 1 : 0)) {
                    LogPrint("Command Error");
                    // A short list is not the drive's die count: it says where it ends, in the
                    // list's own columns.
                    list.cut = StrPrintf("The ID read of CH %d, Bank(Lun) %d(%d) failed: the list ends there (%zu of "
                                         "%zu dies read).",
                                         r >> 4, r & 0x0F, i, list.rows.size(), dies);
                    LogPrint("\n%s\n", list.cut.c_str());
                    return list;
                }
                FlashIdRow row;
                row.number = static_cast<int>(list.rows.size()) + 1;
                // Channel and bank come from the remap's high and low nibbles, not from k and j.
                row.channel = static_cast<uint8_t>(r >> 4);
                row.bankLun = StrPrintf("%d(%d)", r & 0x0F, i);
                std::copy_n(buffer.begin(), 7, row.id.begin());
                list.rows.push_back(row);
            }
    return list;
}
