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
} // namespace

bool ReadLoaderPage(uint8_t port, uint16_t logical, std::span<uint8_t> out) {
    const AP_INIState_T& s = RunINIState();
    const std::size_t slotBytes = PageSlotBytes();
    if (slotBytes == 0 || logical >= kPageMapEntries || out.size() < kChannels * slotBytes)
        return false;
    const uint16_t block = AP_Instance[port].wLoaderBlock[0];
    const uint8_t spp = AP_Flash.ucSectorPerPage;
    const int channels = std::min<int>(AP_FlashSet.ucChannel, kChannels);
    const int banks = std::min<int>(AP_FlashSet.ucBank, kBanks);
    for (int ch = 0; ch < channels; ++ch) {
        for (int bank = 0; bank < banks; ++bank) {
            const auto loc = SlotWriteLocation(s, ch, bank);
            if (!loc)
                continue;
            std::fill(out.begin(), out.end(), 0);
            if (!VA_ReadPage(port, loc->writeCh, loc->writeCe, block, wPageMap[logical], 1, 1, out, spp, spp, false))
                continue;
            uint8_t status = 0, extra = 0;
            if (VC_GDP_GetReturn(port, &status, &extra) != 1 || status == 0)
                continue;
            if (loc->writeCh != 0)
                std::memmove(out.data(), out.data() + loc->writeCh * slotBytes, slotBytes);
            return true;
        }
    }
    LogPrint("Port(%d) Loader page %d could not be read\n", port + 1, logical);
    return false;
}

bool ReadLoaderTablePages(uint8_t port, uint16_t first, std::span<uint8_t> pages) {
    const std::size_t slotBytes = PageSlotBytes();
    const int channels = std::min<int>(AP_FlashSet.ucChannel, kChannels);
    std::fill(pages.begin(), pages.end(), 0);
    if (slotBytes == 0 || pages.size() < static_cast<std::size_t>(channels) * slotBytes)
        return false;
    std::vector<uint8_t> work(kChannels * slotBytes);
    for (int c = 0; c < channels; ++c) {
        if (!ReadLoaderPage(port, static_cast<uint16_t>(first + c), work))
            return false;
        std::memcpy(pages.data() + c * slotBytes, work.data(), slotBytes);
    }
    return true;
}
