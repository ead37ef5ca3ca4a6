#include "app/main_form_services_adapter.h"

#include "app/busy_state.h"
#include "app/discovery_pass.h"
#include "app/main_form.h"
#include "app/main_globals.h"
#include "app/port_probe.h"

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

bool MainFormServicesAdapter::Busy() {
    return ::Busy();
}

void MainFormServicesAdapter::EnterBusyScope() {
    busyScopes_.push_back(std::make_unique<BusyScope>());
}

void MainFormServicesAdapter::LeaveBusyScope() {
    if (!busyScopes_.empty())
        busyScopes_.pop_back();
}

std::mutex& MainFormServicesAdapter::PortDeviceLock(int port) {
    return ::PortDeviceLock(port);
}

void MainFormServicesAdapter::UpdateDrawPanel() {
    if (MainForm != nullptr)
        MainForm->UpdateDrawPanel();
}
