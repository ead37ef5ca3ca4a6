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

std::vector<FlashIdRow> ReadFlashIdList(uint8_t port, const AP_INIState_T& ini, int channels, int banks, int diePerCe) {
    std::vector<uint8_t> buffer(512, 0);
    VP_EnableVendorCmd(port, true);
    std::vector<FlashIdRow> rows;
    for (int i = 0; i < std::max(diePerCe, 1); ++i)
        for (int j = 0; j < banks; ++j)
            for (int k = 0; k < channels && k < 4; ++k) {
                const uint8_t r = j < 8 ? ini.bBank_Ch_Remap[k][j] : 0xFF;
                if (ini.bUnbalance != 0) {
                    LogPrint("bCheckFlashID   bBank_Ch_Remap = %d\n", r);
                    if (r == 0xFF)
                        continue;
                }
                if (j * 4 + k >= 64 || ini.b_die_2_cech_GDP[j * 4 + k] == 0xFF)
                    continue;
                std::fill(buffer.begin(), buffer.end(), 0);
                if (!VA_ReadFlashID(port, static_cast<uint8_t>(k), static_cast<uint8_t>(j + banks * i), buffer.data(),
                                    1, 0, ini.bEnSDML_UI != 0 ? 1 : 0)) {
                    LogPrint("Command Error");
                    return rows;
                }
                FlashIdRow row;
                row.number = static_cast<int>(rows.size()) + 1;
                row.channel = static_cast<uint8_t>(r >> 4);
                row.bankLun = StrPrintf("%d(%d)", r & 0x0F, i);
                std::copy_n(buffer.begin(), 7, row.id.begin());
                rows.push_back(row);
            }
    return rows;
}
