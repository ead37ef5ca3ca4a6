/*
 * Puts firmware into controller RAM over a port and starts it. VP_LoadGDP reuses a port already in
 * GDP mode, unless bForceReloadGDP is set, and then only resends the init block. Otherwise it
 * reaches loader mode, writes the GDP image buffer through WriteGDPToMem, jumps into program RAM
 * and sends the init block built by BuildInitBlock as the first command. VP_LoadRDT and
 * VP_LoadSORT share LoadTestImage, which jumps to the loader, writes the file named in
 * AP_Param.sTestBin through VP_WriteCodeToMem and jumps into program RAM. Both RAM writers send
 * kRamImageSize bytes in pieces of RamChunkBytes.
 */
#include "zavuv/firmware_load.h"

#include "platform/clock.h"
#include "platform/mode_change_windows.h"
#include "records/records.h"
#include "records/run_state.h"
#include "zavuv/controller_ops.h"
#include "zavuv/file_helpers.h"
#include "zavuv/flash_helpers.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/param_image.h"
#include "zavuv/port_buffers.h"
#include "zavuv/transport.h"
#include "zavuv/vendor_cmd.h"
#include "zavuv/vendor_exec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// Read relaxed in VP_LoadGDP. When set, a port already in GDP mode takes the full loader, write
// and jump path instead of only the init.
std::atomic<bool> bForceReloadGDP{false};

namespace {

// The numbered raw dumps of the library share one counter byte.
std::atomic<uint8_t> gWcmDumpCount{0};

// Why the last VP_LoadGDP of this thread failed, when its drive left the bus at the jump.
thread_local std::string tLoadGdpLeftBus;

// Flash parameter page and LDPC pages into the init block.
void BuildInitBlock(uint8_t port, std::span<uint8_t> block) {
    // The parameter page fills the first kFlashParamPageSize bytes. Each LDPC page is copied only
    // when its buffer holds a full kGdpLdpcPageSize; otherwise that part of the block keeps
    // whatever it already held.
    BuildFlashParamPageGdp(port, block.first<kFlashParamPageSize>());
    const auto ldpc1 = GdpLdpcPageBuffer1();
    const auto ldpc2 = GdpLdpcPageBuffer2();
    if (ldpc1.size() >= kGdpLdpcPageSize)
        std::copy_n(ldpc1.begin(), kGdpLdpcPageSize, block.begin() + kInitLdpcPage1Offset);
    if (ldpc2.size() >= kGdpLdpcPageSize)
        std::copy_n(ldpc2.begin(), kGdpLdpcPageSize, block.begin() + kInitLdpcPage2Offset);
}

// Gives 1 only when VC_GDP_Init returns exactly 1. Any other value is logged and gives 0.
int SendInit(uint8_t port, std::span<uint8_t> block) {
    if (VC_GDP_Init(port, block.data()) != 1) {
        LogPrint("######### - FAILED(VC_GDP_Init)\r\n");
        return 0;
    }
    return 1;
}

// Shared body of VP_LoadSORT (sort true) and VP_LoadRDT (sort false); sort becomes
// VP_WriteCodeToMem's patch flag. *result is only cleared here, never set. The loader jump always
// uses event 1, whatever the sorting mode.
bool LoadTestImage(uint8_t port, std::span<uint8_t> copyBuffer, uint8_t* result, uint32_t ramAddress, bool sort) {
    if (result)
        *result = 0;
    if (VA_JumpToLoader(port, 1) != 1) {
        LogPrint("VP_LoadRDT - VA_JumpToLoader Fail! \n");
        return false;
    }
    // sTestBin is a fixed-size array that need not be terminated, so strnlen stops the path at
    // kHostPathSize characters.
    const std::string path(AP_Param.sTestBin, strnlen(AP_Param.sTestBin, kHostPathSize));
    LogPrint("AP_Param.sTestBin = %s \n", path.c_str());
    if (!VP_WriteCodeToMem(port, copyBuffer, path, ramAddress, sort)) {
        LogPrint(sort ? "VP_Load SORT.bin - VP_LoadRDT VP WriteCodeToMem Fail! \n"
                      : "VP_LoadRDT - VP WriteRDT2Mem Fail! \n");
        return false;
    }
    LogPrint(sort ? "Write TEST done! load original BIN\n" : "Write RDT done!   But not modify OP CMD Bin\n");
    if (!VA_JumpToPRAM(port)) {
        LogPrint("VP_LoadRDT - VA_JumpToPRAM Fail! \n");
        return false;
    }
    LogPrint("VP_LoadRDT - Success! \n");
    return true;
}

} // namespace

