/*
 * Derives compact geometry, a shift code, a code name and pair-page maps from the chosen flash
 * part's records. FillFlashGeometry copies set fields into the compact group of AP_Flash.
 * CalcBlockShift turns blocks per die and pages per block into a packed shift byte through
 * Log2Exact. BuildFlashCodeName fills eight characters, each by its own rule over AP_FlashSet,
 * AP_Flash, AP_FwSet and AP_INIState, partly through letter/value tables, then sets
 * AP_INIState.enSupport2T from the third. The pair-page maps are built at compile time and copied
 * out little-endian by UpdatePairPageGDP.
 */
#include "zavuv/flash_helpers.h"

#include "zavuv/log.h"

#include <cstring>

namespace {

// One table row: the character chosen when a geometry value equals value.
struct Letter {
    char letter;
    std::uint32_t value;
};

// A letter may own two values ('Q', 'R'), but no value repeats, so at most one row matches a given
// blocks-per-die count.
constexpr Letter kBlocksPerDieLetters[] = {
    {'A', 1024}, {'B', 2048}, {'C', 4096}, {'D', 8192}, {'E', 16384}, {'F', 1008}, {'G', 3912}, {'H', 3944},
    {'I', 2956}, {'J', 2016}, {'K', 5916}, {'L', 2540}, {'M', 2192},  {'N', 1516}, {'O', 944},  {'P', 2944},
    {'Q', 4276}, {'Q', 2132}, {'R', 4212}, {'R', 4252}, {'S', 2148},  {'T', 3916}, {'U', 7836}, {'V', 1980},
    {'W', 1352}, {'X', 2852}, {'Y', 5088}, {'Z', 1968}, {'1', 2012},  {'2', 3816}, {'3', 5752},
};

constexpr Letter kPagesLetters[] = {
    {'A', 64},  {'B', 128}, {'C', 256},  {'D', 512},  {'E', 1024}, {'F', 1536}, {'G', 2048}, {'H', 2304},
    {'I', 576}, {'J', 768}, {'K', 1728}, {'L', 5184}, {'M', 3072}, {'N', 1152}, {'O', 3456}, {'P', 4608},
};

// Matched against wPageSize as it stands, so only 4, 8, 16 and 32 give a letter.
constexpr Letter kPageSizeLetters[] = {{'A', 4}, {'B', 8}, {'C', 16}, {'D', 32}};

// The letter of the last entry that matches value; the character is kept when none does.
template <std::size_t N> void LastMatch(const Letter (&table)[N], std::uint32_t value, char& out) {
    // Scans every row without stopping, so with repeated values the later row would win. When
    // nothing matches, out is unchanged: wPages 100, for example, leaves name[3] as the caller had
    // it.
    for (const Letter& e : table) {
        if (e.value == value) {
            out = e.letter;
        }
    }
}

using PairMap = std::array<std::uint16_t, kPairPageEntries>;

// Example for i = 3: map 1 gives 6, map 2 gives 5, the identity map gives 3. Map 1 ends at 254 and
// map 2 at 253, so every entry fits in one byte.
constexpr PairMap MakePairMap(int id) {
    PairMap map{};
    for (int i = 0; i < kPairPageEntries; ++i) {
        if (id == 1) {
            map[i] = static_cast<std::uint16_t>(2 * i);
        } else if (id == 2) {
            map[i] = static_cast<std::uint16_t>(i == 0 ? 0 : 2 * i - 1);
        } else {
            map[i] = static_cast<std::uint16_t>(i);
        }
    }
    return map;
}

// Indexed directly by id; PairPageMap folds every other id to 0.
constexpr PairMap kPairMaps[3] = {MakePairMap(0), MakePairMap(1), MakePairMap(2)};

// npu matters only for codes 1, 6 and 10. Code 10 gives 'H' for npu 266, 'I' for 333 and 'E'
// otherwise. An unknown code keeps current.
char InterfaceLetter(std::uint8_t interfaceCode, std::uint16_t npu, char current) {
    switch (interfaceCode) {
    case 0:
    case 4:
        return 'A';
    case 2:
        return 'C';
    case 8:
        return 'D';
    case 3:
    case 5:
        return 'N';
    case 7:
        return 'O';
    case 1:
    case 6:
        return npu == 266 ? 'R' : 'P';
    case 9:
        return 'Q';
    case 10:
        return npu == 266 ? 'H' : npu == 333 ? 'I' : 'E';
    default:
        return current;
    }
}

// A plane count not listed for the maker keeps current. For example, maker 3 with 1 plane gives
// 'G', but maker 0 with 1 plane keeps current.
char MakerPlanesLetter(std::uint8_t maker, std::uint8_t planes, char current) {
    switch (maker) {
    case 0:
    case 4:
    case 6:
        return planes == 2 ? 'B' : planes == 4 ? 'C' : current;
    case 2:
        return planes == 2 ? 'E' : planes == 4 ? 'F' : current;
    case 3:
        return planes == 1 ? 'G' : planes == 2 ? 'H' : planes == 4 ? 'I' : current;
    case 1:
        return planes == 1 ? 'N' : planes == 2 ? 'O' : planes == 4 ? 'P' : current;
    case 5:
        return planes == 1 ? '1' : planes == 2 ? '2' : planes == 4 ? '3' : current;
    default:
        return current;
    }
}

// The LUN chain below decides c for every LUN count from 1 to 64. The capacity rule decides it
// only for 0 or more than 64 LUNs.
char CapacityLunLetter(char current) {
    char c = current;
    const unsigned lun = AP_INIState.bLunNumCount;
    if (AP_FlashSet.ucDiePerCE != 0) {
        // Integer arithmetic in this order, kept to 8 bits.
        const std::uint32_t blocksPerDie = AP_Flash.wICBlock / AP_FlashSet.ucDiePerCE;
        // Example: wICBlock 4096, 2 dies, 1024 pages, page size 16: 2048 * 1024 / 1048576 = 2,
        // times 16 = 32, below 33. The cast keeps the low 8 bits, so 256 would read as 0.
        const auto capacity =
            static_cast<std::uint8_t>(blocksPerDie * AP_FlashSet.wPages / (1u << 20) * AP_FlashSet.wPageSize);
        if (capacity >= 64) {
            c = lun <= 2 ? '1' : '2';
        } else if (capacity >= 33) {
            c = '#';
        } else {
            c = lun <= 4 ? '1' : '2';
        }
    } else {
        LogPrint("BuildFlashCodeName: ucDiePerCE is 0, no capacity letter\n");
    }
    // Zero LUNs, or more than 64, match none of these branches.
    if (lun == 1) {
        c = '0';
    } else if (lun == 2) {
        c = '1';
    } else if (lun >= 3 && lun <= 4) {
        c = '2';
    } else if (lun >= 5 && lun <= 8) {
        c = '3';
    } else if (lun >= 9 && lun <= 16) {
        c = '4';
    } else if (lun >= 17 && lun <= 32) {
        c = '5';
    } else if (lun >= 33 && lun <= 64) {
        c = '6';
    }
    return c;
}

// Later rules override earlier ones. The cell type comes first, then the super-die, pure-SLC and
// no-opcode chain, then maker 2's TLC flags (iTLC beating eTLC), then pure MLC, then the N28A
// rule. So pure MLC on an N28A part from maker 4 with type 1 still ends as 'P'. A cell type of 4
// or more keeps current until some rule applies.
char CellTypeLetter(char current) {
    static constexpr char kCellLetters[] = {'A', 'B', 'C', 'H'};
    char c = AP_FlashSet.ucCellType < 4 ? kCellLetters[AP_FlashSet.ucCellType] : current;
    if (AP_INIState.bEnSuperDie == 1 && AP_INIState.bEnPureSLC != 0) {
        c = 'F';
    } else if (AP_INIState.bEnSuperDie == 1) {
        c = 'D';
        LogPrint("=====bEnSuperDie = 1\n");
    } else if (AP_INIState.bEnPureSLC != 0) {
        c = 'E';
    } else if (AP_INIState.bNoOpCode != 0) {
        c = 'G';
    }
    if (AP_FlashSet.ucFlashMaker == 2) {
        if (AP_INIState.bIseTLC != 0) {
            c = 'I';
        }
        if (AP_INIState.bIsiTLC != 0) {
            c = 'K';
        }
    }
    if (AP_INIState.bEnPureMLC != 0) {
        c = 'J';
    }
    // Only the first four characters of FlashUniName are compared.
    if (std::strncmp(AP_INIState.FlashUniName, "N28A", 4) == 0 && AP_FlashSet.ucFlashMaker == 4 &&
        AP_INIState.bIntelN28Type == 1) {
        c = 'P';
    }
    return c;
}

} // namespace

