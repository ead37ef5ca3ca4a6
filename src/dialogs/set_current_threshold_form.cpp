/*
 * Shows eight threshold edits and, on Set, turns their texts into one report sent to the fixture
 * through the HID library. The library is fetched anew at every showing into hid_, so Set works
 * only after a showing has found it. Parsing, building and sending are done by the
 * threshold-report functions; this form only maps their outcomes to messages and log lines.
 */
#include "dialogs/set_current_threshold_form.h"

#include "dialogs/dialog_place.h"
#include "settings/notifier.h"
#include "ui_set_current_threshold_form.h"
#include "zavuv/log.h"

#include <QLineEdit>
#include <QPushButton>

TSetCurrentThresholdForm* SetCurrentThresholdForm = nullptr;

std::string HidLibraryNeededMessage() {
    return std::string("You must have ") + platform::kHidLibrarySoname + " installed to use this component";
}

TSetCurrentThresholdForm::TSetCurrentThresholdForm(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TSetCurrentThresholdForm>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    setFont(f);
    connect(ui_->SetButton, &QPushButton::clicked, this, &TSetCurrentThresholdForm::SetButtonClick);
    CentreOnScreen(this);
}

// Clears the global only when it points at this form, so destroying some other instance leaves it
// set.
TSetCurrentThresholdForm::~TSetCurrentThresholdForm() {
    if (SetCurrentThresholdForm == this)
        SetCurrentThresholdForm = nullptr;
}

// Parsing goes by index, so this order is the report's field order; reordering it moves values
// into other fields.
std::array<QLineEdit*, 8> TSetCurrentThresholdForm::Edits() const {
    return {ui_->Stable_UM1_NVCCLabeledEdit,   ui_->Stable_UM2_NVCCLabeledEdit,  ui_->Stable_UM1_NVCCQLabeledEdit,
            ui_->Stable_UM2_NVCCQLabeledEdit,  ui_->Sorting_UM1_NVCCLabeledEdit, ui_->Sorting_UM2_NVCCLabeledEdit,
            ui_->Sorting_UM1_NVCCQLabeledEdit, ui_->Sorting_UM2_NVCCQLabeledEdit};
}

void TSetCurrentThresholdForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TSetCurrentThresholdForm::FormShow() {
    // A null hidLibrary counts as a missing library, as does one that returns null.
    hid_ = hidLibrary != nullptr ? hidLibrary() : nullptr;
    if (hid_ == nullptr) {
        settings::ShowMessage(HidLibraryNeededMessage());
        return;
    }
    LogPrint("Load %s success!\n", platform::kHidLibrarySoname);
}

void TSetCurrentThresholdForm::SetButtonClick() {
    if (hid_ == nullptr) {
        settings::ShowMessage(HidLibraryNeededMessage());
        return;
    }
    std::array<std::string, 8> texts;
    const auto edits = Edits();
    for (std::size_t i = 0; i < edits.size(); ++i)
        texts[i] = edits[i]->text().toStdString();
    // On a parse error the fixture is not touched and only the error is reported.
    const ParsedThresholds parsed = ParseCurrentThresholds(texts);
    if (!parsed.ok) {
        settings::NotifyError(parsed.error);
        return;
    }
    // Only failed and successful writes are logged; a fixture that is not found is just told.
    switch (SendCurrentThresholdReport(*hid_, MakeCurrentThresholdReport(parsed.values))) {
    case ThresholdSend::NotFound:
        settings::ShowMessage("Can't find STM32!");
        break;
    case ThresholdSend::WriteFailed:
        settings::ShowMessage("Write data to STM32 fail!");
        LogPrint("Write data to STM32 fail!\n");
        break;
    case ThresholdSend::Sent:
        settings::ShowMessage("Write data to STM32 success!");
        LogPrint("Write data to STM32 success!\n");
        break;
    }
}
