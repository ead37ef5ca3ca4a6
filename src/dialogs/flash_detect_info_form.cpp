/*
 * Qt dialog that lists the last flash detection's candidates and applies the user's choice when it
 * closes. Each show fills the list from FlashCandidateRows, keeps those rows in rows_ and selects
 * the row that MatchingFlashRow names. A click passes the clicked candidate's vendor to the
 * services. Every close goes through done into FormClose, which runs ChooseFlashCandidate over the
 * selection, rewrites SelectIDList and SelectIDNum, and then sets the vendor,
 * gFlashDetectTypeIndex and the flash list. FormShow must run before FormClose so that rows_ lines
 * up with the list's items.
 */
#include "dialogs/flash_detect_info_form.h"

#include "dialogs/dialog_place.h"
#include "dialogs/main_form_services.h"
#include "mprun/flash_auto_detect.h"
#include "records/ap_inistate.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/flash_list.h"
#include "settings/pages/prompts.h"
#include "ui_flash_detect_info_form.h"
#include "zavuv/log.h"

#include <QItemSelectionModel>
#include <QListWidget>
#include <QPushButton>
#include <cstring>

namespace pages = settings::pages;

// Global instance pointer. The destructor clears it only when it points at the dialog being
// destroyed.
TFlashDetectInfoForm* FlashDetectInfoForm = nullptr;

namespace {

void SetPixelFont(QWidget* w, int pixels) {
    QFont f = w->font();
    f.setFamily("Arial");
    f.setPixelSize(pixels);
    w->setFont(f);
}

} // namespace

TFlashDetectInfoForm::TFlashDetectInfoForm(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFlashDetectInfoForm>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetPixelFont(this, 11);
    SetPixelFont(ui_->FlashPartNumberLabel, 15);
    SetPixelFont(ui_->Hybrid_Lab, 16);
    connect(ui_->FlashTypeListBox, &QListWidget::itemClicked, this, &TFlashDetectInfoForm::FlashTypeListBoxClick);
    connect(ui_->CloseButton, &QPushButton::clicked, this, &TFlashDetectInfoForm::CloseButtonClick);
    CentreOnScreen(this);
}

// Clearing the pointer only when it names this dialog leaves any other instance stored in it
// untouched.
TFlashDetectInfoForm::~TFlashDetectInfoForm() {
    if (FlashDetectInfoForm == this)
        FlashDetectInfoForm = nullptr;
}

QListWidget* TFlashDetectInfoForm::List() const {
    return ui_->FlashTypeListBox;
}

// Returns an empty name for an index outside the loaded vendor count or the name array. strnlen
// keeps a name that fills its field from being read past the field.
static QString VendorName(int vendor) {
    if (vendor < 0 || vendor >= nFlashVendorCount || vendor >= kMaxFlashVendors)
        return {};
    const auto& name = FlashVendorNames[static_cast<std::size_t>(vendor)];
    return QString::fromLocal8Bit(name.data(), static_cast<qsizetype>(strnlen(name.data(), name.size())));
}

// The list is rebuilt on every show, so it always matches the latest detection.
void TFlashDetectInfoForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TFlashDetectInfoForm::FormShow() {
    QListWidget* list = ui_->FlashTypeListBox;
    // Clears the current item without changing the selection, so no row counts as current until
    // the matched row is set below.
    list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    ui_->VendorLabeledEdit->setText(VendorName(Services().FlashVendorIndex()));
    ui_->ChannelBankLabeledEdit->setText(QString("%1 / %2").arg(AP_INIState.Channel).arg(AP_INIState.Bank));
    const std::string part(settings::FieldText(gFlashPartNumber));
    ui_->FlashPartNumberLabel->setText(QString::fromLocal8Bit(part.c_str()));
    ui_->FlashPartNumberLabel->setVisible(true);
    list->clear();
    // Several rows can be selected while the dialog is open. FormClose sets single selection back
    // on every path.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ui_->Hybrid_Lab->setVisible(true);
    rows_ = FlashCandidateRows();
    for (const FlashCandidateRow& row : rows_)
        list->addItem(QString::fromLocal8Bit(row.line.c_str()));
    // MatchingFlashRow returns 0 when nothing matches, so the first row is then selected.
    const int match = MatchingFlashRow(part, rows_);
    if (!rows_.empty()) {
        list->setCurrentRow(match, QItemSelectionModel::ClearAndSelect);
    }
    LogPrint("tbl_FlashSelectedNum = %d ,tbl_FlashNum = %d\n", static_cast<int>(rows_.size()),
             rows_.empty() ? 0 : rows_[static_cast<std::size_t>(match)].candidate);
    LogPrint("FlashTypeListBox->ItemIndex = %d\n", !rows_.empty() && list->item(match)->isSelected() ? 1 : 0);
    // Pending events run in the dialog's own loop once it is shown: running them here, inside
    // the show, could close the dialog before that loop starts and leave it waiting forever.
    list->setFocus();
}

