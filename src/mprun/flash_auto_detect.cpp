/*
 * Holds the candidate list that a flash detection leaves for the flash detection dialog, and the
 * code that fills and reads it. MatchFlashModule resets and refills tbl_FlashSelectedNum,
 * tbl_FlashVendorIndex and tbl_FlashCodeIndex from a parsed module record. FlashCandidateEntry
 * turns a candidate back into a flash-list entry, and DefaultFlashCandidate picks one by the part
 * number that PartNumberFromParamPage stored. ApplyFlashModuleSettings writes the record's maps
 * and counts into the INI state, and FlashDetectSummary formats the record for the operator.
 */
#include "mprun/flash_auto_detect.h"

#include "zavuv/log.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <cstring>

int32_t tbl_FlashSelectedNum = 0;
std::array<int32_t, kFlashCandidateSlots> tbl_FlashVendorIndex{};
std::array<int32_t, kFlashCandidateSlots> tbl_FlashCodeIndex{};
char gFlashPartNumber[21] = {};
int gFlashDetectTypeIndex = 0;

namespace {

// Reads a fixed-size char field that may lack a NUL, stopping at the first NUL or at size.
std::string Field(const char* text, std::size_t size) {
    return {text, strnlen(text, size)};
}

// Strips trailing blanks and NULs, so a padded table name compares equal to a shorter part number.
std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

// One distinct candidate of this detection: its IDs, LUNs per CE, full name less its last letter.
struct SeenCandidate {
    std::array<uint8_t, 6> id{};
    uint8_t luns = 0;
    std::string stem;
};

} // namespace

void ResetFlashDetection() {
    tbl_FlashSelectedNum = 0;
    tbl_FlashVendorIndex.fill(0);
    tbl_FlashCodeIndex.fill(0);
    std::memset(gFlashPartNumber, 0, sizeof gFlashPartNumber);
    gFlashDetectTypeIndex = 0;
}

ParamPageKind PartNumberFromParamPage(std::span<const uint8_t> page, char (&part)[21]) {
    std::memset(part, 0, sizeof part);
    if (page.size() < 64)
        return ParamPageKind::None;
    const bool onfi = std::memcmp(page.data(), "ONFI", 4) == 0, jesd = std::memcmp(page.data(), "JESD", 4) == 0;
    if (!onfi && !jesd)
        return ParamPageKind::None;
    // Only 20 bytes are copied, so part[20] stays the NUL from the memset above.
    std::memcpy(part, page.data() + 44, 20);
    return onfi ? ParamPageKind::Onfi : ParamPageKind::Jedec;
}

// E.g. vendor index 2 whose FlashVendorStart is 30, with code 3, gives entry 33. An index past the
// candidates, an unknown vendor or an entry outside the table gives -1.
int FlashCandidateEntry(int n) {
    if (n < 0 || n >= tbl_FlashSelectedNum || n >= kFlashCandidateSlots)
        return -1;
    const int v = tbl_FlashVendorIndex[static_cast<std::size_t>(n)];
    if (v < 0 || v >= kMaxFlashVendors)
        return -1;
    const int e = FlashVendorStart[static_cast<std::size_t>(v)] + tbl_FlashCodeIndex[static_cast<std::size_t>(n)];
    return e >= 0 && e < kMaxFlashRecords ? e : -1;
}

int DefaultFlashCandidate() {
    const std::string part = TrimRight(Field(gFlashPartNumber, sizeof gFlashPartNumber));
    if (part.empty())
        return 0;
    // Candidates whose entry is -1 are skipped. Both a missing part number and no match return 0.
    for (int n = 0; n < std::min<int>(tbl_FlashSelectedNum, kFlashCandidateSlots); ++n) {
        const int e = FlashCandidateEntry(n);
        if (e < 0)
            continue;
        const FlashRecord& r = FlashTable[static_cast<std::size_t>(e)];
        if (TrimRight(Field(r.FlashFullName, sizeof r.FlashFullName)) == part)
            return n;
    }
    return 0;
}

