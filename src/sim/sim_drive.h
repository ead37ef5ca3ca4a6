#pragma once
// A simulated drive: a SCSI target with a USB bridge or a SATA port in front and the
// maker's controller behind it (firmware modes, vendor command set and SATA tunnel,
// controller RAM and registers, NAND, SPI flash). It answers platform pass-through
// requests exactly as the device side of the library expects, records every request it
// received, and lets tests inject faults. All calls are thread-safe (one mutex per drive).
#include "platform/pass_through.h"
#include "sim/sim_diagnostics.h"
#include "sim/sim_faults.h"
#include "sim/sim_geometry.h"
#include "sim/sim_result_run.h"
#include "sim/sim_transcript.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

// What sits between the host and the controller.
enum class FrontEnd : uint8_t {
    SataPort,     // a host SATA port: INQUIRY shows "ATA" and the model; ATA PASS-THROUGH decoded
    SataBridge,   // the maker's USB-to-SATA bridge: INQUIRY carries the bridge tag; ATA PASS-THROUGH decoded
    VendorBridge, // a bridge-path device: the 12-byte vendor block is the CDB itself; SCSI READ/WRITE
};

// The firmware the controller runs.
enum class ControllerMode : uint8_t {
    Loader,        // boot loader: "Generi Loader SATA Device"
    SecuredLoader, // secured boot loader: "Security_Loader_SATA_Device"
    Gdp,           // diagnostic program in RAM: "Dravonix GDP ..."
    RdtSort,       // burn-in / sorting firmware: "Dravonix RDT ..."
    SystemFw,      // the product firmware: the configured model number
};

const char* ModeName(ControllerMode mode);

struct SimDriveConfig {
    FrontEnd front = FrontEnd::SataBridge;
    // Bridge type as the host's bridge table numbers it; chooses the tag in INQUIRY bytes
    // 36-39 (SataBridge and VendorBridge). inquiryTag overrides the table.
    int bridgeType = 7;
    std::optional<std::array<uint8_t, 4>> inquiryTag;

    ControllerMode mode = ControllerMode::SystemFw;
    // What leaves the loader with event 0 ("start the firmware stored in flash").
    ControllerMode flashFirmware = ControllerMode::SystemFw;
    // The boot loader is the secured one (events 1 and 3 enter SecuredLoader instead of Loader).
    bool securedLoader = false;
    // The SPI flash holds no loader: event 3 (the jump into the SPI loader) is taken, but the
    // controller stays where it was, so the host never sees the loader's model number.
    bool spiLoaderMissing = false;
    // Event 10 restarts the controller into its boot loader, as event 1 does (a mode change that
    // may take it off the bus). Off: event 10 is taken and changes nothing.
    bool loaderEvent10Restarts = false;

    SimGeometry geometry;
    uint64_t userSectors = 0x200000; // LBA space of the system firmware (sectors); also READ CAPACITY
    std::string systemModel = "Dravo SSD 1GB";
    std::string serial = "SIM00000000000000001";
    std::string firmwareRev = "SIM10";
    uint32_t spiBytes = 0x100000; // SPI NOR size

    uint32_t gpioStraps = 0;      // controller inputs at 0xF0000004 (little-endian)
    uint16_t thermalTsad = 0x1F4; // first word of the thermal sector
    uint8_t thermalOp = 0x21;     // thermal sector bytes 2-4: OP, BG, BGR
    uint8_t thermalBg = 0x42;
    uint8_t thermalBgr = 0x63;
    uint8_t linkErrors = 0; // SATA link error register at 0xF0200044
    // False: the system firmware that runs is not the drive's real one; it presents 8192 sectors.
    bool systemFwReal = true;
    // Chip id registers: the byte each of 0xFFFFFFF0, 0xFFFFFFF4, 0xFFFFFFF8 and 0xFFFFFFFC
    // reads (none: those addresses are plain memory).
    std::optional<std::array<uint8_t, 4>> chipId;
    // Product-line fuse byte at 0xF0013804 (none: plain memory).
    std::optional<uint8_t> efuse;
    // State bytes of the RDT/SORT status block (0x4D), one per read, the last one kept; an
    // empty entry reads a block without "SORT"; an empty list: the block reads zeros.
    std::vector<std::optional<uint8_t>> sortStatus;
    // The system firmware keeps the device-information block it receives (0x33) and its
    // IDENTIFY reports the serial and model from it; false: the block is taken and dropped.
    bool keepDeviceInfo = true;

