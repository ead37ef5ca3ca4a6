// Arbitrary bytes as the loader-block contents and SPI image a simulated drive boots from:
// the boot reader must decide without reading outside what it asked for.
#include "sim/sim_boot_check.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sim::SimDriveConfig cfg;
    cfg.mode = sim::ControllerMode::Loader;
    cfg.geometry.channels = 1;
    cfg.geometry.cePerChannel = 1;
    cfg.geometry.blocks = 8;
    cfg.geometry.pages = 128;
    cfg.geometry.pageSizeKB = 4;
    // The part's flash-list values and the firmware's DCO, so that every comparison runs.
    cfg.geometry.flashMaker = 1;
    cfg.geometry.cellType = 2;
    cfg.geometry.eccLayout = 0;
    cfg.geometry.cePerPackage = 1;
    cfg.dco = 15;
    cfg.spiBytes = 0x40000 + 4096;
    sim::SimDrive drive(cfg);
    const std::size_t pageBytes = cfg.geometry.PageBytes();
    // The input fills pages of block 0 in turn; its tail also goes to the SPI flash.
    for (uint16_t page = 0; page < 128 && static_cast<std::size_t>(page) * pageBytes < size; ++page) {
        const std::size_t at = static_cast<std::size_t>(page) * pageBytes;
        const std::size_t n = std::min(pageBytes, size - at);
        drive.WritePage({0, 0, 0, page}, std::vector<uint8_t>(data + at, data + at + n));
    }
    drive.WriteSpi(0, std::vector<uint8_t>(data, data + std::min<std::size_t>(size, cfg.spiBytes)));
    sim::BootFromFlash(drive);
    sim::BootFromFlash(drive, sim::BootSource::Spi);
    return 0;
}
