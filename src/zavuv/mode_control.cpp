#include "zavuv/mode_control.h"

#include "platform/clock.h"
#include "platform/mode_change_windows.h"
#include "records/records.h"
#include "zavuv/controller_ops.h"
#include "zavuv/identify_ops.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"
#include "zavuv/std_cmd.h"
#include "zavuv/vendor_exec.h"

#include <array>
#include <cstring>

namespace {

constexpr char kLoader[] = "Generi Loader SATA Device";
constexpr char kSecuredLoader[] = "Security_Loader_SATA_Device";
constexpr char kBridgeLoader[] = "Generic FCR USB Loader ";
constexpr char kGdp[] = "Dravonix GDP";
constexpr char kRdt[] = "Dravonix RDT";
constexpr int kJumpChecks = 11;

template <std::size_t N> bool StartsWith(const char* model, const char (&text)[N]) {
    return std::strncmp(model, text, N - 1) == 0;
}

enum class Firmware { System, Rdt, Gdp, Loader, SecuredLoader };

// The firmware a model number names; System when it names none of the others.
Firmware NamedFirmware(const char* model) {
    if (StartsWith(model, kRdt))
        return Firmware::Rdt;
    if (StartsWith(model, kGdp))
        return Firmware::Gdp;
    if (StartsWith(model, kLoader))
        return Firmware::Loader;
    if (StartsWith(model, kSecuredLoader))
        return Firmware::SecuredLoader;
    return Firmware::System;
}

void LogModeLine(Firmware f, uint8_t port) {
    switch (f) {
    case Firmware::Rdt:
        LogPrint("######### - RDT Mode Port(%d)\n", port + 1);
        break;
    case Firmware::Gdp:
        LogPrint("######### - GDP Mode Port(%d)\n", port + 1);
        break;
    case Firmware::Loader:
        LogPrint("######### - LOADER Mode Port(%d)\n", port + 1);
        break;
    case Firmware::SecuredLoader:
        LogPrint("######### - A3 LOADER Mode Port(%d)\n", port + 1);
        break;
    case Firmware::System:
        break;
    }
}

} // namespace

bool VP_Identify(uint8_t port, uint8_t* buffer, uint32_t sectors) {
    if (IsBridgePathPort(port))
        return false;
    return VA_Identify(port, buffer, sectors);
}

uint64_t VP_GetMaxLBA(uint8_t port) {
    return VA_GetMaxLBA(port);
}

uint64_t VP_GetCapacityMB(uint8_t port) {
    return VP_GetMaxLBA(port) >> 11;
}

bool VP_EnableVendorCmd(uint8_t port, bool enable) {
    return EnableVendorCmd(port, enable);
}

int VP_JumpToLoader(uint8_t port, uint8_t event, uint8_t /*unused*/) {
    return VA_JumpToLoader(port, event);
}

int VP_IsLoaderMode(uint8_t port) {
    if (IsBridgePathPort(port)) {
        char product[kProductTextSize];
        return ReadProductText(port, product) && StartsWith(product, kBridgeLoader) ? kModeYes : kModeNo;
    }
    char model[kModelTextSize];
    if (!ReadModelText(port, model))
        return kModeIdentifyFailed;
    const Firmware f = NamedFirmware(model);
    if (f != Firmware::Loader && f != Firmware::SecuredLoader)
        return kModeNo;
    LogModeLine(f, port);
    return kModeYes;
}

namespace {

// GDP or RDT/SORT firmware: told on SATA ports only.
int IsNamedMode(uint8_t port, Firmware wanted) {
    if (IsBridgePathPort(port)) {
        LogPrint("######### - USB Command Path!\n");
        return kModeNo;
    }
    char model[kModelTextSize];
    if (!ReadModelText(port, model))
        return kModeIdentifyFailed;
    if (wanted == Firmware::Gdp)
        LogPrint("######### - Port(%d)  VP_IsGDPMode    - szTemp is %s  \n", port + 1, model);
    if (NamedFirmware(model) != wanted)
        return kModeNo;
    LogModeLine(wanted, port);
    return kModeYes;
}

} // namespace

int VP_IsGDPMode(uint8_t port) {
    return IsNamedMode(port, Firmware::Gdp);
}

int VP_IsRDTMode(uint8_t port) {
    return IsNamedMode(port, Firmware::Rdt);
}

