#pragma once
// Scenario files: a simulated fixture described in a small INI-like text, for the demo and
// for whole-program tests. Loading builds the hubs, devices and drives on a fresh SimBus and
// SimFixture; the caller installs the fixture (SimFixture::Install) when the program is to
// see it in place of the host.
//
// Format (one item per line; blank lines and lines starting with '#' or ';' are ignored;
// white space around keys and values is dropped; every name is 1-32 of A-Z a-z 0-9 _ - .,
// unique in the file, and must be defined before it is used):
//
//   [root NAME]    a root hub of the host
//     ports = 1..64                      required
//     kind = usb2 | usb3 | usb1.1        default usb2
//   [hub NAME]     an external hub
//     on = HUB:PORT                      required: the hub and port it is plugged into
//     ports = 1..64                      required; at most 5 hubs deep below a root hub
//   [device NAME]  a USB device that is no disk (a keyboard)
//     on = HUB:PORT                      required
//     usb11 = yes | no                   default no
//   [board NAME]   the USB current-measurement board
//     on = HUB:PORT                      required
//     vendor = TEXT                      default ALIENTEK (1-8 characters)
//     readings = A B C                   ADC readings, 0..65535 each
//   [flash NAME]   a NAND geometry that drives refer to (default: the simulator's own)
//     channels = 1..8, ce = 1..8, luns = 1..4, planes = 1..4, blocks = 1..65535,
//     pages = 1..65535, page-kb = 1..32, endurance = 0..1000000,
//     id = six bytes, e.g. 0xA5 0x3C 0x98 0xB3 0x76 0xE2
//     vendor-code = 0..255, flash-kind = 0..3, ecc-layout = 0..3, ce-per-package = 1..255
//                                        flash-list values the boot compares with a download's
//                                        geometry record and info page (default: unchecked)
//     sdml = yes | no                    the part reads its ID in the SDML form: flash-ID reads
//                                        carry option 1 (or 2) where the host's EnSDML is set;
//                                        default no (option 0 only)
//   [host NAME]    how the host names the drives and hears of their changes; at most once
//     paths = drive | number             a drive's device path is "sim:NAME" (default), or its
//                                        node's number ("sim:/dev/sg3"), the lowest free across
//                                        the station at its arrival, as the kernel gives them
//     reenumerate = no | 0..60000        a drive's own mode changes (jump into program RAM, loader
//                                        events 0, 1 and 3) and resets through the pass-through
//                                        re-enumerate it: its removal, so many ms away from the
//                                        bus, its arrival at the socket's other speed (default no)
//     late-removal = yes | no            a re-enumeration's removal reaches the host after its
//                                        arrival, once the drive answered again (default no)
//   [drive NAME]   a drive; its device path is "sim:NAME" (see [host])
//     on = HUB:PORT | sata | shelf       required; sata: a host SATA port, not on USB; shelf: on
//                                        the operator's cart, on no port until a test puts it
//                                        into one (SimFixture::Insert)
//     front = sata-bridge | vendor-bridge | sata-port
//                                        default sata-bridge on USB, sata-port on sata
//     bridge = 0..255                    bridge type the INQUIRY tag shows (default 7)
//     mode = loader | secured-loader | gdp | rdt | system     running firmware (default loader)
//     flash-firmware = (same words)      what the loader starts from flash (default system)
//     secured-loader = yes | no          the boot loader is the secured one
//     flash = NAME                       a [flash] section
//     model = TEXT (1-40), serial = TEXT (1-20), firmware = TEXT (1-8)   printable ASCII
//     sectors = 1..2^48-1                LBA space of the system firmware
//     seed = 0..2^32-1, bad-per-mille = 0..1000      factory bad blocks
//     host-disk = yes | no               the host's own disk: never listed, never touched
//     no-answer = yes | no               on the bus, but every request fails to open
//     vanish-after = 0..1000000000       leaves the bus after this many more requests
//     dead-ce = CH:CE ...                chip enables whose die does not answer (channel, CE 0..7)
//     straps = 0..0xFFFFFFFF             controller inputs at 0xF0000004 (GPIO n = bit n; default 0)
//     thermal = 0..65535                 the thermal sensor's reading, the first word of the
//                                        thermal answer (default 0x1F4)
//     chip-id = B0 B1 B2 B3              the id bytes read at 0xFFFFFFF0, F4, F8 and FC
//                                        (default: none, plain memory that reads 0)
//     efuse = 0..255                     product-line fuse byte at 0xF0013804 (default: none, reads 0)
//     sort-status = STATE ...            1-64 of 0..255 or none: the state the RDT/SORT status
//                                        block reports, one per read, the last one kept; none: a
//                                        block without "SORT". Each start of the RDT/SORT
//                                        firmware begins the list again. Default: a zero block
//     device-info = keep | drop          the system firmware keeps the device-information block
//                                        it is sent, and its IDENTIFY shows that serial and model
//                                        (default keep); drop: taken and forgotten
//     wwn = 16 hex digits                the WWN the table pages carry (default all zero)
//     dco = 0..65535                     the DCO setting the drive's firmware was built for; the
//                                        boot checks a download's FWDPD +420 against it
//                                        (default: unchecked)
//     sealed-code = yes | no             every firmware image the drive is given is sealed, so a
//                                        code part without its seal does not boot (default yes;
//                                        the synthetic images are sealed)
//     page = CH:BANK:BLOCK:PAGE CONTENT  may repeat (at most 256): a physical page an earlier
//                                        production left; the host's page map decides which
//                                        physical page a logical page is (identity for map 0)
//       CONTENT sys-table       the system firmware's table information page: "QHSSD" at 720,
//                               at 96 an identify image with serial, firmware, model and wwn
//               rdt-table       the RDT firmware's: "RDT_" at 768, serial at 80 (byte pairs
//                               swapped), wwn at 276
//               sorting-result  "A+" in bytes 0-1, the rest zero (a customer's sorting result)
//               fill BYTE       every byte BYTE (SMART and erase-count pages)
//     result-run = BLOCK [map P0 .. P19]  an earlier burn-in run's results: every die's result
//                                        block at BLOCK (the fixture run of sim_result_run.h,
//                                        serial = the drive's), logical result pages 0..19 at
//                                        the physical pages listed (identity without a map)
//     fault = ACTION [from] MATCH [options]   may repeat; an injected fault (see FaultRule):
//       ACTION  fail | medium-error | short | garbage | control-fail | delay | timeout
//               | vanish (the drive leaves the bus at the request)
//               | hang (answered, but GDP programs stay busy from then on until a power cycle)
//               | reset (the controller restarts at the request, which is aborted: GDP gives way
//                 to the firmware in flash; with times=1 it restarts once)
//       from    the rule acts on its first match and on every request after it
//       MATCH   any | vendor CODE | ata CODE | scsi CODE | lba FIRST-LAST
//       options skip=N  times=N (default: for ever)  bytes=N (short)  ms=N (delay)
//               dir=read | write
//     An IDENTIFY time-out is "fault = timeout ata 0xEC". A fault at a chosen run item matches
//     the first request of that item, e.g. "fault = hang vendor 0x02" (the scan never ends),
//     "fault = vanish vendor 0x8A", "fault = garbage from vendor 0x05".
//
// Numbers are decimal or 0x hexadecimal. Anything else is an error that names its line.
#include "sim/sim_bus.h"
#include "sim/sim_fixture.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Limits of one scenario.
constexpr std::size_t kScenarioMaxBytes = 1u << 20;
constexpr std::size_t kScenarioMaxLine = 1024;
constexpr int kScenarioMaxHubs = 64;
constexpr int kScenarioMaxDrives = 128;
constexpr int kScenarioMaxDevices = 128; // devices and boards
constexpr int kScenarioMaxHubPorts = 64;
constexpr int kScenarioMaxHubDepth = 5;
constexpr int kScenarioMaxFaults = 32; // per drive
constexpr int kScenarioMaxFlashes = 64;
constexpr int kScenarioMaxPages = 256; // per drive

