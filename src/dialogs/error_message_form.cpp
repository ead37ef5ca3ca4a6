/*
 * Fills the error window with the message lines for the services' selected port, and empties it on
 * every close. In warning mode only the title changes and the memo text stays. Otherwise the
 * port's error record, flash geometry, check thresholds, check-power counts and test step are
 * collected into ErrorViewInputs, and ErrorMessageLines turns them into the lines shown. Two
 * inputs are lambdas: one reads the port worker's check-power counts, and the other compares the
 * MP settings files when called.
 */
#include "dialogs/error_message_form.h"

#include "dialogs/dialog_place.h"
#include "dialogs/error_message_lines.h"
#include "dialogs/main_form_services.h"
#include "dialogs/mps_compare.h"
#include "platform/paths.h"
#include "records/ap_flash.h"
#include "records/ap_inistate.h"
#include "records/ap_param.h"
#include "records/fixed_text.h"
#include "ui_error_message_form.h"
#include "zavuv/ap_instance.h"
#include "zavuv/check_power.h"
#include "zavuv/port_buffers.h"
#include "zavuv/str_printf.h"
#include "zavuv/sysfw_steps.h"
#include "zavuv/usb_topology_record.h"

#include <QPlainTextEdit>

// Set elsewhere, and cleared by the destructor only while it still points at this form.
TErrorMessageForm* ErrorMessageForm = nullptr;

TErrorMessageForm::TErrorMessageForm(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TErrorMessageForm>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setFixedSize(474, 571);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    QFont memo(QStringLiteral("Arial"));
    memo.setPixelSize(13);
    ui_->ErrorMessageMemo->setFont(memo);
    CentreOnScreen(this);
}

TErrorMessageForm::~TErrorMessageForm() {
    if (ErrorMessageForm == this)
        ErrorMessageForm = nullptr;
}

QPlainTextEdit* TErrorMessageForm::ErrorMessageMemo() const {
    return ui_->ErrorMessageMemo;
}

void TErrorMessageForm::AddLine(const QString& line) {
    QString text = line;
    // Carriage returns are dropped, so text ending in "\r\n" shows no stray character.
    text.remove(QLatin1Char('\r'));
    ui_->ErrorMessageMemo->appendPlainText(text);
}

void TErrorMessageForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

// accept, reject and the close button all end in done, so the memo is emptied whichever way the
// window closes.
void TErrorMessageForm::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TErrorMessageForm::FormClose() {
    ui_->ErrorMessageMemo->clear();
}

namespace {

// ToolPath followed by a file name, as one text (the profile path keeps this value).
std::string ToolFile(const std::string& name) {
    // The two texts are joined as they stand, with no separator added between them.
    return std::string(settings::FieldText(AP_INIState.ToolPath)) + name;
}

} // namespace

void TErrorMessageForm::FormShow() {
    // In warning mode nothing is cleared or read, so the memo keeps whatever text was already in
    // it.
    if (Services().ErrorFormMode() == 1) {
        setWindowTitle(QStringLiteral("Warning Message"));
        return;
    }
    setWindowTitle(QStringLiteral("Error Message"));
    // Nothing of an earlier showing stays.
    ui_->ErrorMessageMemo->clear();
    // SelectedPort counts from 1: port 1 reads gPortDevInfo[0]. Port 0, or one past the table,
    // leaves the memo empty.
    const int p = Services().SelectedPort() - 1;
    if (p < 0 || p >= kPortDevInfoCount)
        return;
    const PortDevInfo& rec = gPortDevInfo[p];
    ErrorViewInputs in;
    in.errorCode = rec.nErrorCode;
    in.detail = static_cast<uint32_t>(rec.nErrorSubCode);
    in.block = ErrorDetailTable(p, rec.nErrorCode);
    in.scanList = AP_Instance[p].ScanResultList;
    in.channels = AP_FlashSet.ucChannel;
    in.banks = AP_FlashSet.ucBank;
    in.diesPerCE = AP_FlashSet.ucDiePerCE;
    // A page is 512 bytes per sector: 32 sectors per page give 16384.
    in.pageBytes = static_cast<std::size_t>(AP_Flash.ucSectorPerPage) * 512;
    const AP_INIState_T& s = AP_INIState;
    in.cpProTh = s.wCP_Pro_TH;
    in.cpReadTh = s.wCP_Read_TH;
    in.cpEraseTh = s.wCP_Erase_TH;
    in.cpBlock = s.wCP_AssignBLK;
    // The counts the port's worker kept when its check ended.
    in.checkPower = [p](int ch, int slot, int kind) {
        return PortCheckPowerCount(p, ch, slot, static_cast<CheckPowerKind>(kind));
    };
    in.laterToEarly = s.enLaterToEarly != 0;
    in.eraseReBuildBad = s.enEraseReBuildBad != 0;
    in.fwLaterBBTh = s.bFWLaterBBTh;
    in.laterBBCount = AP_Instance[p].dwLaterBBCount;
    // The test step is loaded once, when the window shows.
    in.rwTestStep = gRWTestStep[static_cast<std::size_t>(p)].load();
    // Nothing is compared until the lambda is called, and each call also stores the full profile
    // path into AP_Param.sMPProfile. For port index 3 the target file is ToolPath followed by
    // "TargetMPS_03.raw".
    in.settingsComparison = [p, pageBytes = in.pageBytes] {
        const std::string profile = ToolFile(std::string(settings::FieldText(AP_Param.sMPProfileName)));
        settings::StoreText(AP_Param.sMPProfile, profile);
        const std::string target = ToolFile(StrPrintf("TargetMPS_%02d.raw", p));
        return CompareMpSettings((platform::ProgramDir() / "MPS.txt").string(),
                                 std::string(settings::FieldText(AP_Param.sMPProfile)), target, pageBytes);
    };
    // Each line is read as local 8-bit text, matching how the record texts are stored.
    for (const std::string& line : ErrorMessageLines(in))
        AddLine(QString::fromLocal8Bit(line.c_str()));
}
