#pragma once
// Inside of SimDrive (not for users of the simulator). The state lives in one struct guarded
// by one mutex; the units of the drive (SCSI front end, ATA command set, tunnel, controller
// and its vendor opcodes, faults) are member functions spread over one file each.
#include "sim/sim_drive.h"
#include "sim/sim_memory.h"
#include "sim/sim_nand.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace sim {

// SCSI sense triple.
struct Sense {
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
};
inline constexpr Sense kSenseNone{};
inline constexpr Sense kSenseInvalidOpcode{0x05, 0x20, 0x00};
inline constexpr Sense kSenseInvalidField{0x05, 0x24, 0x00};
inline constexpr Sense kSenseLbaOutOfRange{0x05, 0x21, 0x00};
inline constexpr Sense kSenseAborted{0x0B, 0x00, 0x00};
inline constexpr Sense kSenseUnrecoveredRead{0x03, 0x11, 0x00};
inline constexpr Sense kSenseWriteError{0x03, 0x0C, 0x00};
inline constexpr Sense kSenseNotReady{0x02, 0x04, 0x00};

// ATA status and error register bits.
inline constexpr uint8_t kAtaStatusOk = 0x50;  // DRDY | DSC
inline constexpr uint8_t kAtaStatusErr = 0x51; // DRDY | DSC | ERR
inline constexpr uint8_t kAtaErrAbrt = 0x04;
inline constexpr uint8_t kAtaErrIdnf = 0x10;
inline constexpr uint8_t kAtaErrUnc = 0x40;

// One ATA command as the drive decodes it from a task file or an ATA PASS-THROUGH CDB.
struct AtaCmd {
    uint8_t command = 0;
    uint16_t features = 0;
    uint16_t count = 0;
    uint64_t lba = 0;
    uint8_t device = 0;
    bool ext = false; // 48-bit register set
};

struct AtaResult {
    uint8_t status = kAtaStatusOk;
    uint8_t error = 0;
    uint64_t lbaOut = 0; // returned LBA registers (native max)
    bool hasLbaOut = false;
    uint32_t transferred = 0;
    bool Ok() const { return (status & 0x01) == 0; }
};

// What a vendor command handler reports.
enum class VendorStatus : uint8_t {
    Ok,
    Unknown,    // opcode not served by the running firmware
    BadParam,   // a parameter out of range
    DeviceFail, // the command ran and failed (NAND status, ...)
};

enum class VDir : uint8_t { None, In, Out };

struct VendorCmd {
    uint8_t opcode = 0;
    std::span<const uint8_t> block; // 12 bytes on bridge paths, the 512-byte sector on SATA
    bool bridge = false;
    std::span<uint8_t> data; // data phase (in: filled by the handler; out: as received)
};

using VendorHandler = VendorStatus (SimDrive::Impl::*)(VendorCmd&);

enum class PortKinds : uint8_t { Both, BridgeOnly, SataOnly };

struct OpcodeInfo {
    uint8_t opcode;
    VDir dir;
    VendorHandler handler;
    PortKinds ports = PortKinds::Both;
};

// What was decoded from one request before it runs (for the transcript and fault matching).
struct RequestInfo {
    bool hasAta = false;
    uint8_t ataCommand = 0;
    bool hasLba = false;
    uint64_t lba = 0;
    uint32_t sectors = 0;
    bool tunnel = false; // an LBA of the vendor tunnel while it is enabled
    bool hasVendor = false;
    uint8_t vendorOpcode = 0;
    bool isRead = false;
    bool isWrite = false;
};

struct SimDrive::Impl {
    explicit Impl(SimDriveConfig cfg);

    // --- state (guarded by mutex) ---
    mutable std::mutex mutex;
    SimDriveConfig config;
    ControllerMode mode;
    bool tunnel;
    std::optional<ControllerMode> forcedPramMode;
    ControllerMemory ram;
    NandStore nand;
    // What the downloads wrote, per die (key: channel, bank): the code blocks (0-3) whose page
    // 0 a program left opening with the loader signature. A block stays in when it loses its
    // contents (an erase, a damaged page), so the boot tells a lost copy from a block that never
    // held one.
    std::map<std::pair<uint8_t, uint8_t>, std::set<uint16_t>> loaderCopies;
    // After a program of (ch, bank, block, page): notes a loader info page in a code block.
    void NoteLoaderCopy(uint8_t ch, uint8_t bank, uint16_t block, uint16_t page);
    std::vector<uint8_t> spi;
    std::unordered_map<uint64_t, std::array<uint8_t, 512>> sectors; // user LBA space
    uint64_t nativeMax;                                             // sectors
    uint64_t currentMax;                                            // sectors (SET MAX ADDRESS)
    bool nativeMaxRead = false; // READ NATIVE MAX came right before (SET MAX needs it)
    Sense lastSense;
    // Register inputs (start from the config; tests change them at run time).
    uint32_t gpioStraps;
    uint16_t thermalTsad;
    uint8_t linkErrors;