// A loaded scenario: the bus, the fixture on it and what the file named.
class SimScenario {
public:
    SimScenario() = default;
    SimScenario(const SimScenario&) = delete;
    SimScenario& operator=(const SimScenario&) = delete;

    SimBus& Bus() { return bus_; }
    SimFixture& Fixture() { return fixture_; }

    // Null / -1 for a name the file does not define.
    std::shared_ptr<SimDrive> Drive(const std::string& name) const;
    std::shared_ptr<SimCurrentBoard> Board(const std::string& name) const;
    SimFixture::HubId Hub(const std::string& name) const;
    // Drive names in the order of the file.
    const std::vector<std::string>& DriveNames() const { return driveOrder_; }

private:
    friend class ScenarioBuilder;
    SimBus bus_;
    SimFixture fixture_{bus_}; // declared after the bus: destroyed (and uninstalled) first
    std::map<std::string, std::shared_ptr<SimDrive>> drives_;
    std::map<std::string, std::shared_ptr<SimCurrentBoard>> boards_;
    std::map<std::string, SimFixture::HubId> hubs_;
    std::vector<std::string> driveOrder_;
};

// Builds the fixture a scenario text describes. On failure returns null and sets error to
// "line N: what is wrong".
std::unique_ptr<SimScenario> LoadScenario(std::string_view text, std::string& error);
// Reads and loads a scenario file; errors are "<file>: line N: ..." or "<file>: cannot be read".
std::unique_ptr<SimScenario> LoadScenarioFile(const std::filesystem::path& file, std::string& error);

} // namespace sim
