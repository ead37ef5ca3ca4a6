#pragma once
// The main window's services as the dialogs' tests see them: a fixed MP-tool INI and every
// call recorded in order, installed while the recorder lives.
#include "dialogs/main_form_services.h"

#include <string>
#include <vector>

class ServicesRecorder : public MainFormServices {
public:
    ServicesRecorder() { InstallServices(this); }
    ~ServicesRecorder() override { InstallServices(nullptr); }
    ServicesRecorder(const ServicesRecorder&) = delete;
    ServicesRecorder& operator=(const ServicesRecorder&) = delete;

    std::string MPToolIni() const override { return mpToolIni; }
    void ReadINI(const std::string& path) override { calls.push_back("ReadINI " + path); }
    void FlashInfoChange() override { calls.emplace_back("FlashInfoChange"); }
    void UpdateFlashList(int pendingIndex) override {
        calls.push_back("UpdateFlashList " + std::to_string(pendingIndex));
    }
    void CheckBeforeExecute() override { calls.emplace_back("CheckBeforeExecute"); }
    void UpdateDrawPanel() override { calls.emplace_back("UpdateDrawPanel"); }
    int FlashVendorIndex() const override { return vendor; }
    void SelectFlashVendor(int index) override {
        vendor = index;
        calls.push_back("SelectFlashVendor " + std::to_string(index));
    }

    std::string mpToolIni;
    int vendor = -1;
    std::vector<std::string> calls;
};
