#pragma once
// The per-port instance records: one per port (0-127), alive for the whole program. A
// record holds the device path bound to the port, how commands reach it (bridge path or
// SATA tunnel), the port's I/O buffers from the buffer pool and the per-port state that
// the device procedures keep between steps.
#include "records/ap_fwset.h"
#include "zavuv/gdp_error_log.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr int kApPortCount = 128;

// Sizes of the per-port buffers of the pool (AllocPortBuffers).
constexpr std::size_t kTableBufSize = 131072;
constexpr std::size_t kLoaderBufSize = 131072;
constexpr std::size_t kLoaderSectorSize = 512;
constexpr std::size_t kDownloadBufSize = 884736;
constexpr std::size_t kWorkerSectorSize = 512;
constexpr std::size_t kWorkerTextSize = 2048;

// Timing tables: [channel][bank][sample]; a bank is a die slot (dies per CE x CEs, up to 16).
constexpr int kTimingChannels = 4;
constexpr int kTimingBanks = 16;
constexpr int kTimingSamples = 10;
using TimingTable = int32_t[kTimingChannels][kTimingBanks][kTimingSamples];

// Indexes of AP_Instance::dwRdtSummary: the mark page's five drive counters in page order.
enum RdtSummaryIndex : int { kRdtTBB = 0, kRdtECC, kRdtPF, kRdtEF, kRdtFBB, kRdtSummaryCount };

struct AP_Instance_T {
    // Device path of the disk bound to the port (its disk interface path, or a "sim:" path);
    // empty: no drive. Written by port discovery while no run is active. Only where the socket's
    // disk was at the pass: every use finds the socket's node again (PortDiskPath, and the
    // transport's check of the node it opened).
    std::string path;
    // The port's USB socket (as UsbTopologySource::SocketOf names it); empty: no check (a path
    // set by hand on no socket). Written by port discovery with path.
    std::string socket;
    // 1: the device takes the 12-byte vendor block itself as its SCSI command (bridge path);
    // 0: SATA path, vendor commands go through the SATA tunnel.
    uint8_t bUSBPath = 0;
    // 1: every command of the port goes through the native ATA route.
    uint8_t bATAPath = 0;

    // Loader blocks found on the drive.
    uint16_t wLoaderBlock[2] = {0, 0};
    uint8_t ucLoaderBlockNum = 0;

    // Per-port buffers, views into the buffer pool (empty until AllocPortBuffers).
    std::array<std::span<uint8_t>, 4> pTableBuf{};
    std::span<uint8_t> pLoaderBuf;
    std::span<uint8_t> pLoaderSector;
    std::span<uint8_t> pDownloadBuf;
    std::span<uint8_t> pWorkerSector;
    std::span<uint8_t> pWorkerText;

    // Erase, program and read times per channel, bank and sample (flash module check).
    TimingTable EraseTime = {};
    TimingTable ProgramTime = {};
    TimingTable ReadTime = {};

    // Loader-block map of the drive: [channel][CE], bit k set = code block k holds a loader
    // block (filled by the loader-block search; sent in the flash parameter page).
    uint8_t bLoaderBlockMap[4][8] = {};
    // WWN text (16 hexadecimal digits) of the identify image that the worker's inheritance
    // took from the drive's table page (InheritIdentify); empty when it took none.
    char sInheritWWN[17] = {};

    // VID map of the last VID check: [channel][bank] over every die slot, 0xFF = the slot's VID
    // fell below a threshold.
    uint8_t bVIDMap[kTimingChannels][kTimingBanks] = {};
    // This port's scan-result list (the VID failures of its last flash module check), which
    // ParseGDPErrorLog reads with the port's error records.
    std::array<ScanResultEntry, kScanResultEntries> ScanResultList{};
    // The dnphy_io_delay words of the default NAND timing set as this port's last DQS sweep
    // set them (bSweptIoDelay 1); the program-wide set stays as it was.
    uint8_t bSweptIoDelay = 0;
    uint32_t dwSweptIoDelay[4] = {};

    // Further per-port state of the procedures, table engine and run follows here.

    // The drive's serial-number text given to the run (NUL-terminated); it names the
    // port's table logs.
    char sSerialNum[21] = {};
    // For the MES station log: the serial number the drive held before this run (port
    // discovery's IDENTIFY, or the run's own table-page scan; NUL-terminated within 22 bytes
    // or not at all), and the station choice copied from the settings at discovery.
    char sOldSN[22] = {};
    uint8_t bNurbStation = 0;
    // What runs sent to the drive on the port, as their identity marks say: the serial number
    // and the WWN, each as the last run that sent one wrote it; empty: none. Apart from the port
    // record (every run and the redraw renew it), they stay until the drive is known to have
    // left the port, so what was given to that drive is never given to another in its place.
    std::string sSentSN;
    std::string sSentWWN;
    // What the port's last run took for its drive, sent or not (the serial and WWN it planned):
    // a failed drive takes them with it as well, until the drive is known to have left.
    std::string sRunSN;
    std::string sRunWWN;

