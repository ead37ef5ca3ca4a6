#pragma once
// The rules of the main window's start-up pass that need no window: the time tag, the
// capacity texts, the caption, the log folder, the stacking of the preformat choices and the
// feature table that shows, hides, enables and colours settings controls by the settings.
// The window applies the results to its controls by name.
#include "records/records.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// month·2^22 | day·2^17 | hour·2^12 | minute·2^6 | second, as "%07X".
std::string MPTimeTag(int month, int day, int hour, int minute, int second);

struct CapacityTexts {
    std::string capacity1024; // Capacity1024LabeledEdit and SLC_Capacity_Edit
    std::string capacity1000; // Capacity1000LabeledEdit
};
// "%4.2f" of the IDEMA capacity and of the same × 1.073741824 in single precision; "0" for
// all when the geometry has no channel or no CE.
CapacityTexts CapacityTextsFor(float idemaCapacity, int channels, int ces);

// "Dravo DVA7702/DVA7701 MP/SORT Tool A.0.09.019a_V2", then " - " + the custom title unless
// that is empty or starts with "N/A".
std::string CaptionText(std::string_view customTitle);

// [Setting] LogPath as the log folder: "log" is <program folder>/log/, another value a folder
// (under the program folder unless it counts as absolute); always ending in a separator.
std::string LogFolderFromSetting(std::string_view setting, const std::filesystem::path& programDir);

// New tops of the inherit items of the preformat choices (items 4 and 5) for the visible
// RDT (3), SORT (4) and Auto (5) items; unset: the item keeps its place.
struct PreformatTops {
    std::optional<int> item4;
    std::optional<int> item5;
};
PreformatTops PreformatStacking(bool rdt, bool sort, bool autoInherit);

// One change of a named control.
struct ControlRule {
    enum class Kind { Visible, Enabled, Checked, Colour, TabVisible };
    std::string control; // object name; for TabVisible the page index as text
    Kind kind = Kind::Visible;
    bool value = false;
    std::string colour; // Colour: a colour name (clInfoBk, clBtnFace)
};

struct FeatureResult {
    std::vector<ControlRule> rules;
    std::vector<int> clearedTestItems; // rows of enTestItemIndex to clear
};

// The feature table of the start-up pass from the settings record, the settings-unlock flag
// and the selected flash's kind byte.
FeatureResult FeatureRules(const AP_INIState_T& s, bool settingsUnlocked, int flashKind);

// The tool-bar caption of the SORT tool type by RunSortingMode; nothing for other values.
std::optional<std::string> SortToolCaption(int runSortingMode);

} // namespace app
