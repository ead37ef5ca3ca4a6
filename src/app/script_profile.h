#pragma once
// The remote-control record ScriptProfile: another program on this machine sends it to set
// the test items and flash settings. A message is dwData (u32 little-endian, 0x729) then
// the record: 24 bytes of fixed fields and the DieMap text up to its NUL. Everything is
// checked before anything is applied; a refused message changes nothing.
#include "records/ap_inistate.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

constexpr uint32_t COPYDATA_SCRIPT_PROFILE = 0x729;
constexpr std::size_t kScriptProfileFixedSize = 24;
constexpr std::size_t kScriptProfileMinSize = 25;  // the fixed fields and at least the NUL
constexpr std::size_t kScriptProfileMaxSize = 152; // the fixed fields and 128 bytes of DieMap
constexpr std::size_t kScriptProfileMessageMax = 4 + kScriptProfileMaxSize;
constexpr int kDieMapPieces = 32;

#pragma pack(push, 1)
struct ScriptProfile {
    uint8_t FlashModule;
    uint8_t BusInterface;
    uint8_t FlashInterface;
    uint8_t DramTest;
    uint8_t Preformat;
    uint8_t PreformatType;
    uint8_t Download;
    uint8_t RWTest;
    uint8_t CheckTables;
    uint8_t Channel;
    uint8_t Bank;
    uint8_t bReserved1;
    int32_t ReservedRatio;
    int32_t DefectRatio;
    uint8_t Enassign_CB;
    uint8_t bReserved2[3];
    // DieMap text follows.
};
#pragma pack(pop)
static_assert(sizeof(ScriptProfile) == kScriptProfileFixedSize);
static_assert(offsetof(ScriptProfile, Channel) == 9);
static_assert(offsetof(ScriptProfile, Bank) == 10);
static_assert(offsetof(ScriptProfile, ReservedRatio) == 12);
static_assert(offsetof(ScriptProfile, DefectRatio) == 16);
static_assert(offsetof(ScriptProfile, Enassign_CB) == 20);

// The answer byte of a message.
enum class ScriptProfileStatus : uint8_t {
    Applied = 0,
    Malformed = 1, // wrong dwData, size, no NUL, bad DieMap; no channel or no CE left
    Busy = 2,      // an action holds a port or the station, or the last record is still applied
    Locked = 3,    // the settings are locked
};

// A checked message, ready to apply.
struct ScriptProfileRequest {
    ScriptProfile fields{};
    std::string dieMap;
    bool dieMapNA = true;
    int dieCount = 0;
    std::array<uint8_t, kDieMapPieces> dies{};
};

// Checks one whole message (dwData and record). Malformed when any part is wrong.
ScriptProfileStatus ParseScriptProfile(std::span<const uint8_t> message, ScriptProfileRequest& out);

// The check boxes and window actions the record drives (the settings pages' CH and CE boxes).
class ScriptProfileTarget {
public:
    enum class Box { CHMAP, CEMAP };
    virtual ~ScriptProfileTarget() = default;
    virtual bool Checked(Box box, int index) = 0;
    // Sets a box without running its click handler.
    virtual void SetChecked(Box box, int index, bool checked) = 0;
    // The boxes' common click handler, run once after the boxes took their end state, when
    // any of them changed.
    virtual void ChmapClick() = 0;
    // Rebuild the flash geometry and copy the settings records into the pages.
    virtual void Rebuild() = 0;
};

// Window state that refuses a message (a run, a pass or an action holding a port is refused
// by the window's owner table before this).
struct ScriptProfileGate {
    bool settingsUnlocked = false;
    bool applying = false; // the last record is still being applied (a message box of its handler)
};

// Logs the fields and applies the request to the settings record and the boxes, when the
// gate lets it; returns the answer byte.
ScriptProfileStatus ApplyScriptProfile(const ScriptProfileRequest& request, const ScriptProfileGate& gate,
                                       AP_INIState_T& ini, ScriptProfileTarget& target);