int VP_IsSystemMode(uint8_t port) {
    int answer = kModeYes;
    if (IsBridgePathPort(port)) {
        LogPrint("######### - USB Command Path!\n");
    } else {
        char model[kModelTextSize];
        if (!ReadModelText(port, model)) {
            answer = kModeIdentifyFailed;
        } else if (const Firmware f = NamedFirmware(model); f != Firmware::System) {
            LogModeLine(f, port);
            answer = kModeNo;
        }
    }
    LogPrint("######### - VP_IsSystemMode Port(%d) - bSystemMode = %d\n", port + 1, answer);
    return answer;
}

int VP_JumpToSorting(uint8_t port, uint8_t* /*unused*/) {
    LogPrint("JumpToSorting Port(%d)\n", port + 1);
    const int now = VP_IsRDTMode(port);
    if (now == kModeIdentifyFailed) {
        LogPrint("Port(%d) JumpToSorting: IDENTIFY failed\n", port + 1);
        return 0;
    }
    if (now == kModeYes) {
        LogPrint("Jump To Sorting is SORT-FW mode Port(%d) \n", port + 1);
        return 1;
    }
    // The drive leaving the bus at the jump is the program's own until it answers in the
    // sorting firmware or the checks give up.
    platform::ModeChangeWait wait(port);
    const int jumped = VA_JumpToLoader(port, 0);
    if (jumped != 1)
        return jumped;
    platform::SleepMs(RunINIState().wdelaySec);
    for (int i = 0; i < kJumpChecks; ++i) {
        LogPrint("Check IsRDTMode %d \n", i + 1);
        if (VP_IsRDTMode(port) == kModeYes) {
            wait.Answered();
            return 1;
        }
        LogPrint("IsRDTMode fail iTimeCount %d\n", i);
        if (!platform::SleepMs(1000))
            return 0;
    }
    return 0;
}

namespace {

// The jump into the system firmware. With stationModel the drive counts as up only once its
// IDENTIFY model starts as the station's ModelNum; without it any model that names no loader,
// GDP or RDT firmware does (a drive that kept its own IDENTIFY).
int JumpToSystemOf(uint8_t port, uint8_t* identify512, bool stationModel) {
    LogPrint("JumpToSystem Port(%d)\n", port + 1);
    const int now = VP_IsSystemMode(port);
    if (now == kModeIdentifyFailed) {
        LogPrint("Port(%d) JumpToSystem: IDENTIFY failed\n", port + 1);
        return 0;
    }
    if (now == kModeYes) {
        LogPrint("Jump To System is FW mode Port(%d) \n", port + 1);
        return 1;
    }
    // The jump and the reset after it: the drive leaving the bus is the program's own until it
    // answers in its system firmware or the tries give up.
    platform::ModeChangeWait wait(port);
    const int jumped = VA_JumpToLoader(port, 0);
    if (jumped != 1)
        return jumped;
    const AP_INIState_T& s = RunINIState();
    if (s.bLunNumCount > s.bdelayDieCondition) {
        LogPrint("JumpToSystem JumpToLoader pass Delay(%d)\n", s.wdelaySec);
        platform::SleepMs(s.wdelaySec);
    }
    if (s.bEnSM4 == 1 || s.bEnAES == 1)
        VC_STD_Reset(port);
    for (int i = 0; i < kJumpChecks; ++i) {
        LogPrint("VP_Identify (%d)\n", i);
        if (VP_Identify(port, identify512, 1)) {
            // A model that names the loader, GDP or RDT firmware is never the system firmware.
            char model[kModelTextSize] = {};
            for (std::size_t k = 0; k + 1 < 40; k += 2) {
                model[k] = static_cast<char>(identify512[54 + k + 1]);
                model[k + 1] = static_cast<char>(identify512[54 + k]);
            }
            // The first word of the model number in IDENTIFY byte order, as the settings name it.
            const bool stationsModel = identify512[54] == static_cast<uint8_t>(s.ModelNum[1]) &&
                                       identify512[55] == static_cast<uint8_t>(s.ModelNum[0]);
            const bool up = (stationsModel || !stationModel) && NamedFirmware(model) == Firmware::System;
            if (up) {
                wait.Answered();
                return VP_EnableVendorCmd(port, true) ? 1 : 0;
            }
        }
        if (!platform::SleepMs(1000))
            return 0;
    }
    return 0;
}

} // namespace

int VP_JumpToSystem(uint8_t port, uint8_t* identify512) {
    return JumpToSystemOf(port, identify512, true);
}

int VP_JumpToSystemOwnModel(uint8_t port, uint8_t* identify512) {
    return JumpToSystemOf(port, identify512, false);
}
