#pragma once
// The simulated controller's boot from what a download wrote: its own reader of the loader
// blocks (info page, page map, code table, code and table pages, FWDPD block) and of the SPI
// image, built from the layouts, independent of the host's writers. A drive boots only when
// every check passes; it then answers as the firmware it found.
#include "sim/sim_drive.h"

#include <memory>
#include <string>

namespace sim {

enum class BootSource : uint8_t {
    LoaderBlocks, // info page and code pages in the loader blocks
    Spi,          // the SORT firmware's SPI image
};

struct BootResult {
    bool booted = false;
    bool found = false; // a download was there (signature or SPI tag), booted or not
    ControllerMode mode = ControllerMode::Loader;
    std::string reason; // why it did not boot (empty when it booted)
};

// The simulated drive behind a "sim:" device path of the installed fixture or bus; null when
// there is none.
std::shared_ptr<SimDrive> FindSimDrive(const std::string& path);

// Reads the drive's contents and decides; on success the drive enters the mode found (system
// firmware for an MP download, RDT/SORT firmware for a SORT one), else it stays as it is.
BootResult BootFromFlash(SimDrive& drive, BootSource source = BootSource::LoaderBlocks);

} // namespace sim