    uint32_t seed = 1;                // factory bad blocks and garbage replies
    uint16_t factoryBadPerMille = 4;  // share of blocks marked bad at the factory
    bool vendorTunnelEnabled = false; // the tunnel is off after power-on
    uint32_t programBusyPolls = 2;    // status polls a GDP program answers 0xAA before it ends
    SimDiagnostics diagnostics;       // what the diagnostic program reports (a healthy drive)
    // The DCO setting the drive's system firmware was built for; the boot compares the
    // download's parameter block (+420 = DCO x 0.925, rounded up) with it. None: not checked.
    std::optional<uint16_t> dco;
    // Every firmware image this drive is given is sealed (see SealCodePart): a code part
    // without its seal is a damaged download. False: only parts that carry one are checked.
    bool sealedCode = true;
};

// A NAND address as the vendor page commands carry it.
struct NandAddr {
    uint8_t channel = 0;
    uint8_t bank = 0; // ce * lunPerCe + lun
    uint16_t block = 0;
    uint16_t page = 0;
};

class SimDrive {
public:
    explicit SimDrive(SimDriveConfig config = {});
    ~SimDrive();
    SimDrive(const SimDrive&) = delete;
    SimDrive& operator=(const SimDrive&) = delete;

    // Requests as the platform layer hands them over (SimBus calls these).
    platform::IoStatus Scsi(platform::ScsiRequest& req);
    platform::IoStatus Ata(platform::AtaRequest& req);

    // The configuration the drive was built with (run-time changes are not written back).
    const SimDriveConfig& Config() const;
    bool IsBridgePath() const; // FrontEnd::VendorBridge

    // Controller state.
    ControllerMode Mode() const;
    // As if that firmware had just started: tunnel closed, no program running.
    void SetMode(ControllerMode mode);
    bool VendorTunnelEnabled() const;
    void SetVendorTunnel(bool enabled);
    // Mode that a jump into program RAM starts regardless of the image ("wrong firmware").
    void ForcePramMode(std::optional<ControllerMode> mode);
    // Status polls a started GDP program stays busy (0xAA) before it ends.
    void SetProgramBusyPolls(uint32_t polls);
    // Status and extra byte with which a GDP start opcode's program ends (default 0, SPI erase 23).
    void SetProgramResult(uint8_t startOpcode, uint8_t status, uint8_t extra = 0);
    // Hang: every program started from now on stays busy for ever.
    void SetProgramHang(bool hang);
    // Error code the flash diagnostic (0x21) reports; none: it passes.
    void SetFlashDiagnosticError(std::optional<uint8_t> code);
    // The sorting state the RDT/SORT status block (0x4D) reports ("SORT" at 0, the state at 4);
    // none: the block reads zeros.
    void SetSortStatus(std::optional<uint8_t> state);
    // A list of states, one per read of the block, the last one kept (see SimDriveConfig).
    void SetSortStatusSequence(std::vector<std::optional<uint8_t>> states);
    // The further SORT status pages (byte 4 of the 0x4D command: 1 the die-info list, 2-5 the
    // factory bad-block bitmap in page-size pieces): the bytes page n reads (zeros past them).
    void SetSortStatusPage(int page, std::vector<uint8_t> bytes);
    // Pages whose read fails (bit n: page n).
    void SetSortStatusPageFailures(uint8_t mask);
    // The sorting firmware answers busy (0xAA) to this many status polls; -1: for ever.
    void SetSortStatusBusy(int polls);
    // Byte 3 (the stop flag) of the last 0x4D command received.
    uint8_t LastSortStatusStopByte() const;
    // The last GDP init block (0x11) received; empty before the first.
    std::vector<uint8_t> LastGdpInit() const;
    // What the diagnostic program reports from now on (replaces the configured one).
    void SetDiagnostics(const SimDiagnostics& diagnostics);
    SimDiagnostics Diagnostics() const;
    // The last DRAM set-up sector (0x3D) received; empty before the first.
    std::vector<uint8_t> LastDramSetup() const;
    // What the test procedures sent (pattern loop, NAND sweep, M26/N28 block, diagnostic values).
    SimReceived Received() const;
    // The controller's test buffer (32 KB at 0xD0080000) of selector 0 or 1; the two are apart:
    // selector 0 is controller memory, selector 1 a buffer of its own.
    std::vector<uint8_t> TestBuffer(uint8_t selector) const;

