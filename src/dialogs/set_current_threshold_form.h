#pragma once
// The current-threshold dialog: eight thresholds in milliamperes for the current-measuring
// fixture (USB HID), sent as one output report by "Set". Nothing is kept but the edit texts.
#include "dialogs/current_threshold_report.h"

#include <QDialog>

#include <array>
#include <memory>

class QLineEdit;
namespace Ui {
class TSetCurrentThresholdForm;
}

class TSetCurrentThresholdForm : public QDialog {
    Q_OBJECT
public:
    explicit TSetCurrentThresholdForm(QWidget* parent = nullptr);
    ~TSetCurrentThresholdForm() override;

    // Where the HID library comes from (tests give a fake one): loaded once, null when missing.
    const platform::HidApi* (*hidLibrary)() = platform::HidLibrary;

    // Takes the HID library; without it says what is missing.
    void FormShow();
    // Converts the eight texts, opens the fixture, writes the report, closes the fixture.
    void SetButtonClick();

    // The eight edits in the report's order.
    std::array<QLineEdit*, 8> Edits() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TSetCurrentThresholdForm> ui_;
    const platform::HidApi* hid_ = nullptr;
};

// "You must have libhidapi-hidraw.so.0 installed to use this component"
std::string HidLibraryNeededMessage();

// The program's one instance, created at start-up (null before).
extern TSetCurrentThresholdForm* SetCurrentThresholdForm;