    // The controller's page buffer for chunked page writes (slot k at k x page bytes).
    std::vector<uint8_t> pageStage;

    // Tunnel: command sector waiting for its data phase.
    bool pending = false;
    std::array<uint8_t, 512> pendingSector{};

    // Running GDP program.
    struct Program {
        bool running = false;
        uint8_t startOpcode = 0;
        uint32_t pollsLeft = 0;
        bool hang = false;
        uint8_t status = 0x00; // status of the last finished program (idle: 0)
        uint8_t extra = 0;
        uint64_t readyMs = 0; // platform-clock time at which its modelled run ends (0: none)
    } program;
    uint32_t programBusyPolls;
    bool programHang = false;
    std::map<uint8_t, std::pair<uint8_t, uint8_t>> programResults;
    std::optional<uint8_t> flashDiagnosticError; // error code of the flash diagnostic (none: pass)
    std::vector<uint8_t> gdpInit;                // last init block
    SimDiagnostics diag = config.diagnostics;    // what the diagnostic program reports
    SimDiagnosticState diagState;
    // State bytes the RDT/SORT status block (0x4D) reports, one per read, the last one kept;
    // none: the block reads zeros. Entering the RDT/SORT firmware starts the list again.
    std::vector<std::optional<uint8_t>> sortStates = config.sortStatus;
    size_t sortIndex = 0;
    std::array<std::vector<uint8_t>, 6> sortPages; // pages 0-5 past the status (page 0 unused)
    uint8_t sortPageFailures = 0;
    int sortBusyPolls = 0; // -1: busy for ever
    uint8_t sortStopByte = 0;
    std::vector<uint8_t> deviceInfo; // last device-information block kept (system firmware 0x33)
    // The identify image (512 bytes) of the head page the system firmware booted from; none:
    // the configured serial and model.
    std::optional<std::vector<uint8_t>> firmwareIdentify;
    std::vector<uint8_t> smartPreset;
    uint8_t pld = 0;
    bool sysUnlocked = false;
    int smartClears = 0;
    int eraseHeaders = 0;
    std::map<uint8_t, std::vector<SimDrive::FwBadRecord>> fwBadLists; // by die

    // Faults.
    struct ActiveFault {
        int id;
        FaultRule rule;
        int skipLeft;
        int timesLeft;
        bool armed = false; // an onward rule that has acted: it now matches every request
    };
    std::vector<ActiveFault> faults;
    int nextFaultId = 1;
    bool noAnswer = false;
    bool present = true;
    int64_t vanishAfter = -1; // requests left before vanishing (-1: never)
    bool jobsHung = false;    // a Hang fault acted: programs stay busy until a power cycle
    uint64_t garbageState;

    bool bootFromFlashPending = false; // loader event 0 taken: boot from flash after the request
    // Mode changes and resets the host asked for: each takes the drive's USB device off the bus
    // and back where the fixture models that (a re-enumeration).
    uint32_t reenumerations = 0;
    double timeScale = 0.0;
    uint64_t pendingDeviceUs = 0; // NAND time taken by the current request (scaled by timeScale)
    uint64_t pendingWaitMs = 0;   // unscaled wait of the current request (Delay/Timeout faults)

    std::vector<TranscriptEntry> transcript;
    std::vector<std::string> log; // the drive's own log (refusals and their reasons)
    void Note(std::string line);

    // Erase of the user area (system firmware): platform-clock time at which it ends, and
    // its modelled duration (0: capacity / 250 MB seconds).
    uint64_t eraseAllReadyMs = 0;
    uint64_t eraseAllDurationMs = 0;
    uint64_t EraseAllDurationMs() const;
    bool EraseAllBusy() const;

    // --- request entry points (sim_drive.cpp) ---
    platform::IoStatus HandleScsi(platform::ScsiRequest& req);
    platform::IoStatus HandleAta(platform::AtaRequest& req);
    bool Reachable() const { return present && !noAnswer; }
    void CountRequest();
    void Record(TranscriptEntry&& e);