FlashMatch MatchFlashModule(const FlashModuleRecord& rec, std::span<const FlashRecord> list, int count,
                            std::span<const int> vendorStart, int vendorCount) {
    FlashMatch m;
    // 0xFF marks the channel/bank pairs that no flash-list entry matched.
    for (auto& row : m.lunMap)
        row.fill(0xFF);
    // The candidate count restarts on every call, so the globals describe only this detection.
    tbl_FlashSelectedNum = 0;
    std::vector<SeenCandidate> seen;
    count = std::clamp(count, 0, static_cast<int>(list.size()));
    vendorCount = std::clamp(vendorCount, 0, static_cast<int>(vendorStart.size()));
    for (int ci = 0; ci < rec.channels && ci < 4; ++ci) {
        for (int bi = 0; bi < rec.banks && bi < 8; ++bi) {
            const uint8_t channel = rec.channelList[static_cast<std::size_t>(ci)];
            const uint8_t bank = rec.bankList[static_cast<std::size_t>(bi)];
            if (channel >= 4 || bank >= 8)
                continue; // a parsed record never holds these
            const auto& slot = rec.idSlots[static_cast<std::size_t>(channel) * 8 + bank];
            // A slot whose first ID byte is 0 is treated as a position that reported no ID.
            if (slot[0] == 0)
                continue;
            for (int e = 0; e < count; ++e) {
                const FlashRecord& r = list[static_cast<std::size_t>(e)];
                if (std::memcmp(r.FlashID, slot.data(), 6) != 0)
                    continue;
                m.found = true;
                const std::string full = Field(r.FlashFullName, sizeof r.FlashFullName);
                m.log.push_back(StrPrintf("indix%d Lun = %d \n", e, r.ucDiePerCE));
                m.log.push_back(StrPrintf("indix%d FlashFullName = %s \n", e, full.c_str()));
                // The pair's LUN count is written for every matching entry, before the repeat and
                // cap checks, so the last matching entry decides it.
                m.lunMap[channel][bank] = r.ucDiePerCE;
                SeenCandidate c;
                std::memcpy(c.id.data(), r.FlashID, 6);
                c.luns = r.ucDiePerCE;
                // Dropping the last letter lets names that differ only in their final character
                // count as one candidate.
                c.stem = full.empty() ? full : full.substr(0, full.size() - 1);
                const bool repeat = std::any_of(seen.begin(), seen.end(), [&c](const SeenCandidate& s) {
                    return s.id == c.id && s.luns == c.luns && s.stem == c.stem;
                });
                // A repeated candidate ends the list scan for this die; the next die starts again
                // at entry 0.
                if (repeat)
                    break;
                // Because kFlashCandidateLimit is below kFlashCandidateSlots, the index n stays
                // inside the arrays. Past the limit the scan goes on so lunMap still fills, and
                // the note is logged once.
                if (static_cast<int>(seen.size()) >= kFlashCandidateLimit) {
                    if (!m.candidatesCapped)
                        m.log.push_back(StrPrintf("######### - more than %d flash candidates, the rest left out\n",
                                                  kFlashCandidateLimit));
                    m.candidatesCapped = true;
                    continue;
                }
                seen.push_back(c);
                int v = 0;
                // Takes the last vendor whose start is at or below e; with ascending starts that
                // is e's vendor. E.g. starts {0, 12, 30} and e = 33 give v = 2 and code 3.
                for (int k = 0; k < vendorCount; ++k)
                    if (vendorStart[static_cast<std::size_t>(k)] <= e)
                        v = k;
                const int code = e - (vendorCount > 0 ? vendorStart[static_cast<std::size_t>(v)] : 0);
                const auto n = static_cast<std::size_t>(tbl_FlashSelectedNum);
                tbl_FlashVendorIndex[n] = v;
                tbl_FlashCodeIndex[n] = code;
                m.log.push_back(StrPrintf("tbl_FlashVendorIndex[%d] = %d \n", tbl_FlashSelectedNum, v));
                m.log.push_back(StrPrintf("tbl_FlashCodeIndex[%d] = %d \n", tbl_FlashSelectedNum, code));
                m.lastVendor = v;
                m.lastCode = code;
                ++tbl_FlashSelectedNum;
            }
        }
    }
    return m;
}

