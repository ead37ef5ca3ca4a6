/*
 * Runs the recovery dialog for the selected port. Each show reads the drive's info page under the
 * port's device lock and a poll limit, then fills five fields or "Fail"; both action buttons show
 * only when the page was found. Button1 makes a time-stamped folder under the folder chosen in the
 * tree and backs the code block up into it. Button2 writes back the pages beside a chosen .bin
 * file, optionally changing firmware. Both work with the window disabled, drive a gauge and report
 * in the memo and a message box.
 */
#include "dialogs/recovery_form.h"

#include "dialogs/dialog_place.h"
#include "dialogs/main_form_services.h"
#include "dialogs/recovery_ops.h"
#include "platform/paths.h"
#include "settings/pages/prompts.h"
#include "settings/pages/work_aside.h"
#include "ui_recovery_form.h"
#include "zavuv/gdp_program.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <ctime>
#include <filesystem>
#include <mutex>

// Null until assigned elsewhere; the destructor clears it only when it points at the instance
// being destroyed.
TRDT_INISettingForm* RDT_INISettingForm = nullptr;

namespace pages = settings::pages;

TRDT_INISettingForm::TRDT_INISettingForm(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TRDT_INISettingForm>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    // The folder list: every folder of the machine, none of its files, names only.
    folders_ = new QFileSystemModel(this);
    // Without QDir::Files no files are listed; Drives adds the drive roots and NoDotAndDotDot
    // drops "." and "..".
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    folders_->setReadOnly(true);
    folders_->setRootPath(QDir::rootPath());
    QTreeView* list = ui_->DirectoryListBox1;
    list->setModel(folders_);
    // Only the name column stays; the size, type and date columns are hidden.
    for (int c = 1; c < folders_->columnCount(); ++c)
        list->hideColumn(c);
    // The chosen folder's whole path, however long (the line may cut it; its tip does not).
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        ui_->DirectoryPathLabel->setText(BackupFolder());
        ui_->DirectoryPathLabel->setToolTip(BackupFolder());
    });
    // Folders are read in the background: a folder above the chosen one, once read, may have
    // pushed it out of view. Folders the operator opens elsewhere move nothing.
    connect(folders_, &QFileSystemModel::directoryLoaded, list, [this, list](const QString& loaded) {
        // A string prefix test: when "/home" loads and "/home/u/x" is chosen, the list scrolls
        // back to the chosen folder.
        if (BackupFolder().startsWith(loaded))
            list->scrollTo(list->currentIndex());
    });
    // The program's folder is chosen first. If that fails, nothing is current and BackupFolder is
    // empty, which Button1 refuses.
    SelectBackupFolder(QString::fromStdString(platform::ProgramDir().string()));
    connect(ui_->Button1, &QPushButton::clicked, this, &TRDT_INISettingForm::Button1Click);
    connect(ui_->Button2, &QPushButton::clicked, this, &TRDT_INISettingForm::Button2Click);
    CentreOnScreen(this);
}

TRDT_INISettingForm::~TRDT_INISettingForm() {
    if (RDT_INISettingForm == this)
        RDT_INISettingForm = nullptr;
}

