#pragma once
// The die-tile board of the result window as data: where each tile sits, the saved order of
// the tiles, and what a tile shows for a die of the result model (texts, which counters are
// red, the shape's colour). The window only applies it.
#include "records/ap_inistate.h"
#include "results/sort_thresholds.h"
#include "results/sorting_result_model.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class ShapeColour : uint8_t { Silver, Red, Yellow, Green, InfoBk };
// The labels of a tile that carry results.
enum class TileLabel : uint8_t { Msg, Centre, TBB, EF, PF, ECC, FBB, P0, P1, P2, P3 };

inline constexpr int kTilePitchX = 143;
inline constexpr int kTilePitchY = 105;
inline constexpr int kTileTop = 6;

struct TilePlace {
    uint8_t ch = 0, bk = 0; // real channel and bank
    int left = 0, top = 0;
    int tag = 0;
    std::string caption; // group box caption
};
// One tile per real position named by bBank_Ch_Remap over the flash's channels and banks
// (0xFF, a channel of 4 or more or a bank of 8 or more has none), Tags in building order.
std::vector<TilePlace> BuildTiles(const AP_INIState_T& ini, int channels, int banks, int templateLeft);
// A saved order (DieLocation, valid when its entry [channels x banks] is 0x99 and entry 0 is
// not): slot k takes the tile named by entry k. Entries naming no tile are skipped.
void ApplySavedOrder(std::vector<TilePlace>& tiles, const uint8_t* dieLocation, std::size_t entries, int channels,
                     int banks, int templateLeft);
// The order to keep at close: entry j names the tile whose Tag is j (0xFF where none); the
// terminator is left as it is.
void StoreOrder(const std::vector<TilePlace>& tiles, uint8_t* dieLocation, std::size_t entries, int channels,
                int banks);

struct TileCounterText {
    TileLabel label;
    std::string text;
    bool red = false; // false: the template's font colour
};
// The nine counters of a die; red at or above its limit, never red when sorted by drive.
std::vector<TileCounterText> TileCounterTexts(const DieTileRecord& r, const SortThresholds& limits, bool sortByDrive);
// The reset texts of a tile ("TBB:NA." ...).
std::vector<TileCounterText> TileResetTexts();
// The PCB position label of a result slot: entry FwBankSet[bank] of the channel's table.
std::string PcbPositionLabel(const AP_INIState_T& ini, uint8_t slotCh, uint8_t slotBank);
// The shape colour of a die: red when it failed, yellow when it did not finish, else green.
ShapeColour TileColourOf(const DieTileRecord& r);
// The error label of a failed die: the last set verdict bit in the order P05, P07, P22, P23,
// P31, P34, P35, P33 stays shown.
const char* TileErrorText(uint8_t bResult);
// The message label a die's tile shows: its error label when it failed with bad blocks,
// else the tile's first text "Err: NA." (no result, a pass, or a failure without bad blocks).
std::string TileMessageText(const DieTileRecord* r);
// The message label of a die that has a result block but whose verdict the retrieval did not
// read (it ended early, or was cut short): shown in red, and the drive is never green then.
inline constexpr const char* kVerdictNotReadText = "Not read";
// True when the slot has a result block and the retrieval left its tile record without a verdict.
bool VerdictUnread(const SortingResultModel& m, const ResultSlot& slot);
// The tile with the most bad blocks over all LUNs (first maximum, channel-major); none when
// every count is 0.
std::optional<std::pair<uint8_t, uint8_t>> WorstTile(const SortingResultModel& m);

// ShowLunTiles: what every tile of one LUN shows.
struct TilePaint {
    uint8_t ch = 0, bk = 0;
    bool hasResult = false; // false: the tile stays reset
    ShapeColour shape = ShapeColour::Silver;
    std::vector<TileCounterText> labels;
    std::string centre;
};
std::vector<TilePaint> LunTilePaints(const SortingResultModel& m, const AP_INIState_T& ini, uint8_t lun,
                                     const std::array<std::array<bool, 8>, 4>& hasTile, const SortThresholds& limits);

// The LUN selector: panels shown for a die count; the panel of the highest LUN after a
// retrieval (0-based, -1: leave the panels); the LUN radio buttons enabled.
std::array<bool, 8> LunPanelsShown(int diePerCe);
int LunPanelHighlighted(int diePerCe);
std::array<bool, 8> LunRadiosEnabled(int diePerCe, std::array<bool, 8> current);
// The bad-block count table: four rows "CH0".."CH3" of eight counts of one layer.
std::vector<std::vector<std::string>> BBInfoRows(const SortingResultModel& m, bool factory, int layer);
