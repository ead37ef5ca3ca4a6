#pragma once
// The die, LUN and channel/CE maps of a drive: from the positions in use (bBank_Ch_UI), the
// LUNs per position (bLunMap) and the LUN boxes the operator ticked, the remap and power
// tables, the firmware's die tables, the diagnostic firmware's die table and the die counts.
// Every map is built into a local value and bounds-checked first; the records change only in
// one commit, so a refused build leaves maps and counts as they were.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

inline constexpr int kMapChannels = 4;
inline constexpr int kMapBanks = 8;
inline constexpr int kLunsPerBank = 4;
inline constexpr int kDieTableEntries = 64;
inline constexpr int kLunSlots = 128;
inline constexpr uint8_t kNoDie = 0xFF;
inline constexpr uint8_t kDieRemoved = 0xEE;

using ChCeMap = std::array<std::array<uint8_t, kMapBanks>, kMapChannels>;
// LUN box [channel][CE][LUN] ticked.
using LunBoxes = std::array<std::array<std::array<bool, kLunsPerBank>, kMapBanks>, kMapChannels>;

// What the build reads.
struct DieMapInput {
    ChCeMap ui{};     // bBank_Ch_UI
    ChCeMap lunMap{}; // bLunMap, row = channel
    std::array<uint8_t, kMapChannels> fwChannelSet{};
    std::array<uint8_t, kMapBanks> fwBankSet{};
    int banks = 0; // ucBank, the CEs per channel in use
    LunBoxes boxes{};
};
// The input from the records and the given LUN boxes.
DieMapInput DieMapInputFromRecords(const LunBoxes& boxes);

// What the build gives.
struct DieMaps {
    ChCeMap remap{}; // logical channel row, logical CE column, physical position code
    ChCeMap power{};
    uint8_t dieNumCount = 0;
    uint8_t lunNumCount = 0;
    std::array<uint8_t, kDieTableEntries> die2cechFW{};
    std::array<uint8_t, kLunSlots> cech2dieFW{};
    std::array<uint8_t, kDieTableEntries> die2cechGDP{};
    std::array<bool, kMapChannels> channelPresent{}; // the CH map boxes to tick
    std::array<bool, kMapBanks> cePresent{};         // the CE map boxes to tick
    std::string operatorView;                        // the map as the message box shows it
};

struct DieMapBuild {
    std::optional<DieMaps> maps;
    std::string error; // "CH%d CE%d LUN%d does not fit the 64-entry die table" when refused
};

// The power groups: for each CE index, the number of channels whose remap entry is in use
// (neither 0xFF nor 0xEE), at every such entry; 0xFF elsewhere.
ChCeMap GetDieReMapPower(const ChCeMap& remap);

// Builds every map (with its log lines) without touching the records.
DieMapBuild BuildDieMaps(const DieMapInput& input);
// The one commit of a build into AP_INIState.
void CommitDieMaps(const DieMaps& maps);

// The LUN masks, one per channel: bit (ce x 4 + lun) set when that LUN box is ticked.
std::array<uint32_t, kMapChannels> LunMapSetFromBoxes(const LunBoxes& boxes);

// The CB threshold of the automatic rule: the position count when above 3, else twice it;
// with bQDP a count of 2 or 3 gives the count itself.
uint8_t AutoCbThreshold(uint8_t dieNumCount, bool qdp);

// The die-map edit flag: set while an operator's die-box change is not saved yet and while
// the CH/CE map handler runs; START refuses to run while it is set.
extern bool gDieMapChanging;

// Sets gDieMapChanging for its lifetime and puts back the value it found, on every exit.
class DieMapChangingScope {
public:
    DieMapChangingScope() : saved_(gDieMapChanging) { gDieMapChanging = true; }
    ~DieMapChangingScope() { gDieMapChanging = saved_; }
    DieMapChangingScope(const DieMapChangingScope&) = delete;
    DieMapChangingScope& operator=(const DieMapChangingScope&) = delete;

private:
    bool saved_;
};