QLineEdit* TRDT_INISettingForm::Field(const char* objectName) const {
    return findChild<QLineEdit*>(QString::fromLatin1(objectName));
}
QPushButton* TRDT_INISettingForm::BackupButton() const {
    return ui_->Button1;
}
QPushButton* TRDT_INISettingForm::DownloadButton() const {
    return ui_->Button2;
}
QCheckBox* TRDT_INISettingForm::ChangeFW() const {
    return ui_->ChangeFW_CB;
}
QTreeView* TRDT_INISettingForm::Folder() const {
    return ui_->DirectoryListBox1;
}
QString TRDT_INISettingForm::BackupFolder() const {
    const QModelIndex at = ui_->DirectoryListBox1->currentIndex();
    return at.isValid() ? folders_->filePath(at) : QString();
}
bool TRDT_INISettingForm::SelectBackupFolder(const QString& path) {
    // Asked for a file, the list would show that file: only folders are looked up.
    if (!QFileInfo(path).isDir())
        return false;
    // An invalid index means the model could not place the path, and the list is left as it was.
    const QModelIndex at = folders_->index(path);
    if (!at.isValid())
        return false;
    QTreeView* list = ui_->DirectoryListBox1;
    // Each ancestor is opened so the chosen folder can be shown.
    for (QModelIndex up = at.parent(); up.isValid(); up = up.parent())
        list->expand(up);
    list->setCurrentIndex(at);
    list->scrollTo(at);
    return true;
}
QProgressBar* TRDT_INISettingForm::Gauge(int n) const {
    // Any n other than 1 gives Gauge2.
    return n == 1 ? ui_->Gauge1 : ui_->Gauge2;
}

void TRDT_INISettingForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

// Accept and reject both end here, so FormClose runs however the dialog closes.
void TRDT_INISettingForm::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TRDT_INISettingForm::FormClose() {
    LogPrint("FormClose \n");
}

void TRDT_INISettingForm::FormShow() {
    LogPrint("FormShow \n");
    // SelectedPort counts from 1: a selected 3 becomes port 2 here and shows as "Port: 3".
    const int port = Services().SelectedPort() - 1;
    setWindowTitle(QString::asprintf("Recovery (Port: %d)", port + 1));
    for (QLineEdit* e : {ui_->ModelNumLabeledEdit, ui_->FWVerLabeledEdit, ui_->SerialNumLabeledEdit,
                         ui_->CapacityLabeledEdit, ui_->FWInfoLabeledEdit})
        e->clear();
    ui_->Memo1->clear();
    RecoveryInfo info;
    unsigned long long capacity = 0;
    // Outside 0..127 nothing is read, info.found stays false, and every field shows "Fail".
    if (port >= 0 && port < 128) {
        // The lock and the poll limit last for the whole read and the capacity query.
        const std::lock_guard<platform::PortDeviceMutex> lock(Services().PortDeviceLock(port));
        const GdpPollLimitScope limit(kDialogPollLimitMs);
        info = ReadRecoveryInfo(static_cast<uint8_t>(port));
        if (info.found)
            capacity = VP_GetCapacityMB(static_cast<uint8_t>(port));
    }
    if (info.found) {
        ui_->SerialNumLabeledEdit->setText(QString::fromLatin1(info.serial.c_str()));
        ui_->FWVerLabeledEdit->setText(QString::fromLatin1(info.firmware.c_str()));
        ui_->ModelNumLabeledEdit->setText(QString::fromLatin1(info.model.c_str()));
        ui_->CapacityLabeledEdit->setText(QString::asprintf("%llu MB", capacity));
        ui_->FWInfoLabeledEdit->setText(QString::fromLatin1(info.fwInfo.c_str()));
    } else {
        for (QLineEdit* e : {ui_->ModelNumLabeledEdit, ui_->FWVerLabeledEdit, ui_->SerialNumLabeledEdit,
                             ui_->CapacityLabeledEdit, ui_->FWInfoLabeledEdit})
            e->setText(QStringLiteral("Fail"));
    }
    ui_->Button1->setVisible(info.found);
    ui_->Button2->setVisible(info.found);
}

