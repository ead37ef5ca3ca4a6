#pragma once
// K 2 and K 3 make a drive's stored settings text the station's MPTOOL.ini. The text carries the
// SN and WWN (UID) counters as they stood when the drive was given it; loaded as it is, it
// would move the station's counters back and hand out numbers that drives already have. So
// the text is mended before it is written or loaded: a counter that it would load lower than
// the station's takes the station's value, in the text itself.
#include <string>
#include <string_view>
#include <vector>

namespace settings {

struct KeptCounters {
    std::string text;               // the text to write and load
    std::vector<std::string> lines; // one per counter kept at the station's value, for the log
};

// The MP-tool INI's readers are run over text on a staging copy (the engine's texts are put
// back) to see the SerialNum and UID it loads; one lower than the station's (compared as
// CompareCounters compares) is set to the station's value in the section its reader takes
// it from. The text is returned unchanged when nothing is lower, or when the readers refuse
// it (its load is then refused as well).
KeptCounters KeepStationCounters(const std::string& text, std::string_view stationSN, std::string_view stationUID);

} // namespace settings
