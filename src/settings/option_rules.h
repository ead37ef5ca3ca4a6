#pragma once
// The option controls of the settings pages and the settings they write: one table for the
// controls that only store their state, and the rules of the ones that do more (sensor types,
// pure-cell modes, custom SMART, profile files).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A control that writes one setting and nothing else. always: acts even while the settings
// are being loaded or refreshed (g_InitDome clear).
struct OptionRow {
    const char* handler;
    const char* control;
    enum class Kind { CheckBox, IntegerEdit } kind;
    bool always;
    void (*store)(int value);
    int (*load)(); // the setting as it stands (tests)
};
const std::vector<OptionRow>& PlainOptionRows();

// The thermal sensor type: 0 default values, 1 internal sensor, or by the external sensor
// item (LM75B 3, G781 2, TMP102 4, S5851 5, GT34TS02 6, GT34TS04 7, LM73 8; another item 0).
enum class ThermalChoice { Default, Internal, External };
int ThermalSensorTypeOf(ThermalChoice choice, int externalItem);

// Pure SLC is refused on the makers whose parts have no SLC mode (0, 4, 6).
bool PureSLCRefused();
// Pseudo MLC applies only to maker 2 with the process code "BIC3".
bool PureMLCApplies();
// Pseudo MLC on or off: the NAND class follows on, the NAND memory code goes back to 1 off.
void ApplyPureMLC(bool on);

// Custom SMART: 05, B1, C7, 01, C5 and C4 all follow the switch.
void ApplyCustomSmart(bool on);

// The profile files the settings pages can load.
enum class ProfileKind { MPProfile, MPDpd };
// Stores the full path and the file name of a picked file. A path of more than 259
// characters is refused with a message and changes nothing. True when stored.
bool StoreProfileFile(ProfileKind kind, std::string_view fullPath);
// The file name a profile kind holds now.
std::string ProfileFileName(ProfileKind kind);
