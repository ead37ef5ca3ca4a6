#include "settings/pages/page_control_spec.h"

#include <array>

namespace settings::pages {

std::string_view SettingsPageCaption(int page) {
    static constexpr std::array<std::string_view, kSettingsPageCount> kCaptions = {
        "Main",         "Flash Setting",    "Test Items", "Device Setting",   "SYS FW Setting",
        "SORT Setting", "Port SortResult ", "RD Setting", "Identify Setting",
    };
    return page >= 0 && page < kSettingsPageCount ? kCaptions[static_cast<std::size_t>(page)] : std::string_view{};
}

std::span<const PageControlSpec> ControlsOfPage(int page) {
    switch (page) {
    case 0:
        return MainFormPageControls();
    case 1:
        return FlashSettingPageControls();
    case 2:
        return TestItemsPageControls();
    case 3:
        return DeviceSettingPageControls();
    case 4:
        return SysFwSettingPageControls();
    case 5:
        return SortSettingPageControls();
    case 6:
        return PortSortResultPageControls();
    case 7:
        return RdSettingPageControls();
    case 8:
        return IdentifySettingPageControls();
    default:
        return WindowFrameControls();
    }
}

} // namespace settings::pages
