/*
 * Turns the settings' positions in use, their LUN budgets and the ticked LUN boxes into the remap
 * and power tables, the firmware and diagnostic die tables and the die counts.
 * DieMapInputFromRecords copies the input out of AP_INIState and AP_FlashSet. BuildDieMaps works
 * only on that copy and a local DieMaps, and returns either the maps or a fit error. CommitDieMaps
 * then writes a built result into AP_INIState. A position code packs LUN, CE and channel into one
 * byte, and the tables are compacted by repeated ShiftDown passes over fixed-stride lanes.
 */
#include "settings/die_maps.h"

#include "records/records.h"
#include "zavuv/log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>

bool gDieMapChanging = false;

namespace {

bool InUse(uint8_t v) {
    return v != kNoDie && v != kDieRemoved;
}

// Two bits hold the channel, three the CE and the LUN sits above them, so the largest code (LUN 3,
// CE 7, CH 3) is 127, the last of the 128 slots. FitError reads the same fields back with &3,
// >>2&7 and >>5.
uint8_t LunCode(int lun, int ce, int ch) {
    return static_cast<uint8_t>(lun * 32 + ce * 4 + ch);
}

std::string FitError(int ch, int ce, int lun) {
    char text[80];
    std::snprintf(text, sizeof text, "CH%d CE%d LUN%d does not fit the 64-entry die table", ch, ce, lun);
    return text;
}

void LogRow(const char* tag, int ch, const std::array<uint8_t, kMapBanks>& row) {
    LogPrint("%s map CH%d %02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x \n", tag, ch, row[0], row[1], row[2], row[3], row[4],
             row[5], row[6], row[7]);
}

// Logs four entries a line; both table sizes logged here, 64 and 128, are multiples of four.
template <std::size_t N> void LogTable(const char* name, const std::array<uint8_t, N>& table) {
    for (std::size_t i = 0; i + 3 < N; i += 4) {
        LogPrint("%s[%04d] = %02x, %02x, %02x, %02x\n", name, static_cast<int>(i), table[i], table[i + 1], table[i + 2],
                 table[i + 3]);
    }
}

void LogSeparator() {
    LogPrint("%s\n", std::string(119, '=').c_str());
}

// Operator view: channels ranked by their positions in use, most first, equal counts in
// channel order.
std::string OperatorView(const ChCeMap& remap) {
    // Each printed line is labelled with its rank i, while its marks come from the channel ranked
    // there. A mark is O for a position in use and X for 0xFF or 0xEE.
    std::array<int, kMapChannels> order{};
    std::iota(order.begin(), order.end(), 0);
    auto used = [&](int ch) {
        return std::count_if(remap[static_cast<std::size_t>(ch)].begin(), remap[static_cast<std::size_t>(ch)].end(),
                             InUse);
    };
    // stable_sort keeps channels with equal counts in index order. Example: counts {2,5,5,1} rank
    // as CH1, CH2, CH0, CH3.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return used(a) > used(b); });
    std::string text;
    char part[24];
    for (int i = 0; i < kMapChannels; ++i) {
        std::snprintf(part, sizeof part, "\nCH[%d] | ", i);
        text += part;
        const auto& row = remap[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
        for (int ce = 0; ce < kMapBanks; ++ce) {
            std::snprintf(part, sizeof part, InUse(row[static_cast<std::size_t>(ce)]) ? " (%d)O " : " (%d)X ", ce);
            text += part;
        }
    }
    return text;
}

// Rows packed to the left, then columns packed upward; entries keep their order.
void PackRemap(ChCeMap& remap) {
    // Only 0xFF counts as empty, so 0xEE must already be turned into 0xFF. Example: row
    // FF,21,FF,23 becomes 21,23,FF,FF. The column pass then lifts entries into channels whose slot
    // at that CE is empty, so a row can end up holding another channel's codes.
    for (auto& row : remap) {
        std::stable_partition(row.begin(), row.end(), [](uint8_t v) { return v != kNoDie; });
    }
    for (int ce = 0; ce < kMapBanks; ++ce) {
        std::array<uint8_t, kMapChannels> column{};
        for (int ch = 0; ch < kMapChannels; ++ch) {
            column[static_cast<std::size_t>(ch)] = remap[static_cast<std::size_t>(ch)][static_cast<std::size_t>(ce)];
        }
        std::stable_partition(column.begin(), column.end(), [](uint8_t v) { return v != kNoDie; });
        for (int ch = 0; ch < kMapChannels; ++ch) {
            remap[static_cast<std::size_t>(ch)][static_cast<std::size_t>(ce)] = column[static_cast<std::size_t>(ch)];
        }
    }
}

// One pass of the move toward lower slots: an empty slot takes the entry `step` later.
template <std::size_t N> void ShiftDown(std::array<uint8_t, N>& table, std::size_t first, std::size_t last, int step) {
    // Callers keep last + step inside the table: 123+4 and 59+4 are the last slots of 128 and 64.
    // A moved entry lands in a slot already passed, so one pass moves it at most one step. An
    // entry never leaves its lane (index mod step), and entries keep their order.
    for (std::size_t i = first; i <= last; ++i) {
        if (table[i] == kNoDie) {
            table[i] = table[i + static_cast<std::size_t>(step)];
            table[i + static_cast<std::size_t>(step)] = kNoDie;
        }
    }
}

} // namespace

DieMapInput DieMapInputFromRecords(const LunBoxes& boxes) {
    // bLunMap is flat, with eight CEs per channel, so CH1 CE2 is entry 10. banks is
    // AP_FlashSet.ucBank as last set, which GetGlobalParameter takes from MPBank.
    const AP_INIState_T& s = AP_INIState;
    DieMapInput in;
    for (int ch = 0; ch < kMapChannels; ++ch) {
        for (int ce = 0; ce < kMapBanks; ++ce) {
            in.ui[static_cast<std::size_t>(ch)][static_cast<std::size_t>(ce)] = s.bBank_Ch_UI[ch][ce];
            in.lunMap[static_cast<std::size_t>(ch)][static_cast<std::size_t>(ce)] = s.bLunMap[ch * kMapBanks + ce];
        }
    }
    std::memcpy(in.fwChannelSet.data(), s.FwChannelSet, sizeof s.FwChannelSet);
    std::memcpy(in.fwBankSet.data(), s.FwBankSet, sizeof s.FwBankSet);
    in.banks = AP_FlashSet.ucBank;
    in.boxes = boxes;
    return in;
}

ChCeMap GetDieReMapPower(const ChCeMap& remap) {
    // Example: in CE column 0, entries in use at CH0, CH1 and CH3 and 0xEE at CH2 give 3,3,FF,3.
    // At most four channels add to the byte counter.
    ChCeMap power{};
    for (std::size_t ce = 0; ce < kMapBanks; ++ce) {
        uint8_t n = 0;
        for (std::size_t ch = 0; ch < kMapChannels; ++ch) {
            n = static_cast<uint8_t>(n + (InUse(remap[ch][ce]) ? 1 : 0));
        }
        for (std::size_t ch = 0; ch < kMapChannels; ++ch) {
            power[ch][ce] = InUse(remap[ch][ce]) ? n : kNoDie;
        }
    }
    return power;
}

DieMapBuild BuildDieMaps(const DieMapInput& in) {
    LogPrint("========================= Set DieReMapPara ==========================\n");
    DieMaps m;
    // Each position in use gets its own code ch×16 + ce (CH2 CE3 is 0x23), whatever value
    // bBank_Ch_UI holds there. 0xFF and 0xEE stay as they are until the power table and operator
    // view have been taken from this unpacked map.
    for (std::size_t ch = 0; ch < kMapChannels; ++ch) {
        for (std::size_t ce = 0; ce < kMapBanks; ++ce) {
            const uint8_t ui = in.ui[ch][ce];
            if (ui == kNoDie || ui == kDieRemoved) {
                m.remap[ch][ce] = ui;
            } else {
                ++m.dieNumCount;
                m.remap[ch][ce] = static_cast<uint8_t>(ch * 16 + ce);
            }
        }
    }
    m.power = GetDieReMapPower(m.remap);
    m.operatorView = OperatorView(m.remap);
    // Presence comes from the power table before packing, so it follows the physical channels and
    // CEs in use.
    for (std::size_t ch = 0; ch < kMapChannels; ++ch) {
        for (std::size_t ce = 0; ce < kMapBanks; ++ce) {
            if (m.power[ch][ce] != kNoDie) {
                m.channelPresent[ch] = true;
                m.cePresent[ce] = true;
            }
        }
    }

    for (int ch = 0; ch < kMapChannels; ++ch) {
        auto& row = m.remap[static_cast<std::size_t>(ch)];
        // 0xEE becomes 0xFF only after power and view are taken, so that PackRemap treats removed
        // positions as empty.
        std::replace(row.begin(), row.end(), kDieRemoved, kNoDie);
        LogRow("[Org]", ch, row);
    }
    PackRemap(m.remap);
    for (int ch = 0; ch < kMapChannels; ++ch) {
        LogRow("[Swap]", ch, m.remap[static_cast<std::size_t>(ch)]);
    }

    auto box = [&](int ch, int ce, int lun) {
        return in.boxes[static_cast<std::size_t>(ch)][static_cast<std::size_t>(ce)][static_cast<std::size_t>(lun)];
    };
    int checked = 0;
    for (int ch = 0; ch < kMapChannels; ++ch) {
        for (int ce = 0; ce < kMapBanks; ++ce) {
            for (int lun = 0; lun < kLunsPerBank; ++lun) {
                // Counts every ticked box, whether or not its position is in use or within its
                // budget. The total is at most 4×8×4 = 128, which fits the byte.
                checked += box(ch, ce, lun) ? 1 : 0;
            }
        }
    }
    m.lunNumCount = static_cast<uint8_t>(checked);

    // Firmware LUN list: each position takes at most bLunMap of its ticked LUNs.
    std::array<uint8_t, kLunSlots> work{};
    work.fill(kNoDie);
    ChCeMap budget = in.lunMap;
    // LUNs are taken LUN by LUN across all positions. Example: a budget of 2 with boxes on LUN 0,
    // 1 and 3 keeps LUN 0 and 1. A budget of 0 takes none, and 0xFF allows all four. bBank_Ch_UI
    // is not consulted here.
    for (int lun = 0; lun < kLunsPerBank; ++lun) {
        for (int ce = 0; ce < kMapBanks; ++ce) {
            for (int ch = 0; ch < kMapChannels; ++ch) {
                uint8_t& left = budget[static_cast<std::size_t>(ch)][static_cast<std::size_t>(ce)];
                if (box(ch, ce, lun) && left != 0) {
                    const uint8_t code = LunCode(lun, ce, ch);
                    // Each code goes into the slot of its own number, so two positions never share
                    // a slot.
                    work[code] = code;
                    --left;
                }
            }
        }
    }
    // 32 passes pack each of the four stride-4 lanes to its start. Each lane has 32 slots and
    // holds one channel (code mod 4), and CE and LUN order within the channel is kept.
    for (int pass = 0; pass < 32; ++pass) {
        ShiftDown(work, 0, 123, 4);
    }

    m.die2cechFW.fill(kNoDie);
    m.cech2dieFW.fill(kNoDie);
    m.die2cechGDP.fill(kNoDie);
    int k = 0;
    // Reading work in slot order interleaves the channels. Die k's code goes into die2cechFW[k],
    // and cech2dieFW maps the code back to k. Example: if only 0x00 and 0x01 remain, they are dies
    // 0 and 1, and cech2dieFW[0x01] = 1.
    for (const uint8_t code : work) {
        if (code == kNoDie) {
            continue;
        }
        // More than 64 kept LUNs refuse the whole build while the records are still untouched. The
        // message names the first code that has no place.
        if (k >= kDieTableEntries) {
            return {std::nullopt, FitError(code & 3, (code >> 2) & 7, code >> 5)};
        }
        m.die2cechFW[static_cast<std::size_t>(k)] = code;
        m.cech2dieFW[code] = static_cast<uint8_t>(k);
        ++k;
    }

    // Diagnostic firmware's table over the logical channel and CE order.
    for (int lun = 0; lun < kLunsPerBank; ++lun) {
        // i and j are logical channel and CE indices, and fwChannelSet and fwBankSet give the
        // physical c and e. In x, the logical channel takes the low two bits, the CE steps by 4,
        // and each LUN adds a block of 4×banks. Example: banks 2, i 1, j 1, LUN 1 gives x = 1+4+8
        // = 13.
        for (int i = 0; i < kMapChannels; ++i) {
            for (int j = 0; j < kMapBanks; ++j) {
                const uint8_t c = in.fwChannelSet[static_cast<std::size_t>(i)];
                const uint8_t e = in.fwBankSet[static_cast<std::size_t>(j)];
                if (c >= kMapChannels || e >= kMapBanks) {
                    continue; // 0xFF: not used
                }
                // Unlike the firmware list, this table skips a position whose bLunMap is 0xFF or
                // that is not in use. It takes every ticked LUN there, with no budget.
                if (in.lunMap[c][e] == kNoDie || !InUse(in.ui[c][e]) || !box(c, e, lun)) {
                    continue;
                }
                const int x = i + 4 * j + 4 * in.banks * lun;
                LogPrint("Check index 0x%d \n", x);
                if (x < 0 || x >= kDieTableEntries) {
                    return {std::nullopt, FitError(c, e, lun)};
                }
                // The slot holds the physical code built from c and e, not from the logical
                // indices.
                m.die2cechGDP[static_cast<std::size_t>(x)] = LunCode(lun, e, c);
            }
        }
    }
    LogTable("[Org]_die_2_cech_GDP", m.die2cechGDP);
    // 16 passes close the gaps in each stride-4 lane of 16 slots. Then three step-1 passes per
    // group of four pack each group to its left, e.g. FF,a,FF,b becomes a,b,FF,FF.
    for (int pass = 0; pass < 16; ++pass) {
        ShiftDown(m.die2cechGDP, 0, 59, 4);
    }
    LogTable("[Up]_die_2_cech_GDP", m.die2cechGDP);
    for (std::size_t g = 0; g < kDieTableEntries; g += 4) {
        for (int pass = 0; pass < 3; ++pass) {
            ShiftDown(m.die2cechGDP, g, g + 2, 1);
        }
    }
    LogTable("[Left]_die_2_cech_GDP", m.die2cechGDP);

    LogSeparator();
    LogPrint("CH%d  BK%d \n", AP_FlashSet.ucChannel, AP_FlashSet.ucBank);
    LogSeparator();
    LogTable("b_die_2_cech_FW", m.die2cechFW);
    LogSeparator();
    LogTable("b_cech_2_die_FW", m.cech2dieFW);
    LogSeparator();
    for (int ch = 0; ch < kMapChannels; ++ch) {
        LogRow("bUnbalance", ch, m.remap[static_cast<std::size_t>(ch)]);
    }
    LogSeparator();
    LogTable("b_die_2_cech_GDP", m.die2cechGDP);
    LogSeparator();
    for (int ch = 0; ch < kMapChannels; ++ch) {
        LogPrint("Set bLunMap CH%d %02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x \n", ch, in.lunMap[ch][0], in.lunMap[ch][1],
                 in.lunMap[ch][2], in.lunMap[ch][3], in.lunMap[ch][4], in.lunMap[ch][5], in.lunMap[ch][6],
                 in.lunMap[ch][7]);
    }
    LogSeparator();
    return {std::move(m), {}};
}

void CommitDieMaps(const DieMaps& m) {
    // Writes only the tables and counts. channelPresent, cePresent and operatorView serve the
    // caller's boxes and message and are not stored.
    AP_INIState_T& s = AP_INIState;
    for (std::size_t ch = 0; ch < kMapChannels; ++ch) {
        std::memcpy(s.bBank_Ch_Remap[ch], m.remap[ch].data(), kMapBanks);
        std::memcpy(s.bBank_Ch_Power[ch], m.power[ch].data(), kMapBanks);
    }
    s.bDieNumCount = m.dieNumCount;
    s.bLunNumCount = m.lunNumCount;
    std::memcpy(s.b_die_2_cech_FW, m.die2cechFW.data(), sizeof s.b_die_2_cech_FW);
    std::memcpy(s.b_cech_2_die_FW, m.cech2dieFW.data(), sizeof s.b_cech_2_die_FW);
    std::memcpy(s.b_die_2_cech_GDP, m.die2cechGDP.data(), sizeof s.b_die_2_cech_GDP);
}

std::array<uint32_t, kMapChannels> LunMapSetFromBoxes(const LunBoxes& boxes) {
    // Example: CE 2, LUN 1 ticked on CH0 sets bit 9 (0x200) of sets[0]. CE 7, LUN 3 uses bit 31,
    // the top of the mask.
    std::array<uint32_t, kMapChannels> sets{};
    for (std::size_t ch = 0; ch < kMapChannels; ++ch) {
        for (std::size_t ce = 0; ce < kMapBanks; ++ce) {
            for (std::size_t lun = 0; lun < kLunsPerBank; ++lun) {
                if (boxes[ch][ce][lun]) {
                    sets[ch] |= 1u << (ce * 4 + lun);
                }
            }
        }
    }
    return sets;
}

uint8_t AutoCbThreshold(uint8_t dieNumCount, bool qdp) {
    // Examples: 2 positions give 2 with bQDP and 4 without it. 3 without bQDP gives 6, 5 gives 5
    // either way, and 0 gives 0.
    if (qdp && (dieNumCount == 2 || dieNumCount == 3)) {
        return dieNumCount;
    }
    return static_cast<uint8_t>(dieNumCount > 3 ? dieNumCount : 2 * dieNumCount);
}
