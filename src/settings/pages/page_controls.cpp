/*
 * Maps a settings page index to its caption; the order, 0 "Main" through 8 "Identify Setting",
 * matches the page numbers in the per-page control tables.
 */
#include "settings/pages/page_control_spec.h"

#include <array>

namespace settings::pages {

std::string_view SettingsPageCaption(int page) {
    static constexpr std::array<std::string_view, kSettingsPageCount> kCaptions = {
        "Main",         "Flash Setting",    "Test Items", "Device Setting",   "SYS FW Setting",
        "SORT Setting", "Port SortResult ", "RD Setting", "Identify Setting",
    };
    // An out-of-range index such as -1 gives an empty view, and the views point at string
    // literals, so they stay valid for the whole run.
    return page >= 0 && page < kSettingsPageCount ? kCaptions[static_cast<std::size_t>(page)] : std::string_view{};
}

} // namespace settings::pages
