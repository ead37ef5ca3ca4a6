#pragma once
// What the dialogs need of the main window, which they never include: the window installs an
// adapter at start-up, tests install a recorder. Every call has a harmless default, so a
// recorder overrides only what its test looks at.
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
};

// The installed services; a do-nothing instance until something is installed.
MainFormServices& Services();
// Installs `services` (not owned; null puts the do-nothing instance back).
void InstallServices(MainFormServices* services);
