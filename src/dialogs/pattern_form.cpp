/*
 * Drives the NAND index form: four line edits, one per flash channel, whose texts are kept per
 * channel through StoreNandIndex. Each show empties the edits and enables only as many as
 * AP_FlashSet.ucChannel gives, at most four. OK fills blank edits with "xx", stores all four and
 * accepts; Clear only empties; Cancel empties and rejects. The edits are emptied on every way out,
 * so the next show starts blank while the stored texts stay.
 */
#include "dialogs/pattern_form.h"

#include "records/ap_flash.h"
#include "results/nand_index.h"
#include "ui_pattern_form.h"

#include <QLineEdit>
#include <QPushButton>

TPatternForm* PatternForm = nullptr;

TPatternForm::TPatternForm(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TPatternForm>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    connect(ui_->OK_Button, &QPushButton::clicked, this, &TPatternForm::OK_ButtonClick);
    connect(ui_->Clear_Button, &QPushButton::clicked, this, &TPatternForm::Clear_ButtonClick);
    connect(ui_->Cancel_Button, &QPushButton::clicked, this, &TPatternForm::Cancel_ButtonClick);
    // The edits start empty and so do the stored texts.
    EmptyEdits();
    // Every slot starts out holding an empty text until the first OK.
    for (int i = 0; i < 4; ++i)
        StoreNandIndex(i, Edit(i)->text().toStdU32String());
}

TPatternForm::~TPatternForm() {
    // The global is cleared only while it still points at this instance.
    if (PatternForm == this)
        PatternForm = nullptr;
}

// Channels 0 to 2 get their own edit; any other value, negative or above 3, gets the fourth edit.
QLineEdit* TPatternForm::Edit(int channel) const {
    switch (channel) {
    case 0:
        return ui_->NandIndex0_LabEdit;
    case 1:
        return ui_->NandIndex1_LabEdit;
    case 2:
        return ui_->NandIndex2_LabEdit;
    default:
        return ui_->NandIndex3_LabEdit;
    }
}

void TPatternForm::EmptyEdits() {
    for (int i = 0; i < 4; ++i)
        Edit(i)->clear();
}

void TPatternForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TPatternForm::FormShow() {
    EmptyEdits();
    for (int i = 0; i < 4; ++i)
        Edit(i)->setEnabled(false);
    const int channels = AP_FlashSet.ucChannel;
    // For example, ucChannel 2 enables edits 0 and 1, a value of 6 still enables only four, and 0
    // leaves all of them disabled.
    for (int i = 0; i < channels && i < 4; ++i)
        Edit(i)->setEnabled(true);
}

void TPatternForm::OK_ButtonClick() {
    for (int i = 0; i < 4; ++i) {
        QLineEdit* e = Edit(i);
        // Disabled edits were emptied by FormShow, so channels beyond the flash's count are stored
        // as "xx" too.
        if (e->text().isEmpty())
            e->setText(QStringLiteral("xx"));
        StoreNandIndex(i, e->text().toStdU32String());
    }
    EmptyEdits();
    accept();
}

void TPatternForm::Clear_ButtonClick() {
    EmptyEdits();
}

void TPatternForm::Cancel_ButtonClick() {
    EmptyEdits();
    reject();
}
