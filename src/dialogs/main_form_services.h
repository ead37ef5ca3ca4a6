#pragma once
// What the dialogs need of the main window, which they never include: the window installs an
// adapter at start-up, tests install a recorder. Every call has a harmless default, so a
// recorder overrides only what its test looks at.
class MainFormServices {
public:
    virtual ~MainFormServices() = default;
};

// The installed services; a do-nothing instance until something is installed.
MainFormServices& Services();
// Installs `services` (not owned; null puts the do-nothing instance back).
void InstallServices(MainFormServices* services);