void TRDT_INISettingForm::Button1Click() {
    const int port = Services().SelectedPort() - 1;
    if (port < 0 || port >= 128)
        return;
    // The timestamp is taken when the click starts; it names the folder in local time.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    ui_->Gauge1->setValue(0);
    RepaintDuringAction();
    const QString base = BackupFolder();
    if (base.isEmpty()) {
        pages::MessageBox(this, windowTitle(), QStringLiteral("Please choose the backup folder."),
                          pages::PromptIcon::Warning);
        return;
    }
    // For example, base "/data", 3 March 14:05:09 and port 0 give "/data/0303_140509_Port01/".
    m_RawDirName = BackupFolderName(base.toLocal8Bit().toStdString(), local, port);
    LogPrint(" m_RawDirName = %s \n", m_RawDirName.c_str());
    // Refused before anything is made: the page files' paths would not fit.
    if (!RecoveryFolderFits(m_RawDirName)) {
        pages::MessageBox(this, windowTitle(), QStringLiteral("Path length too long!"), pages::PromptIcon::Error);
        return;
    }
    std::error_code ec;
    // An existing folder is reused. Only the last level is created, and ec keeps filesystem errors
    // from throwing.
    if (!std::filesystem::is_directory(m_RawDirName, ec) && !std::filesystem::create_directory(m_RawDirName, ec)) {
        pages::MessageBox(this, windowTitle(), QStringLiteral("Cannot create openfile directory 1 ."),
                          pages::PromptIcon::Error);
        return;
    }
    // Input to the window is off while the port works; RepaintDuringAction keeps the gauge drawn.
    setEnabled(false);
    RecoveryResult r;
    {
        const std::lock_guard<platform::PortDeviceMutex> lock(Services().PortDeviceLock(port));
        const GdpPollLimitScope limit(kDialogPollLimitMs);
        // The hooks are the gauge, the repaint and no aside runner; BackupCodeBlock sets the gauge
        // per page and to 100 at the end.
        r = BackupCodeBlock(static_cast<uint8_t>(port), m_RawDirName,
                            {[this](int v) { ui_->Gauge1->setValue(v); }, RepaintDuringAction, {}});
    }
    setEnabled(true);
    ui_->Memo1->appendPlainText(QString::fromLocal8Bit(r.message.c_str()));
    pages::MessageBox(this, windowTitle(), QString::fromLocal8Bit(r.message.c_str()),
                      r.ok ? pages::PromptIcon::Information : pages::PromptIcon::Error);
}

void TRDT_INISettingForm::Button2Click() {
    const int port = Services().SelectedPort() - 1;
    if (port < 0 || port >= 128)
        return;
    ui_->Gauge2->setValue(0);
    const std::optional<QString> file =
        pages::OpenFileDialog(this, QStringLiteral("Open"), QString::fromStdString(platform::ProgramDir().string()),
                              QStringLiteral("BIN file(*.bin)|*.bin"));
    // OpenFileDialog gives no value when the operator cancels.
    if (!file)
        return; // Cancel ends the action: nothing is read or written
    m_RawFileName = file->toLocal8Bit().toStdString();
    // The folder part keeps its trailing slash and is empty when the name has no slash, as
    // DownloadCodeBlock derives it; here it is only recorded.
    const std::size_t slash = m_RawFileName.find_last_of('/');
    m_RawDirName = slash == std::string::npos ? std::string() : m_RawFileName.substr(0, slash + 1);
    setEnabled(false);
    RecoveryResult r;
    {
        const std::lock_guard<platform::PortDeviceMutex> lock(Services().PortDeviceLock(port));
        const GdpPollLimitScope limit(kDialogPollLimitMs);
        // A checked ChangeFW asks for the firmware change. The third hook runs that change's file
        // reads through RunWorkAside with user input excluded.
        r = DownloadCodeBlock(
            static_cast<uint8_t>(port), m_RawFileName, ui_->ChangeFW_CB->isChecked(),
            {[this](int v) { ui_->Gauge2->setValue(v); }, RepaintDuringAction,
             [](const std::function<void()>& work) { pages::RunWorkAside(work, QEventLoop::ExcludeUserInputEvents); }});
    }
    setEnabled(true);
    ui_->Memo1->appendPlainText(QString::fromLocal8Bit(r.message.c_str()));
    // The icon follows r.ok; the same message was already appended to the memo.
    pages::MessageBox(this, windowTitle(), QString::fromLocal8Bit(r.message.c_str()),
                      r.ok ? pages::PromptIcon::Information : pages::PromptIcon::Error);
}
