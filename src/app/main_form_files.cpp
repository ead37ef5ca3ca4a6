// TMainForm: the firmware and data file checks. The work is in mprun/file_checks.h and
// zavuv/firmware_files.h; here the results reach the global record, the status bar and the
// operator's "Error" boxes.
#include "app/action_runner.h"
#include "app/main_form.h"

#include "app/discovery_pass.h"
#include "app/main_globals.h"
#include "mprun/copy_image.h"
#include "mprun/file_checks.h"
#include "mprun/gdp_image_cache.h"
#include "platform/linux/script_runner.h"
#include "platform/paths.h"
#include "platform/station_owners.h"
#include "platform/stop.h"
#include "records/records.h"
#include "settings/flash_geometry.h"
#include "settings/flash_list.h"
#include "settings/pages/prompts.h"
#include "zavuv/firmware_files.h"
#include "zavuv/log.h"

#include <QLabel>
#include <QMetaObject>
#include <QStatusBar>
#include <chrono>
#include <cstring>
#include <future>

namespace {

namespace pages = settings::pages;

// A copy-image script's batch is asked this often whether it was cut while the script runs.
constexpr int kCopyCommandPollMs = 20;

QString Latin(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

void ErrorBox(QWidget* owner, const std::string& text) {
    pages::MessageBox(owner, "Error", Latin(text), pages::PromptIcon::Error);
}

// Status bar panel 1, 2 or 3 (panel 0 belongs to the flash choice).
QLabel* StatusPanel(TMainForm& form, int n) {
    const QString name = QString("StatusBar1Panel%1").arg(n);
    if (auto* label = form.findChild<QLabel*>(name))
        return label;
    QStatusBar* bar = form.statusBar();
    // Panels are created in order, so 1 sits left of 2 and 2 left of 3.
    for (int k = 1; k < n; ++k)
        StatusPanel(form, k);
    auto* label = new QLabel(bar);
    label->setObjectName(name);
    bar->addWidget(label);
    return label;
}

// The LDPC or command tables, after their setting names were accepted; 1 when all were found.
int CheckTableFiles(int (*check)(std::string* missing)) {
    if (const std::string refusal = mprun::CheckSettingFileNames(); !refusal.empty()) {
        ErrorBox(nullptr, refusal);
        return 0;
    }
    std::string missing;
    if (check(&missing) == 1)
        return 1;
    ErrorBox(nullptr, mprun::MissingFileMessage(missing));
    return 0;
}

// One data file; a missing one is reported to the operator. 1 when found.
int CheckDataFileShown(mprun::DataFile which) {
    const mprun::DataFileCheck r = mprun::CheckDataFile(which);
    if (!r.found)
        ErrorBox(nullptr, r.message);
    return r.found ? 1 : 0;
}

} // namespace

void TMainForm::BinFileChkClick() {
    const unsigned pe = mprun::SysImagePECycle();
    ChangeGlobalParameter();
    gZQGlobal.SysFwVersion.clear();
    gZQGlobal.SortFwVersion.clear();
    gZQGlobal.SysFwVerField[0] = 0;
    gZQGlobal.SysFwVerField[2] = 0;
    SetNandClass();

    const mprun::SysImageCheck r = mprun::CheckSysAndSortImages(platform::ProgramDir(), pe);
    gZQGlobal.SysBinName = r.sysBinName;
    gZQGlobal.SysFwVersion = r.sysFwVersion;
    gZQGlobal.SysFwVerField[0] = r.svnMajor;
    gZQGlobal.SysFwVerField[2] = r.ifVersion;
    gZQGlobal.SortBinName = r.sortBinName;
    gZQGlobal.SortFwVersion = r.sortFwVersion;
    StatusPanel(*this, 1)->setText(Latin(r.sysPanel));
    StatusPanel(*this, 2)->setText(Latin(mprun::GdpStatusText(AP_Param.sGDPBin, gZQGlobal.GdpVersion)));
    if (r.sortPanel)
        StatusPanel(*this, 3)->setText(Latin(*r.sortPanel));
    if (!r.sortFwVersion.empty())
        if (auto* label = findChild<QLabel*>("CurrentSetting_RDT"))
            label->setText(Latin(r.sortFwVersion));
    // Warnings join the pre-run warning list once, however often the check runs; the
    // pre-run check keeps them when it fills the list again.
    binFileWarnings_.clear();
    for (const std::string& warning : r.warnings) {
        binFileWarnings_.append(Latin(warning));
        if (!CheckErrorList.contains(Latin(warning)))
            CheckErrorList.append(Latin(warning));
    }
    if (auto* warn = findChild<QWidget*>("ExclamationMarkSpeedButton"); warn != nullptr && !CheckErrorList.isEmpty())
        warn->setVisible(true);
    if (!r.refusal.empty())
        ErrorBox(this, r.refusal);
}

void TMainForm::CheckGDPBin() {
    const bool load = g_InitDome != 0;
    std::shared_ptr<const GdpSourceFiles> files;
    if (load) {
        // The image's files are read once and again only when one of them changed; a read
        // goes on a worker while the window answers. Whoever starts a run or an action
        // meanwhile is refused by the owner table: the read holds the station unless the
        // caller's own action does.
        const mprun::GdpSources sources = mprun::GdpSourcesNow();
        files = mprun::GdpFiles().Fresh(sources);
        if (!files) {
            platform::ClaimResult hold;
            if (!platform::Owners().AnyHeld())
                hold = platform::Owners().ClaimStation(platform::Action::GdpImage);
            app::RunOnWorkerThread([&files, &sources] { files = mprun::GdpFiles().Read(sources); });
        }
    }
    // The image itself is built here, from the files as read and the settings as they stand.
    const mprun::GdpImageCheck r = mprun::CheckGdpImage(load, files.get());
    gZQGlobal.GdpVersion = r.version;
    for (const std::string& message : r.messages)
        ErrorBox(nullptr, message);
}

int TMainForm::CheckLDPCBin() {
    return CheckTableFiles(::CheckLDPCBin);
}

int TMainForm::CheckCmdOpBin() {
    return CheckTableFiles(::CheckCmdOpBin);
}

int TMainForm::CheckOPALBin() {
    return CheckDataFileShown(mprun::DataFile::OPAL);
}

void TMainForm::CheckDummyBin() {
    CheckDataFileShown(mprun::DataFile::Dummy);
}

void TMainForm::CheckRsaPubKeyBin() {
    CheckDataFileShown(mprun::DataFile::RsaPubKey);
}

void TMainForm::CheckROWCBin() {
    CheckDataFileShown(mprun::DataFile::ROWC);
}

void TMainForm::CheckCERTBin() {
    CheckDataFileShown(mprun::DataFile::CERT);
}

mprun::CopyImageRunEnd TMainForm::RunCopyImageCommand(const std::string& program, const std::vector<std::string>& args,
                                                      const mprun::CopyImageControl& control) {
    // Whatever the script leaves running ends with it: a copy still writing in the background,
    // or a process working in the mount folder, would keep the partition busy at the unmount.
    const platform::ScriptRun run = platform::RunScript(
        program, args, platform::ProgramDir(), [&control] { return control.Cut() != mprun::CopyImageCut::None; },
        kCopyCommandPollMs);
    mprun::CopyImageRunEnd end;
    end.exitCode = -1;
    end.leftOver = run.leftOver;
    end.leftRunning = run.leftRunning;
    if (!run.started) {
        LogPrint("######### - %s cannot be started: %s\n", program.c_str(), std::strerror(run.startError));
        return end;
    }
    if (run.cut)
        LogPrint("######### - %s is ended with its process group\n", program.c_str());
    if (run.leftOver)
        LogPrint("######### - %s left processes running: ended\n", program.c_str());
    if (run.leftRunning)
        LogPrint("######### - %s left processes that could not be ended\n", program.c_str());
    end.exitCode = run.exitCode;
    return end;
}

bool TMainForm::HoldsPassedDrive(int port, const mprun::CopyImageControl& control,
                                 const std::function<const std::vector<WorkedPort>&()>& worked) {
    // What the drive in the socket reports now, by standard commands only (IDENTIFY, INQUIRY).
    std::string serial;
    {
        const platform::PortThreadScope bound(port);
        const std::lock_guard<platform::PortDeviceMutex> lock(platform::PortDeviceLock(port));
        serial = ReadDriveSerial(static_cast<uint8_t>(port));
    }
    // The socket's events are the window's: the answer comes from its thread, while the batch
    // can still be cut.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> told = answer->get_future();
    QMetaObject::invokeMethod(
        this, [this, answer, port, serial, worked] { answer->set_value(PassedDriveStillIn(port, serial, worked())); },
        Qt::QueuedConnection);
    while (told.wait_for(std::chrono::milliseconds(kCopyCommandPollMs)) != std::future_status::ready)
        if (control.Cut() != mprun::CopyImageCut::None)
            return false;
    try {
        return told.get();
    } catch (const std::future_error&) { // the window went before it answered
        return false;
    }
}
