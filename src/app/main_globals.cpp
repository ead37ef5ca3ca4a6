/*
 * Defines the program-wide globals with their start values; ResetMainGlobals assigns each the same
 * value again and also drops the app's port-removal and owed-value records.
 */
#include "app/main_globals.h"

#include "app/owed_values.h"
#include "app/port_removals.h"

#include <cstring>
#include <type_traits>

_AP_GOLBAL gZQGlobal{};
std::string g_LocalIPAddress = "0.0.0.0";
std::atomic<uint8_t> g_InitDome{0};
std::atomic<uint8_t> g_bSettingsUnlocked{1};
std::atomic<uint8_t> g_bGodMode{0};
std::atomic<uint8_t> g_bParaIniFound{0};
int g_PanelLayoutStep = 1;
int g_nSelectedPort = 0;
int g_ErrorFormMode = 0;

// The per-port text widths are pinned here, so a change to the record's arrays stops the build.
static_assert(sizeof(_AP_GOLBAL::PortWWN[0]) == 18 && sizeof(_AP_GOLBAL::PortPPID[0]) == 25 &&
              sizeof(_AP_GOLBAL::PortPSID[0]) == 34 && sizeof(_AP_GOLBAL::RecycledSN[0]) == 40);

void ResetMainGlobals() {
    gZQGlobal = _AP_GOLBAL{};
    g_LocalIPAddress = "0.0.0.0";
    g_InitDome = 0;
    g_bSettingsUnlocked = 1;
    g_bGodMode = 0;
    g_bParaIniFound = 0;
    g_PanelLayoutStep = 1;
    g_nSelectedPort = 0;
    g_ErrorFormMode = 0;
    app::ForgetRemovals();
    app::ForgetOwedValues();
}
