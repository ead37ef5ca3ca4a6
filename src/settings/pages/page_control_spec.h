#pragma once
// The named controls of the main window's frame (tool bar, bottom panel, port area, timers):
// one row per control with its kind, where it sits, its caption, items and hint. The window
// creates every row once with the row's name as object name; handlers reach the controls by
// name. The settings pages' controls are in the pages' Designer forms (page_*.ui).
#include <span>
#include <string_view>

namespace settings::pages {

enum class PageControlKind {
    Button,
    CheckBox,
    CheckListBox,
    ComboBox,
    Edit,
    GroupBox,
    Label,
    LabeledEdit,
    Memo,
    PageControl,
    Panel,
    ProgressBar,
    RadioButton,
    RadioGroup,
    ScrollBox,
    Shape,
    SpeedButton,
    SpinEdit,
    StatusBar,
    Timer,
};

// Where a row sits.
constexpr int kToolBar = -1;
constexpr int kBottomPanel = -2;
constexpr int kPortArea = -3;
constexpr int kTimers = -4;
constexpr int kWindowFrame = -5; // the page control itself
constexpr int kSettingsPageCount = 9;

struct PageControlSpec {
    const char* name;
    PageControlKind kind;
    int place;
    const char* caption;
    const char* items; // "\n"-separated; empty: none
    const char* hint = "";
};

// The captions of the settings pages' tabs by index.
std::string_view SettingsPageCaption(int page);

std::span<const PageControlSpec> WindowFrameControls(); // tool bar, bottom panel, port area, timers

} // namespace settings::pages