    // --- faults (sim_fault_engine.cpp) ---
    // The rule that acts on this request, if any (scsiOpcode -1 on the ATA route).
    std::optional<FaultRule> TakeFault(const RequestInfo& info, int scsiOpcode);
    void FillGarbage(std::span<uint8_t> data);
    void LeaveBus();
    // A Vanish fault: the drive leaves the bus while the request is under way.
    platform::IoStatus VanishDuring(int& lastError);
    void HangJobs();
    // A Reset fault: the controller restarts (see FaultAction::Reset).
    void Restart();

    // --- SCSI front end (sim_scsi.cpp) ---
    RequestInfo DecodeScsi(const platform::ScsiRequest& req) const;
    void ExecScsi(platform::ScsiRequest& req);
    void CheckCondition(platform::ScsiRequest& req, Sense sense);
    void ScsiInquiry(platform::ScsiRequest& req);
    void ScsiAtaPassThrough(platform::ScsiRequest& req);
    void ScsiReadWrite(platform::ScsiRequest& req, uint64_t lba, uint32_t count, bool write);
    void ScsiVendor(platform::ScsiRequest& req);

    // --- ATA command set (sim_ata.cpp) ---
    static bool AtaCommandIsRead(uint8_t command);
    static bool AtaCommandIsWrite(uint8_t command);
    // Commands whose transfer is DMA, and those that move data by PIO; a request must name
    // the protocol that fits its command.
    static bool AtaCommandIsDma(uint8_t command);
    static bool AtaCommandIsPioData(uint8_t command);
    static uint32_t AtaSectors(const AtaCmd& cmd);
    RequestInfo DecodeAta(const AtaCmd& cmd, std::span<const uint8_t> outData) const;
    AtaResult ExecAta(const AtaCmd& cmd, VDir dir, std::span<uint8_t> data);
    AtaResult AtaReadWrite(const AtaCmd& cmd, bool write, std::span<uint8_t> data);
    void BuildIdentify(std::span<uint8_t> out) const;
    std::string ModelString() const;
    void SetTunnel(bool on);

    // --- vendor tunnel (sim_tunnel.cpp) ---
    bool IsTunnelLba(uint64_t lba) const { return tunnel && lba >= 0x123400 && lba <= 0x1234FF; }
    AtaResult TunnelWrite(uint64_t lba, uint32_t sectors, std::span<uint8_t> data);
    AtaResult TunnelRead(uint64_t lba, uint32_t sectors, std::span<uint8_t> data);
    bool TunnelDataPhase(uint8_t opcode, VDir dir, std::span<uint8_t> data);

    // --- controller (sim_controller.cpp, sim_opcodes.cpp) ---
    const OpcodeInfo* FindOpcode(uint8_t opcode) const;
    VendorStatus ExecVendor(VendorCmd& cmd);
    void EnterMode(ControllerMode m);
    void ReadMem(uint32_t address, std::span<uint8_t> out) const;
    void WriteMem(uint32_t address, std::span<const uint8_t> data);
    void StartProgram(uint8_t startOpcode);
    void FinishProgram();
    // Modelled run time of a started program (sim_program_time.cpp): device microseconds
    // before the time scale, and whether a status poll still finds it busy (takes one poll).
    uint64_t ProgramDeviceUs(uint8_t startOpcode) const;
    bool ProgramBusy();
    void AddDeviceTime(uint32_t us) { pendingDeviceUs += us; }
    std::vector<uint8_t> LbaRead(uint64_t lba, uint32_t count) const;
    void LbaWrite(uint64_t lba, std::span<const uint8_t> data);
    void LbaTrim(uint64_t lba, uint32_t count);