    // Controller memory and registers (the same space the vendor RAM/register opcodes see).
    std::vector<uint8_t> ReadRam(uint32_t address, uint32_t length) const;
    void WriteRam(uint32_t address, std::span<const uint8_t> data);
    void SetGpioStraps(uint32_t straps);
    void SetThermal(uint16_t tsad);
    void SetLinkErrors(uint8_t value);
    // The identify image (512 bytes, IDENTIFY layout and byte order) of the head page the system
    // firmware booted from: its IDENTIFY reports the image's serial number (words 10-19), model
    // number (27-46) and WWN (108-111). None: the configured serial and model and no WWN. A kept
    // device-information block still takes precedence for the serial and the model.
    void SetFirmwareIdentify(std::optional<std::vector<uint8_t>> image);
    std::optional<std::vector<uint8_t>> FirmwareIdentify() const;

    // NAND.
    bool IsFactoryBad(uint8_t channel, uint8_t bank, uint16_t block) const;
    // Page contents (PageBytes()); an erased page reads 0xFF. False for an address out of range.
    bool ReadPage(const NandAddr& addr, std::span<uint8_t> out) const;
    bool WritePage(const NandAddr& addr, std::span<const uint8_t> data);
    bool EraseBlock(uint8_t channel, uint8_t bank, uint16_t block);
    bool IsPageWritten(const NandAddr& addr) const;
    // The code blocks (0-3) of a die that a download wrote its info page into, in block order,
    // whether or not they still hold it.
    std::vector<uint16_t> LoaderCopies(uint8_t channel, uint8_t bank) const;
    size_t WrittenPageCount() const;
    // The next `times` programs (or erases) of this block fail with a status error.
    void InjectProgramFailure(uint8_t channel, uint8_t bank, uint16_t block, int times = 1);
    void InjectEraseFailure(uint8_t channel, uint8_t bank, uint16_t block, int times = 1);
    // The program of one page of a block fails, the next `times` times (-1: always).
    void InjectPageProgramFailure(const NandAddr& addr, int times = 1);

    // A block that went bad after the factory (the scan reports it with the factory ones).
    void MarkGrownBad(uint8_t channel, uint8_t bank, uint16_t block);
    // The block where RDT/SORT firmware left its results on a die (0: none); the result-block
    // scan of the diagnostic program reports it.
    void SetResultBlock(uint8_t channel, uint8_t bank, uint16_t block);
    // Writes an earlier burn-in run's result pages (pageMap: logical to physical pages, empty
    // for the identity) and makes the result-block scan report each die's block, in the
    // diagnostic program's slots and in the burn-in firmware's. False when a page could not be
    // written (a factory bad block).
    bool LoadResultRun(const SimResultRun& run, std::span<const uint16_t> pageMap = {});

