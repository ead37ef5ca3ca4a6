/*
 * Turns a remote ScriptProfile message into a checked request, then into changes of the settings
 * record and of the CH and CE boxes. ParseScriptProfile checks the size, the dwData, the NUL of
 * the DieMap text and the DieMap itself, and fills its output only when all of them pass.
 * ApplyScriptProfile logs the fields and refuses a record that would leave no channel or CE, a
 * busy gate or locked settings, all before it writes anything. A field of 255, or -1 for the two
 * ratios, leaves its setting as it is.
 */
#include "app/script_profile.h"

#include "zavuv/log.h"
#include "zavuv/text_helpers.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr uint8_t kKeep = 255;

// "N/A", or 1..32 pieces separated by ",", each hex digits only with a value up to FF.
bool ParseDieMap(std::string_view text, ScriptProfileRequest& out) {
    if (text == "N/A") {
        out.dieMapNA = true;
        return true;
    }
    out.dieMapNA = false;
    out.dieCount = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // The last piece runs to the end of the text. Example: "0,1F,A" gives dies 0x00, 0x1F,
        // 0x0A and dieCount 3. "1,,2", a trailing comma and an empty text all fail on an empty
        // piece.
        const std::string_view piece = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        // The count is checked before the store, so a 33rd piece fails instead of writing past the
        // 32 entries.
        if (piece.empty() || out.dieCount == kDieMapPieces)
            return false;
        unsigned value = 0;
        for (char c : piece) {
            const int d = HexDigitValue(c);
            if (d < 0)
                return false;
            value = value * 16 + static_cast<unsigned>(d);
            // Checked after each digit, so "100" fails while leading zeros, as in "0FF", pass.
            if (value > 0xFF)
                return false;
        }
        out.dies[static_cast<std::size_t>(out.dieCount++)] = static_cast<uint8_t>(value);
        if (comma == std::string_view::npos)
            return true;
        start = comma + 1;
    }
}

void LogFields(const ScriptProfileRequest& r) {
    const ScriptProfile& f = r.fields;
    LogPrint("######### - m_ScriptProfile.FlashModule %d\n", f.FlashModule);
    LogPrint("######### - m_ScriptProfile.BusInterface %d\n", f.BusInterface);
    LogPrint("######### - m_ScriptProfile.FlashInterface %d\n", f.FlashInterface);
    LogPrint("######### - m_ScriptProfile.DramTest %d\n", f.DramTest);
    LogPrint("######### - m_ScriptProfile.Preformat %d\n", f.Preformat);
    LogPrint("######### - m_ScriptProfile.PreformatType %d\n", f.PreformatType);
    LogPrint("######### - m_ScriptProfile.Download %d\n", f.Download);
    LogPrint("######### - m_ScriptProfile.RWTest %d\n", f.RWTest);
    LogPrint("######### - m_ScriptProfile.CheckTables %d\n", f.CheckTables);
    LogPrint("######### - m_ScriptProfile.Channel %d\n", f.Channel);
    LogPrint("######### - m_ScriptProfile.Bank %d\n", f.Bank);
    LogPrint("######### - m_ScriptProfile.ReservedRatio %d\n", f.ReservedRatio);
    LogPrint("######### - m_ScriptProfile.DefectRatio %d\n", f.DefectRatio);
    LogPrint("######### - m_ScriptProfile.Enassign_CB %d\n", f.Enassign_CB);
    LogPrint("######### - m_ScriptProfile.DieMap %s\n", r.dieMap.c_str());
}

void StoreItem(AP_INIState_T& ini, int item, uint8_t value) {
    if (value != kKeep)
        ini.enTestItemIndex[item] = value;
}

// Sets a box and runs the click handler when its state changed.
// Sets a box without its click handler; true when its state changed.
bool Tick(ScriptProfileTarget& t, ScriptProfileTarget::Box box, int i, bool checked) {
    if (t.Checked(box, i) == checked)
        return false;
    t.SetChecked(box, i, checked);
    return true;
}

} // namespace

ScriptProfileStatus ParseScriptProfile(std::span<const uint8_t> message, ScriptProfileRequest& out) {
    // Counting the 4-byte dwData, a message holds 29 to 156 bytes. The lower bound makes sure the
    // text after the 24 fixed bytes has at least one byte to search for the NUL.
    if (message.size() < 4 + kScriptProfileMinSize || message.size() > kScriptProfileMessageMax)
        return ScriptProfileStatus::Malformed;
    const uint32_t dwData = static_cast<uint32_t>(message[0]) | static_cast<uint32_t>(message[1]) << 8 |
                            static_cast<uint32_t>(message[2]) << 16 | static_cast<uint32_t>(message[3]) << 24;
    if (dwData != COPYDATA_SCRIPT_PROFILE)
        return ScriptProfileStatus::Malformed;
    const std::span<const uint8_t> record = message.subspan(4);
    const std::span<const uint8_t> text = record.subspan(kScriptProfileFixedSize);
    const auto nul = std::find(text.begin(), text.end(), uint8_t{0});
    if (nul == text.end())
        return ScriptProfileStatus::Malformed;
    ScriptProfileRequest r;
    std::memcpy(&r.fields, record.data(), kScriptProfileFixedSize);
    r.dieMap.assign(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(nul - text.begin()));
    if (!ParseDieMap(r.dieMap, r))
        return ScriptProfileStatus::Malformed;
    // The output is written only here, so a malformed message leaves the caller's request
    // untouched.
    out = std::move(r);
    return ScriptProfileStatus::Applied;
}

