#include "app/main_form_services_adapter.h"

#include "app/main_form.h"

#include <QComboBox>

namespace {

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
    if (MainForm != nullptr)
        MainForm->UpdateFlashList(false, pendingIndex);
}

void MainFormServicesAdapter::CheckBeforeExecute() {
    if (MainForm != nullptr)
        MainForm->CheckBeforeExecute();
}

void MainFormServicesAdapter::UpdateDrawPanel() {
    if (MainForm != nullptr)
        MainForm->UpdateDrawPanel();
}

int MainFormServicesAdapter::FlashVendorIndex() const {
    const QComboBox* c = VendorCombo();
    return c != nullptr ? c->currentIndex() : -1;
}

void MainFormServicesAdapter::SelectFlashVendor(int index) {
    if (QComboBox* c = VendorCombo())
        c->setCurrentIndex(index);
}