    // SPI NOR flash (erased = 0xFF).
    std::vector<uint8_t> ReadSpi(uint32_t offset, uint32_t length) const;
    void WriteSpi(uint32_t offset, std::span<const uint8_t> data);

    // The LBA space that the system firmware presents (unwritten sectors read as zero).
    std::vector<uint8_t> ReadSectors(uint64_t lba, uint32_t count) const;
    void WriteSectors(uint64_t lba, std::span<const uint8_t> data);

    // Faults. AddFault returns an id for RemoveFault.
    int AddFault(const FaultRule& rule);
    void RemoveFault(int id);
    void ClearFaults();
    // No answer: the drive stays on the bus but every open fails.
    void SetNoAnswer(bool noAnswer);
    // Vanishing: the drive leaves the bus now, or after `commands` more requests.
    void Vanish();
    void VanishAfter(uint32_t commands);
    // Back on the bus with its power kept all along (its USB link reset, a port the host disabled
    // and enabled again): the controller goes on as it was.
    void Reappear();
    // Power lost and back (a reseat, a port or hub without power): on the bus again, and the
    // controller starts from its boot ROM, which boots what its flash holds (a download in the
    // loader blocks, else the SORT firmware's SPI image, else the firmware it was placed in; a
    // diagnostic program it was placed in is gone). RAM, jobs and the tunnel are lost; NAND, SPI,
    // the LBA contents and a kept device-information block stay.
    void PowerCycle();
    bool Present() const;
    // Mode changes (a jump into program RAM, loader events 0, 1 and 3) and resets through the
    // pass-through the drive has taken so far: where the fixture models it, each takes the drive's
    // USB device off the bus and back (SimFixture::HostEvents).
    uint32_t Reenumerations() const;
    // SimDriveConfig::loaderEvent10Restarts from now on.
    void SetLoaderEvent10Restarts(bool restarts);

    // Duration of the system firmware's erase of the user area on the platform clock
    // (0: one second per 250 MB of user capacity).
    void SetEraseAllDuration(uint64_t ms);

    // System firmware state (sim_sysfw.cpp).
    // One record of the firmware's bad-block list of a die: block unit, cause (low byte), and
    // the mask of bad cells, bit channel + channels x bank.
    struct FwBadRecord {
        uint16_t unit = 0;
        uint16_t cause = 0;
        uint64_t mask = 0;
    };
    // The list the system firmware reports for a die (opcode 0x00, die in block byte 3).
    void SetFwBadList(uint8_t die, std::vector<FwBadRecord> records);
    void SetSystemFwReal(bool real);
    // The last SMART preset sector received (0x44); empty before the first.
    std::vector<uint8_t> SmartPreset() const;
    int SmartClearCount() const;  // SMART clears (0x40) received
    bool SysUnlocked() const;     // the unlock (0x42) was received
    int EraseHeaderCount() const; // EraseHeader (0x45) commands received
    uint8_t Pld() const;          // the last PLD value (0x39)
    // The last device-information block the system firmware kept (76 bytes); empty before the first.
    std::vector<uint8_t> DeviceInfo() const;

    // Device time: 0 (default) answers at once; otherwise NAND read/program/erase times of
    // the geometry, multiplied by the scale, are waited through platform::SleepMs.
    void SetTimeScale(double scale);

    // The drive's own log: what its controller refused and why (boot checks, commands whose
    // fields it does not take), oldest first; the last 256 lines are kept.
    std::vector<std::string> Log() const;
    void AddLog(std::string line);

    // Every request received (also those answered by a fault), oldest first.
    std::vector<TranscriptEntry> Transcript() const;
    void ClearTranscript();
    size_t RequestCount() const;

    struct Impl;

private:
    void StartFromFlash();
    void StartFrom(ControllerMode stored);
    template <class Request, class Handle> platform::IoStatus Timed(Request& req, Handle handle);
    std::unique_ptr<Impl> impl_;
};

} // namespace sim
