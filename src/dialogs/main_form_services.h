#pragma once
// What the dialogs need of the main window, which they never include: the window installs an
// adapter at start-up, tests install a recorder. Every call has a harmless default, so a
// recorder overrides only what its test looks at.
#include <QString>

class MainFormServices {
public:
    virtual ~MainFormServices() = default;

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
