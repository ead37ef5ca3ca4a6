/*
 * Reads the parameter INI through the INI engine into the global AP_INIState, AP_FwSet and
 * AP_FlashSet records, then derives die capacity, HSPD capacity and DCO_SYS from the flash
 * geometry and cell type. It also picks a parameter file from the PARA folder by its name.
 * fn_FindMatchParaINI stores the chosen name in ExtParaFile, and CheckParaIniMatch tests that
 * stored name again with the same ParaNameFlags rules. ReadParaIni relies on bLunNumCount,
 * bEnRaidByDie, the pure and turbo flags and the flash geometry fields being set before it runs.
 * ParaNameFlags relies on FlashUniName, ucFlashMaker and bEnVirtualDieRaid.
 */
#include "settings/para_ini.h"

#include "platform/paths.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/notifier.h"
#include "zavuv/ini_engine.h"
#include "zavuv/log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

using settings::FieldText;
using settings::StoreText;

namespace {

constexpr const char* kParaText = "Para"; // chooses the engine's parameter text
// A CAPACITY, HSPD_CAPACITY or DCO value equal to this (the uint16 maximum) means the value is
// derived from the flash geometry below rather than taken as given. PE's default of 65535 is never
// compared with it.
constexpr uint16_t kDerive = 65535;
// Index into enTestItemIndex that CheckParaIniMatch tests; a zero there skips the name check.
constexpr int kDownloadItem = 10;

bool DetailLogOn() {
    return DozLogOn(kDozLogDetail);
}

bool Contains(std::string_view name, std::string_view part) {
    return name.find(part) != std::string_view::npos;
}

// The first four characters of FlashUniName, or fewer when the name is shorter; a file name must
// contain them to get bit 0x02.
std::string NandKey() {
    return std::string(FieldText(AP_INIState.FlashUniName).substr(0, 4));
}

// SYS_BU plus the firmware log blocks, added wide and held to what the 16-bit field can
// hold: a hostile value neither overflows nor wraps round to a small count.
uint16_t SystemBlockCount(int sysBu, uint16_t logBlocks) {
    // Example: SYS_BU 23 plus 4 log blocks gives 27; SYS_BU -30 gives 0; 70000 gives 65535.
    const int64_t sum = static_cast<int64_t>(sysBu) + logBlocks;
    return static_cast<uint16_t>(std::clamp<int64_t>(sum, 0, std::numeric_limits<uint16_t>::max()));
}

// Rounds up before the int conversion, so 256.0 / 3 = 85.33 becomes 86.
int CeilInt(double v) {
    return static_cast<int>(std::ceil(v));
}

// System blocks of the BiCS3 parts by the second and third flash-ID bytes.
void SetBics3SystemBlocks() {
    // Rows are matched on the exact pair of ID bytes, and the first match wins. twoLun is used
    // when bLunNumCount is 2, other otherwise.
    struct Row {
        uint8_t id1, id2;
        int twoLun, other; // -1: 32G part, left unchanged
    };
    static constexpr Row kRows[] = {{0x3A, 0x98, 23, 15}, {0x3C, 0x99, 23, 15}, {0x3E, 0x98, 71, 39},
                                    {0x3E, 0x99, -1, -1}, {0x3E, 0x9A, 23, 15}, {0x48, 0x99, 71, 39},
                                    {0x48, 0x9A, -1, -1}};
    const uint8_t id1 = AP_FwSet.FlashID[1];
    const uint8_t id2 = AP_FwSet.FlashID[2];
    for (const Row& row : kRows) {
        if (row.id1 != id1 || row.id2 != id2) {
            continue;
        }
        if (row.twoLun < 0) {
            if (DetailLogOn()) {
                LogPrint("32G\n");
            }
        } else {
            // This replaces the wFW_BLKQnty that ReadParaIni built from SYS_BU plus
            // FwLogBlkUnitQnty, so the table value stands without the log blocks.
            AP_INIState.wFW_BLKQnty = static_cast<uint16_t>(AP_INIState.bLunNumCount == 2 ? row.twoLun : row.other);
        }
        return;
    }
    // No row matched: wFW_BLKQnty keeps the value ReadParaIni gave it.
    LogPrint("Not define this SYS_BU\n");
}

// Logs the values as read, before any derivation or override; LogFinalValues logs them again
// afterwards.
void LogOrgValues() {
    const AP_INIState_T& s = AP_INIState;
    LogPrint("[ORG] ReadPara INI  --- bVDNUM %d  bMergeBUNUM %d  blastBadRation %d  wHSPDC_BLKQnty(FIX_SLC_BU) %d  "
             "wFW_BLKQnty(SYS_BU) %d   wHSPDCapacity %d   wParaDieCapacity %d   fDieCapacity %2.2f  Timingmode %d   "
             "DCO %d PARTIAL %d  PE %d\n",
             s.bVDNUM, s.bMergeBUNUM, s.blastBadRation, s.wHSPDC_BLKQnty, s.wFW_BLKQnty, s.wHSPDCapacity,
             s.wParaDieCapacity, static_cast<double>(s.fDieCapacity), AP_FwSet.Set_Timingmode, s.wDCO, s.RmpPartialTHR,
             s.wPECycleValue);
}

void LogFinalValues() {
    const AP_INIState_T& s = AP_INIState;
    LogPrint("[Final] ReadPara INI  --- bVDNUM %d  bMergeBUNUM %d  blastBadRation %d  wHSPDC_BLKQnty(FIX_SLC_BU) %d  "
             "wFW_BLKQnty(SYS_BU) %d   wHSPDCapacity %d   wParaDieCapacity %d   fDieCapacity %2.2f  Timingmode %d   "
             "DCO %d PARTIAL %d  PE %d  DCO_SYS %d\n",
             s.bVDNUM, s.bMergeBUNUM, s.blastBadRation, s.wHSPDC_BLKQnty, s.wFW_BLKQnty, s.wHSPDCapacity,
             s.wParaDieCapacity, static_cast<double>(s.fDieCapacity), AP_FwSet.Set_Timingmode, s.wDCO, s.RmpPartialTHR,
             s.wPECycleValue, s.wDCO_SYS);
}

} // namespace