ScriptProfileStatus ApplyScriptProfile(const ScriptProfileRequest& request, const ScriptProfileGate& gate,
                                       AP_INIState_T& ini, ScriptProfileTarget& target) {
    // Logged before any check, so a refused record also shows up in the log.
    LogFields(request);
    using Box = ScriptProfileTarget::Box;
    const ScriptProfile& f = request.fields;
    // The CE boxes the Bank field leaves ticked: CEMAP0 as it is, and each used bank's box.
    bool wantCe[8] = {};
    // Each of the first Bank entries of FwBankSet marks its CE, and entries of 8 or more are
    // skipped. For example, Bank 2 with FwBankSet starting 0, 3 wants CE boxes 0 and 3.
    const int banks = f.Bank != kKeep ? std::min<int>(f.Bank, 8) : 0;
    for (int i = 0; i < banks; ++i)
        if (ini.FwBankSet[i] < 8)
            wantCe[ini.FwBankSet[i]] = true;
    // A record that would leave no channel or no CE ticked is refused: the settings cannot
    // describe such a drive.
    if (f.Channel == 0 || (f.Bank != kKeep && !target.Checked(Box::CEMAP, 0) &&
                           std::find(std::begin(wantCe), std::end(wantCe), true) == std::end(wantCe))) {
        LogPrint("######### - ScriptProfile refused: no channel or no CE would be left\n");
        return ScriptProfileStatus::Malformed;
    }
    if (gate.applying) {
        LogPrint("######### - ScriptProfile refused: the last record is still being applied\n");
        return ScriptProfileStatus::Busy;
    }
    if (!gate.settingsUnlocked) {
        LogPrint("######### - ScriptProfile refused: settings locked\n");
        return ScriptProfileStatus::Locked;
    }
    StoreItem(ini, 1, f.FlashModule);
    StoreItem(ini, 3, f.BusInterface);
    StoreItem(ini, 4, f.FlashInterface);
    StoreItem(ini, 5, f.DramTest);
    StoreItem(ini, 9, f.Preformat);
    if (f.PreformatType != kKeep) {
        ini.enEarlyBad = 0;
        ini.enEraseReBuildBad = 0;
        ini.enInheritRDT = 0;
        ini.enInheritSORTING = 0;
        // Any PreformatType other than 255 first clears all four flags. A value of 1, or one above
        // 4, leaves them all cleared.
        switch (f.PreformatType) {
        case 0:
            ini.enEarlyBad = 1;
            break;
        case 2:
            ini.enEraseReBuildBad = 1;
            break;
        case 3:
            ini.enInheritRDT = 1;
            break;
        case 4:
            ini.enInheritSORTING = 1;
            break;
        default:
            break;
        }
    }
    StoreItem(ini, 10, f.Download);
    StoreItem(ini, 12, f.RWTest);
    StoreItem(ini, 13, f.CheckTables);
    // The boxes take their end state first; their click handler's work then runs once on it,
    // so no state in between (no CE ticked yet) prompts the operator.
    bool boxChanged = false;
    if (f.Channel != kKeep)
        for (int i = 0; i < 4; ++i)
            boxChanged = Tick(target, Box::CHMAP, i, i < f.Channel) || boxChanged;
    if (f.Bank != kKeep) {
        // Starts at 1: CEMAP0 is never cleared here, which is why the refusal above accepts a
        // ticked CEMAP0 on its own.
        for (int b = 1; b < 8; ++b)
            if (!wantCe[b])
                boxChanged = Tick(target, Box::CEMAP, b, false) || boxChanged;
        for (int b = 0; b < 8; ++b)
            if (wantCe[b])
                boxChanged = Tick(target, Box::CEMAP, b, true) || boxChanged;
    }
    if (boxChanged)
        target.ChmapClick();
    if (f.ReservedRatio != -1)
        ini.ResRatio = static_cast<uint16_t>(f.ReservedRatio & 0xFFFF);
    if (f.DefectRatio != -1)
        ini.DefRatio = static_cast<uint16_t>(f.DefectRatio & 0xFFFF);
    if (f.Enassign_CB != kKeep)
        ini.Enassign_CB = f.Enassign_CB;
    if (!request.dieMapNA)
        std::copy_n(request.dies.begin(), request.dieCount, ini.bDieMapLocation);
    target.Rebuild();
    return ScriptProfileStatus::Applied;
}
