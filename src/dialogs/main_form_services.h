#pragma once
// What the dialogs need of the main window, which they never include: the window installs an
// adapter at start-up, tests install a recorder. Every call has a harmless default, so a
// recorder overrides only what its test looks at.
#include "platform/station_owners.h"

#include <QString>
#include <algorithm>
#include <array>
#include <mutex>
#include <span>
#include <string>

class MainFormServices {
public:
    virtual ~MainFormServices() = default;

    // The window's current MP-tool INI (its sMPToolIni); empty when none.
    virtual std::string MPToolIni() const { return {}; }
    // Reloads every setting from the INI at path (the result is not used by the dialogs).
    virtual void ReadINI(const std::string& path) { (void)path; }
    // Re-derives the flash settings from the window's flash choice.
    virtual void FlashInfoChange() {}
    // Refills the part list of the selected vendor and selects pendingIndex in it.
    virtual void UpdateFlashList(int pendingIndex) { (void)pendingIndex; }
    // The pre-run check list and its warning button, refreshed without a message.
    virtual void CheckBeforeExecute() {}
    // Redraws every port panel.
    virtual void UpdateDrawPanel() {}
    // The vendor selected in the window's flash vendor list (-1: none) and its selection in
    // code, which does not refill the part list.
    virtual int FlashVendorIndex() const { return -1; }
    virtual void SelectFlashVendor(int index) { (void)index; }
    // g_nSelectedPort: the 1-based port of the last per-port button (0: none).
    virtual int SelectedPort() { return 0; }
    // g_ErrorFormMode: 1 the pre-run warning list, 2 the failure of the selected port.
    virtual int ErrorFormMode() { return 2; }
    // g_BarcodeKind: 1 SN, 2 WWN, 3 PPID, 4 PSID.
    virtual int BarcodeKind() { return 0; }
    // The bar-code table slot of a kind for the 0-based port, or the common slot for port -1
    // (none for a WWN). Empty: no such slot.
    virtual std::span<char> BarcodeSlot(int /*kind*/, int /*port*/) { return {}; }
    // g_LocalIPAddress.
    virtual std::string LocalIPAddress() { return "0.0.0.0"; }
    // The lock that every device request of the 0-based port is made under.
    virtual platform::PortDeviceMutex& PortDeviceLock(int port) { return platform::PortDeviceLock(port); }
    // The engineering mode (g_bGodMode): whether it is on, and the switch that turns it on
    // and shows the engineering commands.
    virtual bool GodMode() const { return false; }
    virtual void SetEngineeringMode(bool on) { (void)on; }
    // The main window's caption.
    virtual QString Caption() const { return {}; }
    virtual void SetCaption(const QString& caption) { (void)caption; }
};

// The installed services; a do-nothing instance until something is installed.
MainFormServices& Services();
// Installs `services` (not owned; null puts the do-nothing instance back).
void InstallServices(MainFormServices* services);
