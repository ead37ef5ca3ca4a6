#include "zavuv/loader_table_pages.h"

#include "records/records.h"
#include "records/run_state.h"
#include "zavuv/ap_instance.h"
#include "zavuv/die_location.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"
#include "zavuv/vendor_cmd.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kChannels = 4;
constexpr int kBanks = 8;
constexpr int kLoaderBlocks = 2;

enum class PageRead { Success, ReadCommandFail, StatusCommandFail, StatusFail };

// One place the loader pages can be read from: a loader block of a slot in use.
struct Location {
    int channel;
    int bank;
    DieLocation die;
    uint16_t block;
};

// Calls fn for every location: both loader blocks, each channel, each slot in use; stops
// when fn returns true. True when it stopped.
template <class Fn> bool WalkLocations(uint8_t port, Fn fn) {
    const AP_INIState_T& s = RunINIState();
    const int channels = std::min<int>(AP_FlashSet.ucChannel, kChannels);
    const int banks = std::min<int>(AP_FlashSet.ucBank, kBanks);
    for (int k = 0; k < kLoaderBlocks; ++k)
        for (int ch = 0; ch < channels; ++ch)
            for (int bank = 0; bank < banks; ++bank)
                if (const auto die = SlotWriteLocation(s, ch, bank))
                    if (fn(Location{ch, bank, *die, AP_Instance[port].wLoaderBlock[k]}))
                        return true;
    return false;
}

// Reads physical page `page` of the location into its channel's slot of buf, then its status.
PageRead ReadAt(uint8_t port, const Location& at, uint16_t page, std::span<uint8_t> buf) {
    const uint8_t spp = AP_Flash.ucSectorPerPage;
    std::fill(buf.begin(), buf.end(), 0);
    if (!VA_ReadPage(port, at.die.writeCh, at.die.writeCe, at.block, page, 1, 1, buf, spp, spp, false))
        return PageRead::ReadCommandFail;
    uint8_t status = 0, extra = 0;
    if (VC_GDP_GetReturn(port, &status, &extra) != 1)
        return PageRead::StatusCommandFail;
    return status == 0 ? PageRead::StatusFail : PageRead::Success;
}

const char* Outcome(PageRead r) {
    switch (r) {
    case PageRead::Success:
        return "Success";
    case PageRead::ReadCommandFail:
        return "Read Command Fail";
    case PageRead::StatusCommandFail:
        return "Sts Command Fail";
    default:
        return "Status Fail";
    }
}

} // namespace

bool ReadLoaderPage(uint8_t port, uint16_t logical, std::span<uint8_t> out) {
    const std::size_t slotBytes = PageSlotBytes();
    if (port >= kApPortCount || slotBytes == 0 || logical >= kPageMapEntries || out.size() < kChannels * slotBytes)
        return false;
    const uint16_t page = wPageMap[logical];
    const bool found = WalkLocations(port, [&](const Location& at) {
        const PageRead r = ReadAt(port, at, page, out);
        LogPrint("Read C:%d B:%d Page:%d %s\n", at.channel, at.bank, page, Outcome(r));
        if (r != PageRead::Success)
            return false;
        if (at.die.writeCh != 0)
            std::memmove(out.data(), out.data() + at.die.writeCh * slotBytes, slotBytes);
        return true;
    });
    if (!found)
        LogPrint("Port(%d) Loader page %d could not be read\n", port + 1, logical);
    return found;
}

bool ReadLoaderTablePages(uint8_t port, uint16_t first, std::span<uint8_t> pages) {
    const std::size_t slotBytes = PageSlotBytes();
    const int channels = std::min<int>(AP_FlashSet.ucChannel, kChannels);
    std::fill(pages.begin(), pages.end(), 0);
    if (port >= kApPortCount || slotBytes == 0 || pages.size() < static_cast<std::size_t>(channels) * slotBytes ||
        first + channels > kPageMapEntries)
        return false;
    std::vector<uint8_t> work(kChannels * slotBytes);
    // Every channel's page comes from one location; a location with a failing page is
    // abandoned, its remaining pages still read and logged.
    return WalkLocations(port, [&](const Location& at) {
        bool whole = true;
        for (int l = 0; l < channels; ++l) {
            const uint16_t page = wPageMap[first + l];
            const PageRead r = ReadAt(port, at, page, work);
            LogPrint("[%d] Read C:%d B:%d Page:%d %s\n", port + 1, at.channel, at.bank, page, Outcome(r));
            if (r == PageRead::Success)
                std::memcpy(pages.data() + l * slotBytes, work.data() + at.die.writeCh * slotBytes, slotBytes);
            else
                whole = false;
        }
        return whole;
    });
}
