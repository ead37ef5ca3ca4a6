/*
 * Runs the device side of one flash detection in a fixed order. The steps are a guard against an
 * NTFS data partition, a GDP load, the strap pins and the default timing they select, the loader
 * jump, the chip revision, the parameter page and the flash-module record. A failure returns
 * through Stop with its step number and reason, and no later step runs. The GDP load is repeated
 * before the parameter page and again before the module read.
 */
#include "mprun/flash_auto_detect_steps.h"

#include "mprun/flash_auto_detect.h"
#include "records/switches.h"
#include "zavuv/controller_ops.h"
#include "zavuv/firmware_load.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/page_ops.h"
#include "zavuv/partition_probe.h"
#include "zavuv/proc_wrappers.h"
#include "zavuv/str_printf.h"

#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kWorkBuffer = 128 * 1024;

// Logs the line if one is given, then stamps the reason and step on the result, so fields already
// filled, such as pins, come back too.
AutoDetectDeviceResult Stop(AutoDetectDeviceResult r, AutoDetectStop why, int step, const char* log) {
    if (log != nullptr)
        LogPrint("%s", log);
    r.stop = why;
    r.step = step;
    return r;
}

bool LoadGdp(uint8_t port) {
    std::vector<uint8_t> work(kWorkBuffer, 0);
    // Success means VP_LoadGDP returned exactly 1.
    return VP_LoadGDP(port, work, nullptr, 0) == 1;
}

} // namespace

AutoDetectDeviceResult RunAutoDetectDeviceSteps(uint8_t port, AP_INIState_T& ini, const AutoDetectHooks& hooks) {
    AutoDetectDeviceResult r;
    // A drive that runs its own firmware with an NTFS data partition may hold user data.
    if (VP_IsLoaderMode(port) == 0 && VP_IsGDPMode(port) == 0 && VP_HasNTFSDataPartition(port) != 0 &&
        ini.EnNoCheckPartition == 0) {
        r.message =
            StrPrintf("Please remove the #%d SSD's disk partition (NTFS) before auto detect the SSD.", port + 1);
        return Stop(r, AutoDetectStop::NtfsPartition, 10, nullptr);
    }
    if (!LoadGdp(port))
        return Stop(r, AutoDetectStop::LoadGdp, 11, "LoadGDP Fail\n");
    // bAutoDetect is reset before the straps are read, so a strap value other than 7, 8, 9 or 12
    // leaves it 0.
    ini.bAutoDetect = 0;
    if (!EnableVendorCmd(port, true))
        LogPrint("############ FAILED(Enable VendorCmd) Port(%d)\r\n", port + 1);
    r.pins = ReadStrapPins(port);
    if (hooks.showStraps)
        hooks.showStraps(r.pins);
    LogPrint("######### - GPIO 16:%d, GPIO 15:%d, GPIO 7:%d, GPIO 6:%d\n", r.pins.gpio16, r.pins.gpio15, r.pins.gpio7,
             r.pins.gpio6);
    if (r.pins.value == 7 || r.pins.value == 12) {
        LogPrint("######### - Load GDP for default toggle Bic3\n");
        ini.bAutoDetect = 1;
        if (hooks.readTmc)
            hooks.readTmc();
    } else if (r.pins.value == 8 || r.pins.value == 9) {
        LogPrint("######### - Load GDP for default ONFI\n");
        ini.bAutoDetect = 2;
        if (hooks.readTmc)
            hooks.readTmc();
    }
    if (r.pins.value == 15) {
        LogPrint("######### - SPI mode \n");
        // This loader jump passes 3 and the later one passes 1; both are skipped when the drive is
        // already in loader mode.
        if (VP_IsLoaderMode(port) == 0 && VA_JumpToLoader(port, 3) != 1)
            return Stop(r, AutoDetectStop::JumpToLoader, 15, "JumpToLoader Fail\n");
    }
    uint8_t id[4] = {};
    for (uint32_t i = 0; i < 4; ++i)
        VA_ReadReg(port, 0xFFFFFFF0u + 4 * i, &id[i]);
    // A negative revision keeps the bChiprevision already in ini.
    if (const int rev = ChipRevision(id); rev >= 0)
        ini.bChiprevision = static_cast<uint8_t>(rev);
    LogPrint("######### - ADDR1 is 0x%2.2X - ADDR2 is 0x%2.2X - ADDR3 is 0x%2.2X - ADDR4 is 0x%2.2X, Version %d\n",
             id[0], id[1], id[2], id[3], ini.bChiprevision);
    if (VP_IsLoaderMode(port) == 0 && VA_JumpToLoader(port, 1) != 1)
        return Stop(r, AutoDetectStop::JumpToLoader, 17, "JumpToLoader Fail\n");
    if (!LoadGdp(port))
        return Stop(r, AutoDetectStop::LoadGdp, 18, "LoadGDP Fail\n");
    std::vector<uint8_t> page(512, 0);
    if (!VP_PROC_GetFlashParam(port, page.data(), 0, 0, 0)) {
        // Clearing the part number makes DefaultFlashCandidate fall back to candidate 0.
        std::memset(gFlashPartNumber, 0, sizeof gFlashPartNumber);
        return Stop(r, AutoDetectStop::FlashParam, 19, "######### - Get Flash parameter failed!\n");
    }
    WriteDumpFile("FlashParam.raw", page.data(), page.size());
    const ParamPageKind kind = PartNumberFromParamPage(page, gFlashPartNumber);
    if (kind != ParamPageKind::None) {
        LogPrint(kind == ParamPageKind::Onfi ? "######### - ONFI flash\n" : "######### - JESD flash\n");
        LogPrint("######### - Flash full name is %s\n", gFlashPartNumber);
    } else {
        LogPrint("######### - None ONFI flash\n");
    }
    if (!LoadGdp(port))
        return Stop(r, AutoDetectStop::LoadGdp, 20, "LoadGDP Fail \n");
    std::vector<uint8_t> reply(kWorkBuffer, 0xAA);
    // IsAutoDetect is set only around the module read and is cleared whatever the read returns.
    IsAutoDetect = 1;
    const bool read = VP_PROC_ReadFlashModule(port, reply.data(), 0);
    IsAutoDetect = 0;
    if (!read)
        return Stop(r, AutoDetectStop::ModuleRecord, 21, "ReadFlashModule Fail \n");
    // Logs the first 512 bytes, 32 rows of 16, which is the record parsed next.
    for (std::size_t line = 0; line < 32; ++line) {
        const uint8_t* b = reply.data() + 16 * line;
        LogPrint("%08X - %02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X \n",
                 static_cast<unsigned>(16 * line), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10],
                 b[11], b[12], b[13], b[14], b[15]);
    }
    std::string error;
    if (!ParseFlashModuleRecord(std::span<const uint8_t>(reply.data(), kFlashModuleRecordSize), r.record, error)) {
        r.message = error;
        LogPrint("######### - %s\n", error.c_str());
        // A bad record reports step 21, the same as a failed read; only stop tells the two apart.
        return Stop(r, AutoDetectStop::BadRecord, 21, nullptr);
    }
    return r;
}