void TFlashDetectInfoForm::FlashTypeListBoxClick() {
    LogPrint("FlashTypeListBoxClick\n");
    // currentRow is -1 when no row is current, and the range check then skips the click. The
    // vendor is looked up through the row's candidate index.
    const int row = ui_->FlashTypeListBox->currentRow();
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return;
    const int vendor = tbl_FlashVendorIndex[static_cast<std::size_t>(rows_[static_cast<std::size_t>(row)].candidate)];
    Services().SelectFlashVendor(vendor);
    ui_->VendorLabeledEdit->setText(VendorName(vendor));
}

void TFlashDetectInfoForm::CloseButtonClick() {
    reject();
}

// The Close button, Esc and the window's close box all reach reject and then done, so FormClose
// runs on every close before the dialog ends.
void TFlashDetectInfoForm::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TFlashDetectInfoForm::FormClose() {
    QListWidget* list = ui_->FlashTypeListBox;
    // The IDs in force come back when the walk stops before a choice.
    const auto keptList = SelectIDList;
    const int keptNum = SelectIDNum;
    SelectIDNum = 0;
    if (rows_.empty()) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        return;
    }
    // The selection is read item by item in row order, matching the order of rows_.
    std::vector<bool> selected(rows_.size());
    for (std::size_t r = 0; r < rows_.size(); ++r)
        selected[r] = list->item(static_cast<int>(r))->isSelected();
    const FlashChoice choice = ChooseFlashCandidate(rows_, selected, list->currentRow());
    for (const std::string& line : choice.log)
        LogPrint("%s", line.c_str());
    if (choice.outcome != FlashChoiceOutcome::Applied) {
        SelectIDList = keptList;
        SelectIDNum = keptNum;
        pages::MessageBox(this, QString(),
                          choice.outcome == FlashChoiceOutcome::NoCurrent ? "Please choose one flash type"
                                                                          : "FlashSelectedNum over 5",
                          pages::PromptIcon::None);
        return;
    }
    // The IDs are written from slot 0 in list order. ChooseFlashCandidate returns at most 5 of
    // them.
    for (const auto& id : choice.ids) {
        SelectIDList[static_cast<std::size_t>(SelectIDNum)] = {};
        std::memcpy(SelectIDList[static_cast<std::size_t>(SelectIDNum)].data(), id.data(), id.size());
        ++SelectIDNum;
    }
    // Makes the chosen row current without changing the selection.
    list->selectionModel()->setCurrentIndex(list->model()->index(choice.current, 0), QItemSelectionModel::NoUpdate);
    const auto candidate = static_cast<std::size_t>(rows_[static_cast<std::size_t>(choice.current)].candidate);
    const int vendor = tbl_FlashVendorIndex[candidate];
    const int type = tbl_FlashCodeIndex[candidate];
    LogPrint("SelectIDNum %d\n", SelectIDNum);
    LogPrint("1. %d\n", choice.current);
    LogPrint("2. %d\n", vendor);
    LogPrint("3. %d\n", type);
    // The vendor is set first, then the detected type index. Only after both are in place does the
    // flash list update and FlashInfoChange run.
    Services().SelectFlashVendor(vendor);
    gFlashDetectTypeIndex = type;
    Services().UpdateFlashList(type);
    Services().FlashInfoChange();
    list->setSelectionMode(QAbstractItemView::SingleSelection);
}