    // Sorting/RDT results: set when the port inherits its RDT/sorting result; set while the
    // MP worker checks the sorting result itself; the RDT result block accepted by the mark
    // reader (block number, 0 = none).
    uint8_t bInheritRslt = 0;
    uint8_t bSortRsltChecked = 0;
    uint16_t wRDTRsltBlock = 0;

    // Table engine results for later steps (firmware parameter block, panels): the scan of the
    // fixed-SLC region, the bad-SBU count, the good units, the HSPD bound and the bad units
    // inside the fixed-SLC region, the firmware-log unit, the blocks users cannot have; and
    // the HSPD bound of the drive's previous system table.
    uint16_t wScanBlockUnit = 0;
    uint16_t BadCount = 0;
    uint16_t TotalGoodBU = 0;
    uint16_t wHSPD_BLK_Qnty_Count = 0;
    uint16_t FixHSPD_BadBlkNum = 0;
    uint16_t wLogBlkUnit = 0;
    uint32_t dwUserUnAvaiBlk = 0;
    uint16_t wHSPDBound = 0;

    // Loader-block search and firmware classification (bLoaderBlockMap above holds the
    // selected loader blocks per slot): the code-block bitmap per slot as searched, before the
    // selection; the chosen loader blocks per die (MPFwBankSet index) and channel; the
    // second copy of the loader-block map that the info-page writer keeps.
    uint8_t LdrBlkSearchMap[4][8] = {};
    uint8_t gDieMapLdrBlk[8][4] = {};
    uint8_t LdrBlkStatusCopy[4][8] = {};
    // Erase counts (two pages) and SMART data (512 bytes) kept from a drive that held the
    // system firmware, with their flags.
    std::vector<uint8_t> pEraseCountBuf;
    std::vector<uint8_t> pSmartInfoBuf;
    uint8_t bEraseCountKept = 0;
    uint8_t bSmartInfoKept = 0;
    // The drive's last RDT run as its mark page counts it (kRdtTBB .. kRdtFBB), its
    // temperature value (whole-info TSAD), and the grading's summary of the run.
    uint32_t dwRdtSummary[kRdtSummaryCount] = {};
    uint16_t wRdtMaxTemp = 0;
    uint8_t ucRdtErrBitTh = 0;
    uint8_t ucRdtSlcErrBitTh = 0;
    uint16_t wRdtSlcLoops = 0;
    uint16_t wRdtNonSlcLoops = 0;
    // An RDT mark read found a passing result block (wRDTRsltBlock holds it).
    uint8_t bRDTMRsltFound = 0;
    // Bad-block totals of the drive's previous tables (inheritance): total, factory, later.
    uint32_t dwFwTotalBB = 0;
    uint32_t dwFwFactoryBB = 0;
    uint32_t dwLaterBBCount = 0;

    // Download state of the port: the thermal sensor reading of the port's drive that its
    // worker took before the download (the firmware parameter block's and the RDT pattern
    // page's thermal reading base); the run configuration bytes and the file-size record the
    // worker fills.
    uint16_t wThermalTS = 0;
    uint8_t bRunConfig[16] = {};
    uint8_t bFileSizeRecord[16] = {};
    // The FWDPD block read from the drive in a download-only run and the 512 bytes kept for a
    // recovery: the port's own, so two ports never write each other's block.
    uint8_t KeptFWDPD[540] = {};
    bool hasKeptFWDPD = false;
    uint8_t RecoveryKeep[512] = {};
    // Code-area bookkeeping of the download: the first filler page after the code, the
    // running checksum of the first code part (from 0 for each bin), and per bin the first
    // page and page count that the upload reads back.
    uint8_t bDummyBinStartPage = 0;
    uint32_t dwCodeCheckSum = 0;
    struct PageRange {
        uint16_t first = 0;
        uint16_t count = 0;
    };
    std::array<PageRange, 16> gCodePageRange{};
    // The code map of the port's download as its info page lays it out: each code part's
    // first page and page count, and the bin code map with the pages of the code banks. The
    // code writer reads them from here, so ports downloading at once never share them.
    std::array<uint16_t, kMaxCodeParts> wCodeFirstPage{};
    std::array<uint16_t, kMaxCodeParts> wCodePageCount{};
    std::array<SysBinCodeMap_T, kSysBinCodeMapEntries> SysBinCodeMap{};
};

extern AP_Instance_T AP_Instance[kApPortCount];

// Clears the path, path flags and per-port state of every record; the buffer views stay
// (they belong to the pool). For start-up and test fixtures.
void ResetApInstances();

// Forgets the port's tuning of its last drive: the swept I/O delays, the scan-result list and
// the VID map. Also done for every port when the timing settings are read again.
void ClearPortTuning(uint8_t port);
// Forgets everything a port's previous drive left that the next drive's steps read: its
// tuning, the table engine's scan of its block units (HSPD bounds, good and bad unit counts,
// the firmware-log unit), its thermal reading and its inherited WWN. Every worker calls it
// before it starts a drive.
void ClearPortDriveState(uint8_t port);
// The serial text that names the port's table logs and its firmware parameter log: the first
// 20 characters of the serial the run gives the drive.
void StorePortLogSerial(uint8_t port, std::string_view serial);