bool FillFlashGeometry(const AP_FlashSet_T& set, AP_Flash_T& out) {
    out.wICBlock = set.wBlocks;
    out.wPagesNum = set.wPages;
    out.ucDieNum = set.ucDiePerCE;
    // Twice the low byte of wPageSize, so 16 gives 32. The 8-bit cast wraps once the low byte
    // reaches 128.
    out.ucSectorPerPage = static_cast<std::uint8_t>(2 * (set.wPageSize & 0xFF));
    std::memcpy(out.FwBankSet, AP_INIState.FwBankSet, sizeof out.FwBankSet);
    // Example: 4096 blocks, 2 planes, 2 dies give 4096 / 2 / 2 = 1024. Plane counts other than 2
    // and 4 leave the blocks undivided.
    std::uint32_t perPlane = set.wBlocks;
    if (set.ucPlanes == 2 || set.ucPlanes == 4) {
        perPlane /= set.ucPlanes;
    }
    if (set.ucDiePerCE == 0) {
        LogPrint("FillFlashGeometry: ucDiePerCE is 0, refused\n");
        out.wBlockPerDiePlane = 0;
        return false;
    }
    out.wBlockPerDiePlane = static_cast<std::uint16_t>(perPlane / set.ucDiePerCE);
    return true;
}

