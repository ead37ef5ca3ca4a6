/*
 * Routes the dialogs' service calls either to the main window held in the global MainForm or
 * straight to process-wide globals. Calls that need the window do nothing when it is null, and
 * reads that need it return an empty string, an empty caption or -1. BarcodeSlot hands out a
 * writable span into one of gZQGlobal's common or per-port barcode buffers, chosen by barcode kind
 * and port.
 */
#include "app/main_form_services_adapter.h"

#include "app/discovery_pass.h"
#include "app/main_form.h"
#include "app/main_globals.h"
#include "app/port_probe.h"

#include <QComboBox>

namespace {

// The combo is looked up by object name on every call, so it is null when there is no window or
// the window has no child of that name.
QComboBox* VendorCombo() {
    return MainForm != nullptr ? MainForm->findChild<QComboBox*>("FlashVendorComboBox") : nullptr;
}

} // namespace

std::string MainFormServicesAdapter::MPToolIni() const {
    return MainForm != nullptr ? MainForm->sMPToolIni : std::string();
}

void MainFormServicesAdapter::ReadINI(const std::string& path) {
    if (MainForm != nullptr)
        MainForm->ReadINI(path);
}

void MainFormServicesAdapter::FlashInfoChange() {
    if (MainForm != nullptr)
        MainForm->FlashInfoChange();
}

void MainFormServicesAdapter::UpdateFlashList(int pendingIndex) {
    // The first argument is always false here; only the dialog's pending index is passed through.
    if (MainForm != nullptr)
        MainForm->UpdateFlashList(false, pendingIndex);
}

void MainFormServicesAdapter::CheckBeforeExecute() {
    // With show false, the check rebuilds CheckErrorList and the warning button but neither logs
    // nor shows its message.
    if (MainForm != nullptr)
        MainForm->CheckBeforeExecute(false);
}

MainFormServicesAdapter::MainFormServicesAdapter() = default;
MainFormServicesAdapter::~MainFormServicesAdapter() = default;

int MainFormServicesAdapter::SelectedPort() {
    return g_nSelectedPort;
}

int MainFormServicesAdapter::ErrorFormMode() {
    return g_ErrorFormMode;
}

int MainFormServicesAdapter::BarcodeKind() {
    return g_BarcodeKind;
}

// Port -1 selects the common buffers, which exist only for kinds 1, 3 and 4; kind 2 (WWN) has
// none, so it gets an empty span. Any other port must lie in [0, kMainPortCount). For example,
// kind 2 with port 3 gives PortWWN[3], and port 40 gives an empty span whenever kMainPortCount is
// 40 or less.
std::span<char> MainFormServicesAdapter::BarcodeSlot(int kind, int port) {
    _AP_GOLBAL& g = gZQGlobal;
    if (port == -1) {
        switch (kind) {
        case 1:
            return g.CommonSN;
        case 3:
            return g.CommonPPID;
        case 4:
            return g.CommonPSID;
        default:
            return {};
        }
    }
    if (port < 0 || port >= kMainPortCount)
        return {};
    switch (kind) {
    case 1:
        return g.PortSN[port];
    case 2:
        return g.PortWWN[port];
    case 3:
        return g.PortPPID[port];
    case 4:
        return g.PortPSID[port];
    default:
        return {};
    }
}

std::string MainFormServicesAdapter::LocalIPAddress() {
    return g_LocalIPAddress;
}

void MainFormServicesAdapter::UpdateDrawPanel() {
    if (MainForm != nullptr)
        MainForm->UpdateDrawPanel();
}

int MainFormServicesAdapter::FlashVendorIndex() const {
    const QComboBox* c = VendorCombo();
    // -1 is also what QComboBox reports when nothing is selected, so callers see no difference
    // when the combo is missing.
    return c != nullptr ? c->currentIndex() : -1;
}

void MainFormServicesAdapter::SelectFlashVendor(int index) {
    if (QComboBox* c = VendorCombo())
        c->setCurrentIndex(index);
}

bool MainFormServicesAdapter::GodMode() const {
    return g_bGodMode != 0;
}

void MainFormServicesAdapter::SetEngineeringMode(bool on) {
    // With a window, the flag is left to the form's SetEngineeringMode; only when there is no
    // window is g_bGodMode written here.
    if (MainForm != nullptr)
        MainForm->SetEngineeringMode(on);
    else
        g_bGodMode = on ? 1 : 0;
}

QString MainFormServicesAdapter::Caption() const {
    return MainForm != nullptr ? MainForm->windowTitle() : QString();
}

void MainFormServicesAdapter::SetCaption(const QString& caption) {
    if (MainForm != nullptr)
        MainForm->setWindowTitle(caption);
}
