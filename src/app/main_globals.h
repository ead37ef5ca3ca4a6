#pragma once
// The main unit's program-wide state: the global record gZQGlobal, the host address text
// and the flags the main window and the settings handlers share. They exist before any
// window and outlive all windows.
#include "zavuv/dev_info.h"

#include <atomic>
#include <cstdint>
#include <string>

class TMyThread; // the run's progress-animation thread
namespace platform {
class NamedLock;
}

constexpr int kMainPortCount = 128;

// _AP_GOLBAL: members in order, at their widths (texts are owned 8-bit strings).
struct _AP_GOLBAL {
    std::string SysBinName;
    std::string SortBinName;
    std::string GdpVersion;
    std::string SysFwVersion;
    char RecycledSN[kMainPortCount][40];
    int32_t RecycledSNCount;
    int32_t RecycledSNNext;
    char PortSN[kMainPortCount][40];
    char CommonSN[40];
    char CommonWWN[20];
    uint8_t bBarcodeCountHeld;
    char PortWWN[kMainPortCount][18];
    char PortPPID[kMainPortCount][25];
    char CommonPPID[25];
    char PortPSID[kMainPortCount][34];
    char CommonPSID[34];
    DevInfoRecord DevInfo[kDevInfoCount];
    TMyThread* pMyThread;
    int32_t BarcodePromptOpen[4];
    const int32_t* ChannelList;
    int32_t ChannelCount;
    const int32_t* BankList;
    int32_t BankCount;
    int32_t DrvCurrentCount;
    int32_t PlaneCount;
    uint8_t bAutoExecute;
    uint8_t bAutoExecuteQuit;
    uint32_t PortTimerID[kMainPortCount];
    std::string FlashIniVersion;
    int32_t SysFwVerField[3];
    std::string SortFwVersion;
    platform::NamedLock* hZQMPAcess;
};

extern _AP_GOLBAL gZQGlobal;
// The host's IPv4 address; "0.0.0.0" until the main window resolves it.
extern std::string g_LocalIPAddress;

// 0 until the first start-up pass has finished, then 1; settings handlers ignore their
// control events while it is 0.
extern std::atomic<uint8_t> g_InitDome;
// 1 while the settings are unlocked (the start value).
extern std::atomic<uint8_t> g_bSettingsUnlocked;
// 1 once the engineering mode is on (the About window's hidden switch); nothing clears it
// but a fresh start. It shows the engineering controls and lifts the test-item list's tie.
extern std::atomic<uint8_t> g_bGodMode;
// 1 when the parameter INI named by ExtParaFile was found (not the Para_NULL.ini fall-back).
extern std::atomic<uint8_t> g_bParaIniFound;
// Port panels per row in the grid layout.
extern int g_PanelLayoutStep;

// 1-based port of the last per-port "?" button (the error and device dialogs read it).
extern int g_nSelectedPort;
// What the error dialog shows: 1 the pre-run warnings, 2 the failure of g_nSelectedPort.
extern int g_ErrorFormMode;

// Back to the state of a fresh start: gZQGlobal zero with empty texts, "0.0.0.0" (tests).
void ResetMainGlobals();