// Example: bus mode 2 gives 0x10000, so the 0x3C000-byte image goes out as 4 chunks (the last one
// 0xC000). Any other mode gives 0x8000 and 8 chunks (the last one 0x4000).
std::size_t RamChunkBytes() {
    return WorkingSataBusMode() == 2 ? 0x10000 : 0x8000;
}

int VP_LoadGDP(uint8_t port, std::span<uint8_t> initBlock, uint8_t* /*result*/, uint32_t ramAddress) {
    LogPrint("Load GDP ! Port(%d)\n", port + 1);
    // Cleared first, so the reason reported afterwards belongs to this call only.
    tLoadGdpLeftBus.clear();
    if (initBlock.size() < kGdpInitBlockSize) {
        LogPrint("Port(%d) VP_LoadGDP: init block of %zu bytes is too small\n", port + 1, initBlock.size());
        return 0;
    }
    const int gdp = VP_IsGDPMode(port);
    // Already in GDP mode and no forced reload: the running program is kept, and only the init
    // block is rebuilt and sent.
    if (gdp == kModeYes && !bForceReloadGDP.load(std::memory_order_relaxed)) {
        BuildInitBlock(port, initBlock);
        return SendInit(port, initBlock);
    }
    uint8_t event = 1;
    const uint8_t sortingMode = AP_RDT_Param.RunSortingMode;
    // Sorting modes 6 and 14 are logged as SPI mode and change the loader jump event from 1 to 3.
    if (sortingMode == 6 || sortingMode == 14) {
        LogPrint("######### - SPI mode \n");
        event = 3;
    }
    const int loader = VP_IsLoaderMode(port);
    if (loader == kModeIdentifyFailed)
        return 0;
    // A port already in loader mode skips the jump; an identify failure ends the load before any
    // write.
    if (loader != kModeYes && VA_JumpToLoader(port, event) != 1) {
        LogPrint("JumpToLoader Fail\n");
        return 0;
    }
    if (!WriteGDPToMem(port, ramAddress))
        return 0;
    // The jump into program RAM proves nothing by itself: the drive leaving the bus is the
    // program's own until the program started there answers its first command.
    platform::ModeChangeWait wait(port);
    const PramJump jump = JumpToPRAM(port);
    // Only NotBack records a left-bus reason, but every outcome other than Runs fails the load.
    if (jump == PramJump::NotBack)
        tLoadGdpLeftBus = LeftBusAtProgramRamJump(RunINIState().wDelay);
    if (jump != PramJump::Runs)
        return 0;
    BuildInitBlock(port, initBlock);
    // The init block is built after the jump and sent after a 200 ms pause; a failed sleep aborts
    // without sending it.
    if (!platform::SleepMs(200))
        return 0;
    if (SendInit(port, initBlock) != 1) {
        // A bridge-path port enables nothing after the jump: the init is its first command.
        if (IsBridgePathPort(port) && LastRequestFoundSocketEmpty()) {
            tLoadGdpLeftBus = LeftBusAtProgramRamJump(RunINIState().wDelay, 200);
            LogPrint("######### - Port(%d): %s\n", port + 1, tLoadGdpLeftBus.c_str());
        }
        return 0;
    }
    // Reached only after a successful init; every earlier return leaves the wait without this
    // call.
    wait.Answered();
    return 1;
}

std::string LoadGdpLeftBusWhy() {
    return tLoadGdpLeftBus;
}

// Needs at least kRamImageSize bytes in the image buffer and sends only that prefix. Sectors round
// up to 512 bytes, so a 0x8000 chunk is 64 sectors. The last argument is the number of bytes left
// from offset. The dump file is written only after every chunk succeeded.
bool WriteGDPToMem(uint8_t port, uint32_t ramAddress) {
    if (DozLogOn(kDozLogDetail))
        LogPrint("WriteGDPToMem\tPort(%d)\n", port + 1);
    const auto image = GdpImageBuffer();
    if (image.size() < kRamImageSize) {
        LogPrint("Port(%d) WriteGDPToMem: no GDP image in memory\n", port + 1);
        return false;
    }
    const std::size_t chunk = RamChunkBytes();
    for (std::size_t offset = 0; offset < kRamImageSize; offset += chunk) {
        const std::size_t bytes = std::min(chunk, kRamImageSize - offset);
        const auto sectors = static_cast<uint32_t>((bytes + 511) / 512);
        if (!VA_WriteCodeToMem(port, image.data() + offset, sectors, ramAddress + static_cast<uint32_t>(offset),
                               kRamImageSize - offset))
            return false;
    }
    WriteDumpFile("WriteCodeToMem.bin", image.data(), kRamImageSize);
    return true;
}

