/*
 * Erases the loader's code blocks. Vendor commands are enabled and GDP is loaded into the
 * controller; after a one-second pause, blocks 0 to 3 of every channel and bank are erased,
 * followed by another pause.
 */
#include "mprun/code_block_erase.h"

#include "mprun/firmware_load_actions.h"
#include "platform/clock.h"
#include "records/ap_flash.h"
#include "zavuv/firmware_load.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/vendor_cmd.h"

#include <vector>

namespace mprun {

std::string CodeBlockEraseText(int channels, int banks) {
    return "Erase Code Blocks of " + std::to_string(channels) + " Channels " + std::to_string(banks) + " Banks.";
}

int CodeBlockChannels() {
    return AP_FlashSet.ucChannel;
}

int CodeBlockBanks() {
    return AP_FlashSet.ucBank * AP_FlashSet.ucDiePerCE;
}

bool EraseCodeBlocks(int port, int channels, int banks) {
    const auto p = static_cast<uint8_t>(port);
    VP_EnableVendorCmd(p, true);
    std::vector<uint8_t> work(kActionWorkBufferSize, 0);
    uint8_t flag = 0;
    // Any answer other than 1 stops the run before any erase.
    if (VP_LoadGDP(p, work, &flag, 0) != 1) {
        LogPrint("######### - Port %d, Load GDP fail: no code block erased\n", port + 1);
        return false;
    }
    // A pause that returns false ends the run before erasing; the answer of the closing pause is
    // ignored.
    if (!platform::SleepMs(1000))
        return false;
    for (int c = 0; c < channels; ++c)
        for (int b = 0; b < banks; ++b)
            for (uint16_t block = 0; block < 4; ++block)
                VC_LDR_EraseBlock(p, static_cast<uint8_t>(c), static_cast<uint8_t>(b), block, 0, 1);
    platform::SleepMs(1000);
    return true;
}

} // namespace mprun
