/*
 * Declares the MainFormServices implementation that the dialogs call into the main window through.
 * It holds no state of its own: each override reads a process-wide global or forwards to the
 * global main window, and falls back to an empty or -1 result when that window is absent.
 */
#pragma once
// The main window's side of the dialogs' services: each call reaches the window's globals or
// the window itself.
#include "dialogs/main_form_services.h"

class MainFormServicesAdapter : public MainFormServices {
public:
    std::string MPToolIni() const override;
    void ReadINI(const std::string& path) override;
    void FlashInfoChange() override;
    void UpdateFlashList(int pendingIndex) override;
    void CheckBeforeExecute() override;
    void UpdateDrawPanel() override;
    int FlashVendorIndex() const override;
    void SelectFlashVendor(int index) override;
    MainFormServicesAdapter();
    ~MainFormServicesAdapter() override;
    int SelectedPort() override;
    int ErrorFormMode() override;
    int BarcodeKind() override;
    // The span aliases a global buffer rather than a copy, so writes through it change the shared
    // barcode data directly.
    std::span<char> BarcodeSlot(int kind, int port) override;
    std::string LocalIPAddress() override;
    bool GodMode() const override;
    void SetEngineeringMode(bool on) override;
    QString Caption() const override;
    void SetCaption(const QString& caption) override;
};