// Takes the floor of the logarithm; exact clears as soon as a dropped bit is 1. For 1536, ten
// halvings end at 1, and the 3 to 1 step drops a 1, so log2 is 10 and exact is false. A value of 1
// gives 0, exact.
bool Log2Exact(std::uint32_t value, int& log2, bool& exact) {
    if (value == 0) {
        LogPrint("Log2Exact: 0 has no logarithm, refused\n");
        return false;
    }
    log2 = 0;
    exact = true;
    while (value > 1) {
        if (value & 1) {
            exact = false;
        }
        value >>= 1;
        ++log2;
    }
    return true;
}

// Shifts count from 512 blocks (log 9) and 64 pages (log 6). A non-power-of-two block count rounds
// the block shift up; pages round up only for makers 0, 1, 4 and 6. Example: 4096 blocks, 2 dies,
// offset 0 give 2048 (log 11), so block shift 2; 1024 pages give page shift 4; the byte is 0x24,
// or 0x34 in tool mode with 2 dies per CE.
std::optional<std::uint8_t> CalcBlockShift(const AP_FlashSet_T& set, const AP_Flash_T& geometry) {
    if (geometry.ucDieNum == 0) {
        LogPrint("CalcBlockShift: die count is 0, refused\n");
        return std::nullopt;
    }
    std::uint32_t blocksPerDie = geometry.wICBlock / geometry.ucDieNum;
    if (geometry.ucDieNum == 2) {
        blocksPerDie += static_cast<std::uint32_t>(geometry.wDieOffset) * set.ucPlanes;
    }
    int blockLog = 0;
    int pageLog = 0;
    bool blockExact = true;
    bool pageExact = true;
    if (!Log2Exact(blocksPerDie, blockLog, blockExact) || !Log2Exact(geometry.wPagesNum, pageLog, pageExact)) {
        LogPrint("CalcBlockShift: blocks per die %u, pages %u, refused\n", blocksPerDie, geometry.wPagesNum);
        return std::nullopt;
    }
    int blockShift = blockLog - 9 + (blockExact ? 0 : 1);
    int pageShift = pageLog - 6;
    const std::uint8_t maker = set.ucFlashMaker;
    if (!pageExact && (maker == 0 || maker == 1 || maker == 4 || maker == 6)) {
        ++pageShift;
    }
    if (AP_INIState.bToolMode == 1 && set.ucDiePerCE == 2) {
        ++blockShift;
    }
    // & 7 keeps three bits, so a negative shift wraps: 256 blocks per die gives -1, encoded as 7.
    return static_cast<std::uint8_t>((blockShift & 7) * 16 + (pageShift & 7));
}

