/*
 * Rebuilds the firmware's CE and channel lists from their tick-box bytes, through one template
 * sized by each array's length.
 */
#include "settings/mp_fw_lists.h"

#include <cstddef>

namespace settings {

namespace {

template <std::size_t N> void Rebuild(std::uint8_t (&list)[N], const std::uint8_t (&ticked)[N], std::uint8_t count) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < N; ++i)
        if (ticked[i] != 0)
            list[k++] = static_cast<std::uint8_t>(i);
    // Starts at count, not at k: entries from k up to count keep their old contents.
    for (std::size_t j = count; j < N; ++j)
        list[j] = 255;
}

} // namespace

void RebuildMPFwLists(AP_INIState_T& s, std::uint8_t ceCount, std::uint8_t channelCount) {
    Rebuild(s.MPFwBankSet, s.bCEMP_CB, ceCount);
    Rebuild(s.MPFwChannelSet, s.bCHMP_CB, channelCount);
}

} // namespace settings