    // Vendor handlers (sim_opcodes.cpp).
    VendorStatus OpJumpToPram(VendorCmd& c);
    VendorStatus OpJumpToLoader(VendorCmd& c);
    VendorStatus OpReadReg(VendorCmd& c);
    VendorStatus OpReadRam(VendorCmd& c);
    VendorStatus OpWriteRam(VendorCmd& c);
    VendorStatus OpReadPage(VendorCmd& c);
    VendorStatus OpWritePage(VendorCmd& c);
    VendorStatus OpEraseBlock(VendorCmd& c);
    VendorStatus OpGetReturn(VendorCmd& c);
    VendorStatus OpSortStatus(VendorCmd& c);
    VendorStatus OpStartProgram(VendorCmd& c);
    VendorStatus OpZeroReply(VendorCmd& c);
    VendorStatus OpReadSpi(VendorCmd& c);
    VendorStatus OpWriteSpi(VendorCmd& c);
    VendorStatus OpGdpInit(VendorCmd& c);
    VendorStatus OpThermal(VendorCmd& c);
    VendorStatus OpTestBufferRead(VendorCmd& c);
    VendorStatus OpTestBufferWrite(VendorCmd& c);
    VendorStatus OpSysReadPage(VendorCmd& c);
    VendorStatus OpSysEraseAll(VendorCmd& c);
    VendorStatus OpSysSetDeviceInfo(VendorCmd& c);
    VendorStatus OpSysSetPld(VendorCmd& c);
    VendorStatus OpSysUnlock(VendorCmd& c);
    VendorStatus OpSysSetSmart(VendorCmd& c);
    VendorStatus OpNoData(VendorCmd& c);
    // System firmware (sim_sysfw.cpp).
    VendorStatus OpSysFwBadList(VendorCmd& c);
    VendorStatus OpSysClearSmart(VendorCmd& c);
    VendorStatus OpSysEraseHeader(VendorCmd& c);
    void ApplySystemFwCapacity();

    // Diagnostic-program reports (sim_diagnostics.cpp).
    bool CeAnswers(uint8_t channel, uint8_t ce) const;
    void AddErrorRecord(uint8_t bId, SimSlot slot);
    VendorStatus OpReadFlashIdOfCe(VendorCmd& c);
    VendorStatus OpReadFlashModule(VendorCmd& c);
    VendorStatus OpGetFlashParam(VendorCmd& c);
    VendorStatus OpGetErrorBlock(VendorCmd& c);
    VendorStatus OpCheckVid(VendorCmd& c);
    VendorStatus OpRunFlashDiagnostic(VendorCmd& c);
    VendorStatus OpInitDram(VendorCmd& c);
    VendorStatus OpDramDiagnostic(VendorCmd& c);
    VendorStatus OpSweepResult(VendorCmd& c);
    VendorStatus OpStartPatternLoop(VendorCmd& c);
    VendorStatus OpLoopResult(VendorCmd& c);
    VendorStatus OpStartProgramTime(VendorCmd& c);
    VendorStatus OpProgramTimeResult(VendorCmd& c);
    VendorStatus OpM26N28Result(VendorCmd& c);
    VendorStatus OpStartNandSweep(VendorCmd& c);
    VendorStatus OpStartM26N28(VendorCmd& c);
    // Refuses a command whose field the controller does not take: a log line, a failure.
    VendorStatus Refuse(const VendorCmd& c, const std::string& why);
    // Loader blocks, scan and defect list, result blocks (sim_preformat.cpp).
    VendorStatus OpPreCheckCodeBlock(VendorCmd& c);
    VendorStatus OpPreCheckResult(VendorCmd& c);
    VendorStatus OpStartScan(VendorCmd& c);
    VendorStatus OpDefectList(VendorCmd& c);
    VendorStatus OpTestRemapTable(VendorCmd& c);
    VendorStatus OpResultBlockList(VendorCmd& c);
    void NoteReadStatus(const VendorCmd& c, bool ok);
    void BuildDefectList();
    uint8_t remapVerdict = 0;                               // status of the last remap-table test
    std::vector<uint8_t> preCheckResult;                    // code-block bitmaps of the last pre-check
    std::vector<uint32_t> defectList;                       // list of the last scan (zero-terminated)
    std::map<uint32_t, bool> grownBad;                      // blocks gone bad since the factory (key: ch, bank, block)
    std::array<std::array<uint16_t, 16>, 4> resultBlocks{}; // RDT result block per channel and bank
    // The burn-in firmware's own slots of the result blocks: per channel, bank slot CE for
    // LUN 0 and CE + CEs per channel for the other LUNs.
    std::array<std::array<uint16_t, 16>, 4> rdtResultBlocks{};
    // The NAND bank a bank slot of the burn-in firmware's numbering addresses.
    uint8_t RdtBankOf(uint8_t bankSlot) const;
};

// Big-endian fields of command blocks.
inline uint16_t Be16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
inline uint32_t Be32(std::span<const uint8_t> b, size_t at) {
    return (static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
           (static_cast<uint32_t>(b[at + 2]) << 8) | b[at + 3];
}

} // namespace sim