std::uint32_t BlockToBlockUnit(std::uint32_t block, const AP_FlashSet_T& set) {
    if (set.ucPlanes == 2) {
        return block / 2;
    }
    if (set.ucPlanes == 4) {
        return block / 4;
    }
    return block;
}

bool BuildFlashCodeName(std::span<char> name) {
    if (name.size() < 8) {
        return false;
    }
    // Only the NPU of timing set 0 is consulted.
    const std::uint16_t npu = AP_FwSet.timing_setting_after_setfeature[0].NPU;
    name[0] = InterfaceLetter(AP_Flash.ucInterface, npu, name[0]);
    name[1] = MakerPlanesLetter(AP_FlashSet.ucFlashMaker, AP_FlashSet.ucPlanes, name[1]);
    // With no dies, character 2 keeps its old value, and that old value still decides enSupport2T
    // below.
    if (AP_Flash.ucDieNum != 0) {
        LastMatch(kBlocksPerDieLetters, AP_FlashSet.wBlocks / AP_Flash.ucDieNum, name[2]);
    } else {
        LogPrint("BuildFlashCodeName: die count is 0, no blocks-per-die letter\n");
    }
    LastMatch(kPagesLetters, AP_FlashSet.wPages, name[3]);
    LastMatch(kPageSizeLetters, AP_FlashSet.wPageSize, name[4]);
    name[5] = AP_INIState.bEnVirtualDieRaid != 0 ? 'V' : '#';
    name[6] = CapacityLunLetter(name[6]);
    name[7] = CellTypeLetter(name[7]);
    const char c2 = name[2];
    // Example: wBlocks 7824 over 2 dies gives 3912, letter 'G', so enSupport2T becomes 1.
    AP_INIState.enSupport2T = (c2 == 'I' || c2 == 'K' || c2 == 'L' || c2 == 'G' || c2 == 'H') ? 1 : 0;
    return true;
}

const std::array<std::uint16_t, kPairPageEntries>& PairPageMap(int pairPageId) {
    // Ids other than 1 and 2, negative ones included, select the identity map.
    return kPairMaps[(pairPageId == 1 || pairPageId == 2) ? pairPageId : 0];
}

bool UpdatePairPageGDP(std::span<std::uint8_t> destination, int pairPageId) {
    if (destination.size() < std::size_t{2} * kPairPageEntries) {
        LogPrint("UpdatePairPageGDP: destination of %zu bytes is too small\n", destination.size());
        return false;
    }
    if (pairPageId != 0) {
        LogPrint("=============================================UpdatePairPageGDP PairPageId = %d \n", pairPageId);
    }
    const auto& map = PairPageMap(pairPageId);
    // Writes exactly 256 bytes, low byte first, and leaves any further bytes of destination alone.
    // Map 1 entry 50 (100) goes out as 0x64 0x00.
    for (std::size_t i = 0; i < map.size(); ++i) {
        destination[2 * i] = static_cast<std::uint8_t>(map[i] & 0xFF);
        destination[2 * i + 1] = static_cast<std::uint8_t>(map[i] >> 8);
    }
    return true;
}
