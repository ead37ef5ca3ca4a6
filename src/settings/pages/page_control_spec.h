#pragma once
// The named controls of the main window's settings pages, tool bar, bottom panel and port
// area: one row per control with its kind, where it sits, its caption and its items. The
// window creates every row once with the row's name as object name; handlers reach the
// controls by name.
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

// Where a row sits: a settings page 0..8, or one of these places.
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
};

// The captions of the settings pages' tabs by index.
std::string_view SettingsPageCaption(int page);

// The rows of one place (a page index or one of the constants above).
std::span<const PageControlSpec> MainFormPageControls();
std::span<const PageControlSpec> FlashSettingPageControls();
std::span<const PageControlSpec> TestItemsPageControls();
std::span<const PageControlSpec> DeviceSettingPageControls();
std::span<const PageControlSpec> SysFwSettingPageControls();
std::span<const PageControlSpec> SortSettingPageControls();
std::span<const PageControlSpec> PortSortResultPageControls();
std::span<const PageControlSpec> RdSettingPageControls();
std::span<const PageControlSpec> IdentifySettingPageControls();
std::span<const PageControlSpec> WindowFrameControls(); // tool bar, bottom panel, port area, timers
std::span<const PageControlSpec> ControlsOfPage(int page);

} // namespace settings::pages
