#pragma once
// The main window's side of the dialogs' services: each call reaches the window's globals or
// the window itself.
#include "dialogs/main_form_services.h"

class MainFormServicesAdapter : public MainFormServices {
public:
    bool GodMode() const override;
    void SetEngineeringMode(bool on) override;
    QString Caption() const override;
    void SetCaption(const QString& caption) override;
};