// An empty path returns 0 before anything is touched. A load problem reported by the engine shows
// an error and returns 0 with no field changed. A missing section only warns: every key then takes
// its default and is still applied. The return value is the load result, whatever the derivations
// below do.
int ReadParaIni(const std::string& path) {
    LogPrint("ReadPara INI  --- iniFile = %s \n", path.c_str());
    if (path.empty()) {
        return 0;
    }
    // A failed load that reports no problem text still goes on, so every key takes its default.
    int result = IniLoadPara(path.c_str()) ? 1 : 0;
    if (const std::string problem = IniLoadProblem(); !problem.empty()) {
        // Read as one line, every key would take its default: no setting changes.
        settings::NotifyError("The file " + path + " " + problem);
        return 0;
    }
    AP_INIState_T& s = AP_INIState;

    char section[16];
    // The section follows the LUN count: a count of 2 reads [PARA_2].
    std::snprintf(section, sizeof section, "PARA_%01d", s.bLunNumCount);
    if (IniFindSection(section, kParaText)) {
        LogPrint("ReadPara INI %s  (O) \n", section);
    } else {
        LogPrint("ReadPara INI %s  (X) - Load default value\n", section);
        settings::ShowMessage(std::string("[") + section + "] is not exist! Please check Para setting");
    }
    // Every read goes to this one section, with the default given at each call.
    auto get = [&](const char* key, int def) { return IniGetInt(section, key, def, kParaText); };

    s.bVDNUM = static_cast<uint8_t>(get("VD_NUM", 32));
    s.bMergeBUNUM = static_cast<uint8_t>(get("MERGE_BU", 5));
    s.blastBadRation = static_cast<uint8_t>(get("LAST_BAD_RATION", 10));
    s.wFW_BLKQnty = SystemBlockCount(get("SYS_BU", 23), s.FwLogBlkUnitQnty);
    s.wHSPDC_BLKQnty = static_cast<uint16_t>(get("FIX_SLC_BU", 40));
    s.wHSPDCapacity = static_cast<uint16_t>(get("HSPD_CAPACITY", 20));
    s.wParaDieCapacity = static_cast<uint16_t>(get("CAPACITY", 300));
    // CAPACITY is in tenths: 300 gives fDieCapacity 30.0.
    s.fDieCapacity = static_cast<float>(s.wParaDieCapacity * 0.1);
    AP_FwSet.Set_Timingmode = static_cast<uint8_t>(get("TMC_Type", 0));
    s.wDCO = static_cast<uint16_t>(get("DCO", 20));
    s.RmpPartialTHR = static_cast<uint16_t>(get("PARTIAL", 0));
    s.wPECycleValue = static_cast<uint16_t>(get("PE", 65535));
    LogOrgValues();

    const bool detail = DetailLogOn();
    const auto plane = static_cast<uint8_t>(get("PLANE", 0));
    // bPatchPlane keeps the key's value even when it is 0. ucPlanes is only overridden by a
    // nonzero value.
    s.bPatchPlane = plane;
    if (plane != 0) {
        AP_FlashSet.ucPlanes = plane;
    }
    if (detail) {
        LogPrint("Patch Plane = %d\n", plane);
    }
    s.bPatchNandmem = static_cast<uint8_t>(get("NANDMEM", 0));
    if (detail) {
        LogPrint("Patch Nandmem = %d\n", s.bPatchNandmem);
    }
    // RAID is read only when bEnRaidByDie is 1. Otherwise bEnVirtualDieRaid keeps its earlier
    // value, which ParaNameFlags also uses.
    if (s.bEnRaidByDie == 1) {
        s.bEnVirtualDieRaid = static_cast<uint8_t>(get("RAID", 0));
        if (detail) {
            LogPrint("Enable RAID By DIE bUpdateRAID = %d\n", s.bEnVirtualDieRaid);
        }
    }
    // A PARITY_INFO_PLANE of 0 leaves the field as it was.
    if (const int parity = get("PARITY_INFO_PLANE", 0); parity != 0) {
        s.bParityInfoPlaneNum = static_cast<uint8_t>(parity);
        if (detail) {
            LogPrint("Update Parity Info Plane = %d\n", s.bParityInfoPlaneNum);
        }
    }

    // Die capacity, HSPD capacity and DCO by the cell type.
    const uint8_t cell = AP_FlashSet.ucCellType;
    const uint64_t lun = s.bLunNumCount;
    const uint64_t dies = AP_FlashSet.ucDiePerCE;
    const uint64_t pages = AP_FlashSet.wPages;
    const uint64_t pageKB = AP_FlashSet.wPageSize;
    const bool tlcOrQlc = cell == 2 || cell == 3;
    int threshold = 0;
    // Every derivation below divides by dies, so a zero skips them all. threshold then stays 0,
    // which is why the cap further down also tests dies.
    if (dies == 0 && (tlcOrQlc || cell <= 1)) {
        LogPrint("ReadPara INI --- the flash part has no dies per CE, capacity not derived\n");
    } else if (tlcOrQlc) {
        if (s.wParaDieCapacity == kDerive) {
            // Example: wICBlock 4096, dies 1, pages 2048 gives 8388608 >> 20 = 8. With pageKB 16
            // that is 128 >> 3 = 16. With lun 2, wParaDieCapacity is 16 * 2 * 80 = 2560, so
            // fDieCapacity is 256.0. c keeps only the low 8 bits of the result.
            const auto c = static_cast<uint8_t>(((((AP_Flash.wICBlock / dies) * pages) >> 20) * pageKB) >> 3);
            s.wParaDieCapacity = static_cast<uint16_t>(c * lun * 80);
            s.fDieCapacity = static_cast<float>(s.wParaDieCapacity * 0.1);
            if (detail) {
                LogPrint("Die Capacity = %d \n", c);
                LogPrint("SSD Capacity = %d \n", s.wParaDieCapacity);
                LogPrint("SSD Capacity(f) = %f \n", static_cast<double>(s.fDieCapacity));
            }
        }
        const double f = s.fDieCapacity;
        if (detail) {
            LogPrint("TLC IDEMA Capacity = %f  \n", f);
        }
        // QLC (cell 3) takes a quarter, TLC a third, rounded up: 256.0 gives 64 for QLC and 86 for
        // TLC.
        threshold = cell == 3 ? CeilInt(f * 0.25) : CeilInt(f / 3);
        if (detail) {
            LogPrint("HSPDCapacityThrehold = %d\n", threshold);
        }
        if (s.wHSPDCapacity == kDerive) {
            s.wHSPDCapacity = static_cast<uint16_t>(threshold);
        }
        // An explicit DCO is used as DCO_SYS. 65535 picks DCO_SYS from the capacity.
        if (s.wDCO != kDerive) {
            s.wDCO_SYS = s.wDCO;
        } else if (cell == 3) {
            // Exact comparison: only a capacity of exactly 120.0 gives 10. Otherwise a tenth is
            // taken, rounded up, so 256.0 gives 26.
            if (s.fDieCapacity == 120.0f) {
                s.wDCO_SYS = 10;
                if (detail) {
                    LogPrint("SSD Capacity = 120\n");
                }
            } else {
                s.wDCO_SYS = static_cast<uint16_t>(CeilInt(f * 0.1));
                if (detail) {
                    LogPrint("SSD other Capacity (1/10)\n");
                }
            }
        } else if (s.fDieCapacity < 128.0f) {
            s.wDCO_SYS = static_cast<uint16_t>(CeilInt(f / 3));
            if (detail) {
                LogPrint("SSD Capacity < 128\n");
            }
        } else if (s.fDieCapacity == 128.0f) {
            s.wDCO_SYS = 20;
            if (detail) {
                LogPrint("SSD Capacity = 128\n");
            }
        } else {
            s.wDCO_SYS = static_cast<uint16_t>(CeilInt(f * 0.125));
            if (detail) {
                LogPrint("SSD other Capacity (1/8)\n");
            }
        }
        const uint8_t maker = AP_FlashSet.ucFlashMaker;
        // The BiCS3 table runs only for makers 2 and 5 whose FlashUniName starts with "BIC3", and
        // it may overwrite wFW_BLKQnty.
        if ((maker == 5 || maker == 2) && FieldText(s.FlashUniName).substr(0, 4) == "BIC3") {
            SetBics3SystemBlocks();
        }
    } else if (cell == 1) {
        if (s.wParaDieCapacity == kDerive) {
            // Blocks per die are rounded down to a multiple of 1024. Example: wBlocks 4200 and
            // dies 2 give 2100, then 2048. With pages 256 and pageKB 16 that is 8388608 >> 20 = 8.
            // With lun 2 this gives 160, which is 16.0.
            const uint64_t blocksPerDie = (AP_FlashSet.wBlocks / dies) / 1024 * 1024;
            const auto c = static_cast<uint8_t>((blocksPerDie * pages * pageKB) >> 20);
            s.wParaDieCapacity = static_cast<uint16_t>(c * lun * 10);
            s.fDieCapacity = static_cast<float>(s.wParaDieCapacity * 0.1);
            if (detail) {
                LogPrint("AUTO MLC IDEMA Capacity = %f\n", static_cast<double>(s.fDieCapacity));
            }
        }
        // MLC always gets an HSPD capacity of 0, whatever HSPD_CAPACITY said.
        s.wHSPDCapacity = 0;
        if (detail) {
            LogPrint("AUTO MLC HSPD Capacity = %d\n", s.wHSPDCapacity);
        }
    } else if (cell == 0) {
        // SLC capacity is always derived; the CAPACITY key is overwritten. Example: wICBlock 2048,
        // dies 1, pages 1024 (256 after / 4), pageKB 16 gives 8388608 >> 23 = 1. With lun 1 that
        // is 80, which is 8.0.
        const auto c = static_cast<uint8_t>(((AP_Flash.wICBlock / dies) * (pages / 4) * pageKB) >> 23);
        if (detail) {
            LogPrint("bDieCapacity = %d \n ", c);
        }
        s.wParaDieCapacity = static_cast<uint16_t>(c * lun * 80);
        s.fDieCapacity = static_cast<float>(s.wParaDieCapacity * 0.1);
        if (detail) {
            LogPrint("SLC IDEMA Capacity = %f\n", static_cast<double>(s.fDieCapacity));
        }
    }

    // The pure-mode overrides come after the derivations. Turbo mode is applied after them, so on
    // TLC or QLC it sets the values again.
    if (s.bEnPureSLC) {
        s.wHSPDC_BLKQnty = 0;
        s.wHSPDCapacity = 0;
    }
    if (s.bEnPureTLC) {
        s.wHSPDC_BLKQnty = 0;
        s.wHSPDCapacity = 0;
        s.wDCO_SYS = 0;
    }
    if (s.bEnTurboMode && tlcOrQlc) {
        const double f = s.fDieCapacity;
        // Same rule as the threshold, recomputed from the current fDieCapacity.
        const int v = cell == 3 ? CeilInt(f * 0.25) : CeilInt(f / 3);
        s.wHSPDCapacity = static_cast<uint16_t>(v);
        s.wDCO_SYS = static_cast<uint16_t>(v);
    }
    // HSPD capacity is held to the threshold only when a TLC or QLC derivation ran.
    if (tlcOrQlc && dies != 0 && threshold < s.wHSPDCapacity) {
        LogPrint("HSPDCapacity(%d) over Threshold(%d),DOZ will set HSPDCapacity to %d", s.wHSPDCapacity, threshold,
                 threshold);
        s.wHSPDCapacity = static_cast<uint16_t>(threshold);
    }
    // Only a warning; the values stay as they are. On MLC and SLC parts without turbo, wDCO_SYS is
    // not set in this function, so it keeps its earlier value.
    if (s.wHSPDCapacity < s.wDCO_SYS) {
        char text[64];
        std::snprintf(text, sizeof text, "Please fix DCO_SYS(%d) value", s.wDCO_SYS);
        LogPrint("%s", text);
        settings::ShowMessage(text);
    }
    LogFinalValues();
    return result;
}

