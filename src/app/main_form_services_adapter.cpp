#include "app/main_form_services_adapter.h"

#include "app/main_form.h"
#include "app/main_globals.h"

bool MainFormServicesAdapter::GodMode() const {
    return g_bGodMode != 0;
}

void MainFormServicesAdapter::SetEngineeringMode(bool on) {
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
