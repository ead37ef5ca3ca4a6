#pragma once
// K 2 and K 3 read back what a drive keeps in its loader block (the settings text and the
// firmware image) so that the MP run can start from it. The reads run on the thread that
// holds the port's device lock, with the geometry in force when the button was pressed;
// nothing is written here: the window applies what passed the checks.
#include "mprun/stored_image_check.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mprun {

struct RestartGeometry {
    int channels = 0;
    int banks = 0;
    uint32_t sectorsPerPage = 0;
    std::array<uint16_t, 128> pageMap{};
    std::string flashName; // [FlashSetting] FlashUniName of the selected flash
    std::filesystem::path programDir;
    // The path values in force, for the settings-text check.
    std::function<std::string(const settings::IniPathKey&)> currentPath;

    std::size_t PageBytes() const { return std::size_t{sectorsPerPage} * 512; }
};
RestartGeometry CurrentRestartGeometry();

// What a scan found. Each part is set only when it passed its checks.
struct StoredRestart {
    std::optional<std::string> iniText;
    std::optional<std::vector<uint8_t>> image;
    std::vector<std::string> refusals; // why copies were not taken, in scan order
};

// Reads one page (physical page number) of (channel, bank, block) into out (one page);
// false when the read failed.
using StoredPageReader = std::function<bool(int channel, int bank, int block, int page, std::span<uint8_t> out)>;

// K 2's scan of the code blocks 0-3 of every channel and bank, ending once both the settings
// and an image were taken. A block is taken only with the loader signature; an image page
// that does not read drops that block's image.
void ScanStoredBlocks(const RestartGeometry& g, const StoredPageReader& read, StoredRestart& out);

enum class StoredModeAnswer { Wrong, Right };

// K 2 on a port: the RDT mode asked, vendor commands on, the scan. Wrong: the drive is not
// in RDT mode and was not read.
StoredModeAnswer ReadStoredOnRdtPort(int port, const RestartGeometry& g, StoredRestart& out);

// K 3 on a port: the system mode asked, vendor commands on, the loader block found through the
// system firmware, its settings page checked, then each loader block's image (page 23's
// record, page 53 and the pages from 54); the last good block's image is kept. found tells
// whether the settings page was found and passed.
StoredModeAnswer ReadStoredOnSysPort(int port, const RestartGeometry& g, StoredRestart& out, bool& found);

} // namespace mprun