// Example: "a,,b" gives "a", "", "b", and a trailing comma gives a trailing empty entry. An empty
// piece passes every name, since finding an empty view returns 0.
void SplitParaFilter(std::string_view text, std::vector<std::string>& list) {
    list.clear();
    for (;;) {
        const auto comma = text.find(',');
        list.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos) {
            return;
        }
        text.remove_prefix(comma + 1);
    }
}

// Bit 0x01 is always set for makers other than 2 and 5. Bit 0x04 is set when a "RAID" in the name
// agrees with bEnVirtualDieRaid: RAID off needs a name without "RAID", RAID on a name with it. All
// the tests are case-sensitive.
uint8_t ParaNameFlags(std::string_view name) {
    uint8_t flags = 0;
    const uint8_t maker = AP_FlashSet.ucFlashMaker;
    if ((maker != 2 && maker != 5) || (maker == 2 && Contains(name, "TSB")) || (maker == 5 && Contains(name, "SDK"))) {
        flags |= 0x01;
    }
    if (Contains(name, NandKey())) {
        flags |= 0x02;
    }
    if ((AP_INIState.bEnVirtualDieRaid != 0) == Contains(name, "RAID")) {
        flags |= 0x04;
    }
    return flags;
}

// A folder that cannot be opened gives no names, so the path of Para_NULL.ini is returned whether
// or not that file exists.
std::string fn_FindMatchParaINI(std::string_view keywords) {
    std::vector<std::string> filters;
    SplitParaFilter(keywords, filters);
    LogPrint("fn_FindMatchParaINI\n");

    const std::filesystem::path folder = platform::ProgramDir() / "PARA";
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        LogPrint("######### - Error 1 - FindFirstFile\n");
    } else {
        for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
            std::error_code typeError;
            // Only regular files count; an entry whose type cannot be read is skipped.
            if (it->is_regular_file(typeError)) {
                names.push_back(it->path().filename().string());
            }
        }
        // An error partway through keeps the names already collected.
        if (ec) {
            LogPrint("######### - Error 2 - FindFirstFile\n");
        }
    }
    // Name order, so the same folder gives the same choice on every machine.
    std::sort(names.begin(), names.end());

    std::string match;
    for (const std::string& name : names) {
        LogPrint("######### - %s\n", name.c_str());
        const uint8_t flags = ParaNameFlags(name);
        bool filterOk = true;
        for (std::size_t k = 0; k < filters.size(); ++k) {
            LogPrint("FILTER KEYWORD[%d] : %s\n", static_cast<int>(k), filters[k].c_str());
            filterOk = filterOk && Contains(name, filters[k]);
        }
        // The first passing name in sorted order wins; later names are neither tested nor logged.
        if (flags == 0x07 && filterOk) {
            match = name;
            break;
        }
        LogPrint("bNandFound:%d bFoundRaidFull:%d bFoundFilter:%d bVendorFound:%d\n", (flags & 0x02) ? 1 : 0,
                 (flags & 0x04) ? 1 : 0, filterOk ? 1 : 0, (flags & 0x01) ? 1 : 0);
    }

    // The field is cleared whole first, so a shorter name leaves no bytes of the previous one.
    std::memset(AP_INIState.ExtParaFile, 0, sizeof AP_INIState.ExtParaFile);
    const std::string chosen = match.empty() ? std::string("Para_NULL.ini") : match;
    StoreText(AP_INIState.ExtParaFile, chosen);
    std::string path = (folder / chosen).string();
    LogPrint("USING PARA INI - %s\n", path.c_str());
    return path;
}

// Tests the stored file name, not a path. flags stays 0 when the check is skipped, and the result
// is then true.
bool CheckParaIniMatch(uint8_t& flags) {
    flags = 0;
    if (AP_INIState.enTestItemIndex[kDownloadItem] == 0 || AP_INIState.bToolMode != 0) {
        return true;
    }
    const std::string name(FieldText(AP_INIState.ExtParaFile));
    LogPrint("######### - %s\n", name.c_str());
    flags = ParaNameFlags(name);
    return flags == 0x07;
}
