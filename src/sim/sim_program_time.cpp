// How long a diagnostic-program job runs on the device: the jobs that walk the flash take
// their block count times the flash record's read, program and erase times; a status poll
// answers busy until that time has passed on the platform clock (and for the configured
// number of polls in any case).
#include "platform/clock.h"
#include "sim/sim_drive_impl.h"

namespace sim {
namespace {
constexpr uint64_t kCodeBlocks = 4;           // code blocks of a die the pre-check reads
constexpr uint64_t kSpiEraseUnit = 64 * 1024; // SPI NOR erases in 64 KB blocks ...
constexpr uint64_t kSpiEraseUnitUs = 150000;  // ... of about 150 ms each
} // namespace

uint64_t SimDrive::Impl::ProgramDeviceUs(uint8_t startOpcode) const {
    const auto& g = config.geometry;
    const uint64_t dies = static_cast<uint64_t>(g.channels) * g.BanksPerChannel();
    const uint64_t pages = g.pages;
    switch (startOpcode) {
    case 0x02: // defect scan: the marker page of every block of every die
    case 0x47: // result-block scan: the head page of every block of every die
        return dies * g.blocks * g.tReadUs;
    case 0x3A: // code-block pre-check: the code blocks of every die
        return dies * kCodeBlocks * g.tReadUs;
    case 0x43: // program-time measurement of one block (bridge / SATA opcode): erase,
    case 0x50: // program and read back every page
        return g.tEraseUs + pages * (g.tProgUs + g.tReadUs);
    case 0x60: // power check: erase and program one block
        return g.tEraseUs + pages * g.tProgUs;
    case 0x61: // power check: read one block
        return pages * g.tReadUs;
    case 0x0A: // SPI erase
        return (spi.size() + kSpiEraseUnit - 1) / kSpiEraseUnit * kSpiEraseUnitUs;
    default: // jobs that do not walk the flash end after their busy polls
        return 0;
    }
}

bool SimDrive::Impl::ProgramBusy() {
    bool busy = false;
    if (program.pollsLeft > 0) {
        --program.pollsLeft;
        busy = true;
    }
    if (program.readyMs != 0 && platform::TickCountMs() < program.readyMs)
        busy = true;
    return busy;
}

} // namespace sim