void ApplyFlashModuleSettings(const FlashModuleRecord& rec, const FlashMatch& m, AP_INIState_T& ini) {
    // The record is taken as valid: C and B of at least 1 and channel and bank numbers in range,
    // since C - 1 and B - 1 index the lists below.
    const int C = rec.channels, B = rec.banks;
    std::memset(ini.bLunMap, 0xFF, sizeof ini.bLunMap);
    ini.bLunNumCount = 0;
    std::memset(ini.LunMapSet, 0, sizeof ini.LunMapSet);
    for (int ci = 0; ci < C; ++ci) {
        for (int bi = 0; bi < B; ++bi) {
            const uint8_t ch = rec.channelList[static_cast<std::size_t>(ci)];
            const uint8_t bank = rec.bankList[static_cast<std::size_t>(bi)];
            const uint8_t luns = m.lunMap[ch][bank];
            ini.bLunMap[ch * 8 + bank] = luns;
            if (luns == 0xFF)
                continue;
            // Each LUN of a bank takes one bit of its channel's word, 4 bits per bank. E.g. bank 2
            // with 2 LUNs sets bits 8 and 9.
            for (int l = 0; l < std::min<int>(luns, 4); ++l) {
                ++ini.bLunNumCount;
                ini.LunMapSet[ch] |= 1u << (bank * 4 + l);
            }
        }
    }
    ini.Channel = static_cast<uint8_t>(C);
    ini.Bank = static_cast<uint8_t>(B);
    ini.MPChannel = static_cast<uint8_t>(C);
    ini.MPBank = static_cast<uint8_t>(B);
    std::memcpy(ini.FwBankSet, rec.bankList.data(), 8);
    std::memcpy(ini.FwChannelSet, rec.channelList.data(), 4);
    // Derived from the last listed numbers. E.g. channels {0, 1, 3} give bMaxChNum 4.
    ini.bMaxChNum = static_cast<uint8_t>(ini.FwChannelSet[C - 1] + 1);
    ini.bMaxCENum = static_cast<uint8_t>(ini.FwBankSet[B - 1] + 1);
    std::memset(ini.bCEMP_CB, 0, sizeof ini.bCEMP_CB);
    std::memset(ini.bCHMP_CB, 0, sizeof ini.bCHMP_CB);
    for (int i = 0; i < B; ++i)
        ini.bCEMP_CB[ini.FwBankSet[i]] = 1;
    for (int i = 0; i < C; ++i)
        ini.bCHMP_CB[ini.FwChannelSet[i]] = 1;
    // The die table marks each reported die's position in use (1) and every other position
    // "no die" (0xFF), as the die maps read it.
    uint8_t table[4][8];
    std::memset(table, 0xFF, sizeof table);
    ini.bDieNumCount = 0;
    for (const FlashModuleDie& d : rec.dies) {
        if (d.bank == 0xFF)
            continue;
        ++ini.bDieNumCount;
        table[d.channel][d.bank] = 1;
    }
    std::memcpy(ini.bBank_Ch_Ph, table, sizeof table);
    std::memcpy(ini.bBank_Ch_UI, table, sizeof table);
    // The unused list tails become 0xFF only after the loops above, which read just the first B
    // and C entries.
    for (int i = B; i < 8; ++i)
        ini.FwBankSet[i] = 0xFF;
    for (int i = C; i < 4; ++i)
        ini.FwChannelSet[i] = 0xFF;
}

std::string FlashDetectSummary(const std::string& partNumber, const FlashModuleRecord& rec) {
    std::string s = StrPrintf("Flash's Part Number: %s\nFlash's CE: %d\nFlash's ID: 0x%02X 0x%02X 0x%02X 0x%02X "
                              "0x%02X 0x%02X\nSSD's Total Channel: %d\nSSD's Total Bank: %d\n",
                              partNumber.c_str(), rec.ceCount, rec.id[0], rec.id[1], rec.id[2], rec.id[3], rec.id[4],
                              rec.id[5], rec.channels, rec.banks);
    for (int ch = 0; ch < 4; ++ch) {
        s += StrPrintf("\nCH[%d] | ", ch);
        for (int bank = 0; bank < 8; ++bank) {
            const bool die = std::any_of(rec.dies.begin(), rec.dies.end(), [&](const FlashModuleDie& d) {
                return d.bank != 0xFF && d.bank == bank && d.channel == ch;
            });
            // Each channel row marks a bank that holds a die with X and an empty bank with O.
            s += StrPrintf(die ? " (%d)X " : " (%d)O ", bank);
        }
    }
    return s;
}
