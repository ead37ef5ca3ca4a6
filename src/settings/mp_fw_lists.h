#pragma once
// The firmware's lists of CEs and channels in use (MPFwBankSet, MPFwChannelSet), rebuilt
// from the map check boxes' fields before every save.
#include <cstdint>

#include "records/ap_inistate.h"

namespace settings {

// Ticked CEs (bCEMP_CB) into MPFwBankSet in ascending order from entry 0, then entries from
// ceCount to 7 become 255; entries between the ticked ones and ceCount keep their contents.
// The same for bCHMP_CB, MPFwChannelSet and channelCount (4 entries).
void RebuildMPFwLists(AP_INIState_T& s, std::uint8_t ceCount, std::uint8_t channelCount);

} // namespace settings