bool VP_WriteCodeToMem(uint8_t port, std::span<uint8_t> copyBuffer, const std::filesystem::path& file,
                       uint32_t ramAddress, bool patch) {
    if (copyBuffer.size() < kCopyBufferMinSize) {
        LogPrint("Port(%d) VP_WriteCodeToMem: copy buffer of %zu bytes is too small\n", port + 1, copyBuffer.size());
        return false;
    }
    // Prefilled with kRamImageFill, so a file shorter than the RAM image is padded up to
    // kRamImageSize.
    std::vector<uint8_t> image(kRamImageSize, kRamImageFill);
    const std::size_t chunk = RamChunkBytes();
    std::FILE* f = std::fopen(file.string().c_str(), "rb");
    if (!f)
        return false;
    const uint64_t fileSize = GetFileLength(file);
    LogPrint("dwFileSize = %llu \n", static_cast<unsigned long long>(fileSize));
    if (fileSize > kRamImageSize) {
        // Neither cut nor overrun: an image that does not fit controller RAM is not sent.
        LogPrint("Port(%d) VP_WriteCodeToMem: %s is %llu bytes, more than the 0x%zX bytes of RAM\n", port + 1,
                 file.string().c_str(), static_cast<unsigned long long>(fileSize), kRamImageSize);
        std::fclose(f);
        return false;
    }
    const std::size_t got = std::fread(image.data(), 1, kRamImageSize, f);
    std::fclose(f);
    // The read must return exactly the length measured by GetFileLength; a short or differing read
    // sends nothing.
    if (got != fileSize) {
        LogPrint("Port(%d) VP_WriteCodeToMem: read %zu of %llu bytes of %s\n", port + 1, got,
                 static_cast<unsigned long long>(fileSize), file.string().c_str());
        return false;
    }
    // Without patch, copyBuffer takes the first kCopyBufferFillSize bytes as read. With patch,
    // only an image marked "RDT_" is patched by Write_RDTBIN_FW_DPD_Param and then copied, so
    // copyBuffer holds the patched bytes. An unmarked image is still written but leaves copyBuffer
    // as it was.
    if (!patch) {
        std::copy_n(image.begin(), kCopyBufferFillSize, copyBuffer.begin());
    } else if (std::memcmp(image.data() + kImageMarkOffset, "RDT_", 4) == 0) {
        Write_RDTBIN_FW_DPD_Param(port, image);
        std::copy_n(image.begin(), kCopyBufferFillSize, copyBuffer.begin());
    }
    for (std::size_t offset = 0; offset < kRamImageSize; offset += chunk) {
        const std::size_t bytes = std::min(chunk, kRamImageSize - offset);
        const auto sectors = static_cast<uint32_t>((bytes + 511) / 512);
        LogPrint("VA WriteCodeToMem, SRAMAddr:0x%08X, CodeBufAddr=0x%08zX, SectorCnt=%u",
                 ramAddress + static_cast<uint32_t>(offset), offset, sectors);
        if (!VA_WriteCodeToMem(port, image.data() + offset, sectors, ramAddress + static_cast<uint32_t>(offset),
                               kRamImageSize - offset))
            return false;
    }
    // The counter byte wraps at 256, so names run 11_WCM_00.raw upward and then repeat. The
    // copy-buffer dump covers kCopyBufferMinSize bytes, beyond the 0x10000 this function fills.
    if (DumpDebugFile.load(std::memory_order_relaxed)) {
        char name[32];
        std::snprintf(name, sizeof name, "11_WCM_%2.2d.raw", gWcmDumpCount.fetch_add(1, std::memory_order_relaxed));
        WriteDumpFile(name, copyBuffer.data(), kCopyBufferMinSize);
        WriteDumpFile("11_WCM.raw", image.data(), kRamImageSize);
    }
    return true;
}

// Thin entry points: SORT patches an image marked "RDT_", RDT writes the file unpatched.
bool VP_LoadSORT(uint8_t port, std::span<uint8_t> copyBuffer, uint8_t* result, uint32_t ramAddress) {
    return LoadTestImage(port, copyBuffer, result, ramAddress, true);
}

bool VP_LoadRDT(uint8_t port, std::span<uint8_t> copyBuffer, uint8_t* result, uint32_t ramAddress) {
    return LoadTestImage(port, copyBuffer, result, ramAddress, false);
}

bool VP_FillFlashGeometry(const AP_FlashSet_T& set, AP_Flash_T& geometry) {
    return FillFlashGeometry(set, geometry);
}
