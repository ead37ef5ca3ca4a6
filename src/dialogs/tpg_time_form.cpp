/*
 * Lists one port's measured page program times in a six-column table, rebuilt from the port's
 * record each time the dialog is shown. SetInstance picks the port before showing, and closing
 * keeps the rows.
 */
#include "dialogs/tpg_time_form.h"

#include "dialogs/dialog_place.h"
#include "dialogs/program_time_rows.h"
#include "records/ap_flash.h"
#include "records/records.h"
#include "ui_tpg_time_form.h"
#include "zavuv/ap_instance.h"
#include "zavuv/log.h"

#include <QHeaderView>
#include <QTableWidget>

TTPgTimeForm* TPgTimeForm = nullptr;

TTPgTimeForm::TTPgTimeForm(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TTPgTimeForm>()) {
    ui_->setupUi(this);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    QTableWidget* list = ui_->tPgtime_ListView;
    // Only columns 0-4 get a width; column 5, the verdict, keeps the table's default.
    const int widths[] = {30, 40, 40, 90, 90};
    for (int c = 0; c < 5; ++c)
        list->setColumnWidth(c, widths[c]);
    list->verticalHeader()->setDefaultSectionSize(18);
    CentreOnScreen(this);
}

TTPgTimeForm::~TTPgTimeForm() {
    if (TPgTimeForm == this)
        TPgTimeForm = nullptr;
}

QTableWidget* TTPgTimeForm::List() const {
    return ui_->tPgtime_ListView;
}

void TTPgTimeForm::SetInstance(uint8_t port) {
    // An out-of-range port keeps the previous choice, so FormShow's index into AP_Instance stays
    // valid.
    if (port < kApPortCount)
        bInstance = port;
}

void TTPgTimeForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TTPgTimeForm::FormShow() {
    LogPrint("bInstance = %d  \n", bInstance);
    QTableWidget* list = ui_->tPgtime_ListView;
    // Emptied first so that no row from an earlier port or showing stays.
    list->setRowCount(0);
    const auto rows = ProgramTimeRows(AP_Instance[bInstance].ProgramTime, AP_FlashSet.ucChannel, AP_FlashSet.ucBank,
                                      AP_INIState.TProgramTimeThreshold);
    list->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const ProgramTimeRow& row = rows[static_cast<std::size_t>(r)];
        // The verdict stands under "FP"; nothing supplies a yield.
        const QString cells[] = {QString::number(row.no),
                                 QString::number(row.ch),
                                 QString::number(row.bk),
                                 QString::number(row.time),
                                 QString(),
                                 QString::fromStdString(row.verdict)};
        for (int c = 0; c < 6; ++c)
            list->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

void TTPgTimeForm::FormClose() {}

// Every way of ending the dialog passes through here, so FormClose runs on accept, reject and
// close alike.
void TTPgTimeForm::done(int result) {
    FormClose();
    QDialog::done(result);
}
