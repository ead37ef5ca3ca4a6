#include "app/main_form_run.h"

#include "app/action_runner.h"
#include "app/engineering_frame.h"
#include "app/main_form.h"
#include "app/main_form_ports_state.h"
#include "app/main_globals.h"
#include "app/owed_values.h"
#include "app/port_discovery.h"
#include "app/port_panel_widget.h"
#include "app/port_removals.h"
#include "app/progress_animation.h"
#include "app/station_claim.h"
#include "mprun/copy_image_records.h"
#include "mprun/port_run_fields.h"
#include "mprun/pre_run_checks.h"
#include "mprun/result_files_journal.h"
#include "mprun/version_text.h"
#include "mprun/yield_file.h"
#include "platform/bounded_read.h"
#include "platform/clock.h"
#include "platform/line_ends.h"
#include "platform/mode_change_windows.h"
#include "platform/paths.h"
#include "platform/stop.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/counter_marks.h"
#include "settings/die_maps.h"
#include "settings/flash_list.h"
#include "settings/flash_timing.h"
#include "settings/lean_mptool_ini.h"
#include "settings/mp_fw_lists.h"
#include "settings/notifier.h"
#include "settings/pages/labeled_edit.h"
#include "settings/pages/prompts.h"
#include "settings/pages/radio_group.h"
#include "settings/para_ini.h"
#include "settings/run_ini_sections.h"
#include "settings/serial_mask.h"
#include "settings/settings_save.h"
#include "settings/station_file.h"
#include "settings/tmc_dram.h"
#include "zavuv/ap_instance.h"
#include "zavuv/firmware_files.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"
#include "zavuv/rdt_pattern_page.h"
#include "zavuv/side_pages.h"
#include "zavuv/usb_topology_record.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMetaObject>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

namespace pages = settings::pages;

namespace app {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

MainFormRun::MainFormRun(TMainForm& form)
    : form_(form), registry_(form.RunWorkerRegistry()),
      files_(std::make_unique<RunResultFiles>([this] { return ResultSettings(); }, daily_, reuse_)),
      dispatcher_(*this, registry_, form.RunWatchdog(), this, files_.get()), controller_(*this, *this, dispatcher_) {
    controller_.OnRunEnd([this] { RunEnded(); });
    controller_.UseRecycled(reuse_);
    files_->SetProgramRunner(&TMainForm::RunCopyImageCommand);
    // A passed port's turn in the batch is shown; a failure at once (its line, its panel red), and
    // its gauge reaches 100 only when its turn ends: then its drive may leave.
    files_->SetCopyImageProgress([this](int port, mprun::CopyImageStage stage, const std::string& text) {
        switch (stage) {
        case mprun::CopyImageStage::Turn:
            Caption(port, "Copy Image ...");
            break;
        case mprun::CopyImageStage::Failed:
            Caption(port, text);
            Post([port] {
                if (auto* p = PortPanel[static_cast<std::size_t>(port)])
                    p->SetPanelColour(QColor(255, 0, 0));
            });
            break;
        case mprun::CopyImageStage::Ended:
            Gauge(port, 100);
            break;
        }
    });
    files_->SetPassedDriveCheck([this](int port, const mprun::CopyImageControl& control) {
        return form_.HoldsPassedDrive(port, control,
                                      [this]() -> const std::vector<WorkedPort>& { return dispatcher_.Worked(); });
    });
    elapsed_ = new QTimer(context_.get());
    elapsed_->setInterval(1000);
    QObject::connect(elapsed_, &QTimer::timeout, context_.get(), [this] { form_.ElapsedTimerTimer(); });
}

MainFormRun::~MainFormRun() {
    // A copy-image batch going on is stopped, and the run's records are written before the
    // window goes.
    dispatcher_.EndCopyImageAtClose();
    AutoSave();           // one the run's end asked for and the loop has not reached yet
    controller_.Detach(); // the window is going: nothing to restore, no end event
    controller_.StopPreparation();
    // Workers still running end by their stop flags; the dispatcher joins them.
    for (int port : dispatcher_.Started())
        registry_.Stop(port, registry_.Generation(port));
    files_->Join(); // result files being written are written whole; their end is not run
    CancelAfter();
    context_.reset();
}

uint64_t MainFormRun::ElapsedSeconds() const {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count());
}

void MainFormRun::Lock() {
    LockWindowControls(form_);
    if (auto* tabs = form_.findChild<QTabWidget*>("SettingPageControl"); tabs && tabs->count() > 1)
        tabs->setCurrentIndex(1);
    form_.bRunInProgress = 1;
    form_.RedrawAutoStartWait(); // hidden while the run goes on
    started_ = std::chrono::steady_clock::now();
    elapsed_->start();
    if (auto* e = form_.findChild<pages::LabeledEdit*>("ElapsedTimeLabeledEdit"))
        e->clear();
    // The run stamp: START's local time as the result lines' StartTime cell.
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::snprintf(form_.szRunStartTime, sizeof form_.szRunStartTime, "%04d/%02d/%02d %02d:%02d:%02d\t",
                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    form_.nRunStartDay = tm.tm_mday;
    form_.nRunStartHour = tm.tm_hour;
    form_.nRunStartMinute = tm.tm_min;
    form_.nRunStartSecond = tm.tm_sec;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min);
    std::memset(AP_OtSet.sMPTime, 0, sizeof AP_OtSet.sMPTime);
    std::memcpy(AP_OtSet.sMPTime, stamp, std::min(sizeof AP_OtSet.sMPTime, std::strlen(stamp)));
    std::memset(AP_OtSet.sDOZVer, 0, sizeof AP_OtSet.sDOZVer);
    std::memcpy(AP_OtSet.sDOZVer, kToolVersion, sizeof kToolVersion - 1);
    const std::string gdp = GdpVersionText(gZQGlobal.GdpVersion);
    std::memset(AP_OtSet.sGDPVer, 0, sizeof AP_OtSet.sGDPVer);
    std::memcpy(AP_OtSet.sGDPVer, gdp.data(), std::min(sizeof AP_OtSet.sGDPVer, gdp.size()));
}

std::string MainFormRun::RunStartTime() const {
    return std::string(form_.szRunStartTime, strnlen(form_.szRunStartTime, sizeof form_.szRunStartTime));
}

void MainFormRun::Animate(bool on) {
    animation_.reset();
    gZQGlobal.pMyThread = nullptr;
    auto* image = form_.findChild<QLabel*>("ProgressImage");
    if (on) {
        animation_ = std::make_unique<TMyThread>(image);
        gZQGlobal.pMyThread = animation_.get();
    } else if (image != nullptr) { // the restore step hides the image, also when no run started
        image->hide();
        image->setPixmap(QPixmap());
    }
}

void MainFormRun::Restore() {
    UnlockWindowControls(form_);
    form_.bRunInProgress = 0;
    // A lot ran: what kept the automatic start waiting for the last one is over. A START that ran
    // none leaves the wait as it was.
    if (controller_.LastCompleted())
        form_.ClearAutoStartWait();
    else
        form_.RedrawAutoStartWait();
    form_.MarkRunEnd();
    form_.hRunEvent = true;
    elapsed_->stop();
    if (auto* start = form_.findChild<QWidget*>("ExecuteButton"); start && start->isVisible() && start->isEnabled())
        start->setFocus();
    // After a SORT run whose drives go on sorting over the SATA link, their status is polled.
    const uint8_t sortMode = AP_RDT_Param.RunSortingMode;
    if (g_bSettingsUnlocked != 0 && AP_INIState.bToolMode == 1 && (sortMode == 1 || sortMode == 3) &&
        AP_RDT_Param.RDTStop == 0) {
        if (auto* t = form_.findChild<QTimer*>("SortStatusTimer"))
            t->start();
        // The first tick at once, once the run's end has let the station go.
        QTimer::singleShot(0, context_.get(), [this] { form_.SortStatusTimerTimer(); });
    }
}

void MainFormRun::Show(const std::string& text) {
    LogPrint("%s\n", text.c_str());
    pages::MessageBox(&form_, "", Q(text), pages::PromptIcon::None);
}

bool MainFormRun::Ask(const std::string& caption, const std::string& text, bool) {
    return pages::Question(&form_, Q(caption), Q(text));
}

int MainFormRun::CheckBeforeExecute(const BeforeExecuteInput&) {
    // The window's own check: the records as they stand now (the capacity step recomputed
    // the ratios), its list and warning button, its message.
    return form_.CheckBeforeExecute(true);
}

void MainFormRun::ResetPortPanel(int port) {
    if (port < 0 || port >= kPortCount)
        return;
    SetGaugePosition(PortCGuage[static_cast<std::size_t>(port)], 0);
    if (auto* p = PortPanel[static_cast<std::size_t>(port)])
        p->SetPanelColour(QColor(255, 255, 0));
}

void MainFormRun::Redraw() {
    form_.UpdateDrawPanel();
}

void MainFormRun::SaveYield() {
    const std::filesystem::path file = form_.YieldFile();
    if (!file.empty() && !mprun::WriteYieldFile(file, {AP_INIState.totalCount, AP_INIState.passCount}))
        LogPrint("######### - %s could not be written\n", file.string().c_str());
}

void MainFormRun::SaveSettings() {
    // "Auto Save MPtool Ini" at the next turn of the loop, after the restore step (the text is
    // made on the UI thread); a run object that goes first saves at once.
    autoSavePending_ = true;
    Post([this] { AutoSave(); });
}

void MainFormRun::AutoSave() {
    if (!std::exchange(autoSavePending_, false))
        return;
    // The records go into the text here; the file is written off the UI thread, and every
    // later save waits for it. A failed write is told once it is known.
    settings::RebuildMPFwLists(AP_INIState, AP_FlashSet.ucBank, AP_FlashSet.ucChannel);
    const std::string file = settings::ResolveSettingsPath(form_.sMPToolIni).string();
    settings::SaveSettingsToIniInBackground(form_.sMPToolIni, [file](bool written) {
        if (!written)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [file] {
                    settings::NotifyError("The file " + file +
                                          " could not be saved; the file on disk was left as it was!\n");
                },
                Qt::QueuedConnection);
    });
}

namespace {

std::function<void()>& CounterSaveHook() {
    static std::function<void()> hook;
    return hook;
}

} // namespace

void SetCounterSaveHookForTest(std::function<void()> hook) {
    CounterSaveHook() = std::move(hook);
}

bool MainFormRun::SaveCounters(const AP_INIState_T& before) {
    // The station's marks first, whatever settings file is in use: a kill before the settings
    // file is saved leaves them ahead (numbers skipped, never one handed out twice), and the
    // next read of any settings file raises its counters to them.
    const settings::CounterMarks rises = RunCounterMarks(before, AP_INIState);
    const std::filesystem::path marks = settings::CounterMarksPath();
    bool marked = true;
    std::string why;
    if (!rises.serial.empty() || !rises.uid.empty())
        RunOnWorkerThread([&] { marked = settings::SaveCounterMarks(marks, rises, why); });
    if (!marked) {
        settings::NotifyError("The counter marks " + marks.string() + " could not be saved (" + why +
                              "); the run does not start!\n");
        return false;
    }
    if (CounterSaveHook())
        CounterSaveHook()();
    // Numbers given back by a STOP before the first worker leave the counters below the marks
    // their save raised: never handed out, so the next START hands them out without a raise.
    using settings::FieldText;
    givenBack_ = {};
    if (CompareCounters(FieldText(AP_INIState.SerialNum), FieldText(before.SerialNum)) < 0)
        givenBack_.serial[settings::SerialMarkKey(AP_INIState)] = FieldText(AP_INIState.SerialNum);
    if (CompareCounters(FieldText(AP_INIState.UID), FieldText(before.UID)) < 0)
        givenBack_.uid[settings::UidMarkKey(AP_INIState)] = FieldText(AP_INIState.UID);
    // The counters live in the settings file the window's close saves: it is written whole
    // (and flushed to the disk) now, so the next start of the program goes on from this run's
    // last number. No drive gets a number before; the window answers while the write goes on.
    settings::RebuildMPFwLists(AP_INIState, AP_FlashSet.ucBank, AP_FlashSet.ucChannel);
    bool written = false;
    settings::SaveSettingsToIniInBackground(form_.sMPToolIni, [&written](bool ok) { written = ok; });
    RunOnWorkerThread([] { settings::WaitForBackgroundSaves(); });
    if (!written) {
        settings::NotifyError("The file " + settings::ResolveSettingsPath(form_.sMPToolIni).string() +
                              " could not be saved; the file on disk was left as it was!\n");
        return false;
    }
    // A SORT download with the K buttons keeps these settings, as a lean INI, in its page 10;
    // an MP download keeps them for K 3 in its page 52, whole when they fit, else lean.
    if (AP_INIState.bToolMode == 1 && AP_INIState.EnK1K2K3 != 0)
        SetK1SettingsText(settings::K1SettingsPageText());
    else
        SetK1SettingsText(std::nullopt);
    if (AP_INIState.bToolMode == 0)
        SetMPToolIniPageText(settings::MPToolIniPageText(K1SettingsRoom(PageSlotBytes())));
    else
        SetMPToolIniPageText(std::nullopt);
    return true;
}

void MainFormRun::ShowPreformatChoice(int item) {
    if (auto* g = form_.findChild<pages::RadioGroup*>("PFormatRadioGroup"))
        g->SetItemIndex(item);
}

void MainFormRun::ForgetPort(int port, const std::string& why) {
    ForgetRefusedDrive(port);
    OweOperatorValue(port, why);
    AskPortAgain(port);
}

void MainFormRun::AskPortAgain(int port) {
    form_.AskAgainAfterRun(port);
}

void MainFormRun::ShowCounters() {
    const auto show = [this](const char* name, std::string_view text) {
        if (auto* e = form_.findChild<pages::LabeledEdit*>(QString::fromUtf8(name)))
            e->setText(Q(std::string(text)));
    };
    show("SerialNumLabeledEdit", settings::FieldText(AP_INIState.SerialNum));
    show("UIDLabeledEdit", settings::FieldText(AP_INIState.UID));
}

void MainFormRun::Quit() {
    form_.close();
}

void MainFormRun::Post(std::function<void()> call) {
    QMetaObject::invokeMethod(context_.get(), std::move(call), Qt::QueuedConnection);
}

void MainFormRun::After(uint32_t ms, std::function<void()> call) {
    // The waits that ended are joined here (at once); the new one waits on the run's clock.
    std::erase_if(clockWaits_, [](ClockWait& w) {
        if (!w.ended->load())
            return false;
        w.thread.join();
        return true;
    });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, ms, call = std::move(call), cancel = cancelWaits_, ended]() mutable {
        platform::CurrentClock().WaitMs(ms, cancel.get());
        if (!cancel->load())
            Post(std::move(call));
        ended->store(true);
    });
    clockWaits_.push_back({std::move(thread), std::move(ended)});
}

void MainFormRun::CancelAfter() {
    platform::RaiseStopFlag(*cancelWaits_);
    for (ClockWait& w : clockWaits_)
        w.thread.join();
    clockWaits_.clear();
    cancelWaits_ = std::make_shared<std::atomic<bool>>(false);
}

void MainFormRun::Wait(const std::function<void()>& work) {
    RunOnWorkerThread(work);
}

void MainFormRun::Caption(int port, const std::string& text) {
    Post([this, port, text] {
        if (auto* p = PortPanel[static_cast<std::size_t>(port)])
            p->SetHint(Q(text));
        form_.OnPortLine(QString::asprintf("Port(%d): %s", port + 1, text.c_str()));
    });
}

void MainFormRun::Gauge(int port, int position) {
    Post([port, position] { SetGaugePosition(PortCGuage[static_cast<std::size_t>(port)], position); });
}

void MainFormRun::Identifiers(int port, const std::string& serial, const std::string& wwn) {
    Post([port, serial, wwn] {
        if (auto* e = PortLEdit[static_cast<std::size_t>(port)])
            e->setText(Q(serial));
        if (auto* e = PortLEditWWN[static_cast<std::size_t>(port)])
            e->setText(Q(wwn));
    });
}

void MainFormRun::Message(int port, const std::string& text) {
    // The operator's refusal is logged and shown; the worker does not wait on the UI thread.
    LogPrint("Port(%d) %s\n", port + 1, text.c_str());
    Post([this, text] { pages::MessageBox(&form_, "", Q(text), pages::PromptIcon::None); });
}

MesLogRootSetting MesLogRoot() {
    // A station setting: it stays with the station, never travels with MPTOOL.ini.
    const std::filesystem::path home = platform::ProgramDir();
    const settings::StationFile station = settings::ReadStationFile(home / settings::kStationIniName);
    if (station.Unreadable())
        return {{}, station.Problem()};
    const std::string root = station.Value("MesLogRoot");
    return {root.empty() ? home : platform::ResolvePath(root), {}};
}

namespace {

// A file's size in bytes; 0 when it is missing (or no name was chosen).
uint32_t FileBytes(const std::filesystem::path& folder, const std::string& name) {
    std::error_code ec;
    const std::uintmax_t n = name.empty() ? 0 : std::filesystem::file_size(folder / name, ec);
    return ec ? 0 : static_cast<uint32_t>(std::min<std::uintmax_t>(n, UINT32_MAX));
}

} // namespace

void ReadWindowRunInputs(TMainForm& form, RunInputs& in) {
    in.logPath = form.sLogPath;
    in.sysFwVersion = gZQGlobal.SysFwVersion;
    in.svnMajorVersion = gZQGlobal.SysFwVerField[0];
    // The firmware files the binary-file check chose: the download's file-size record.
    const std::filesystem::path home = platform::ProgramDir();
    in.sysFwSize = FileBytes(home / "SYS", gZQGlobal.SysBinName);
    in.firstBinSize = AP_INIState.bToolMode == 1 ? FileBytes(home / "SORT", gZQGlobal.SortBinName) : in.sysFwSize;
    if (const auto* fi = form.findChild<QComboBox*>("FIComboBox"))
        in.flashInterfaceType = static_cast<uint8_t>(InterfaceOfItem(fi->currentIndex()).value_or(0));
    if (const auto* box = form.findChild<QCheckBox*>("EnSaveDiskResult_CB"))
        in.saveDiskResult = box->isChecked();
    const MesLogRootSetting mes = MesLogRoot();
    in.mesLogRoot = mes.root;
    in.mesLogProblem = mes.problem;
    if (auto* g = form.findChild<pages::RadioGroup*>("PFormatRadioGroup"))
        in.preformatChoice = g->ItemIndex();
}

StartRequest MainFormRun::BuildRequest() {
    StartRequest r;
    const AP_INIState_T& s = AP_INIState;
    r.toolMode = s.bToolMode;
    // The page's counters as a read takes a file's, then the mask check, first when the serial
    // numbers come from it.
    form_.TakePageCounters();
    if (s.bSNAutoInc && !s.EnBarCode && RunWritesSerial(s)) {
        form_.SerialNum_StringEditChange();
        r.snMaskError = g_bSNMaskError != 0;
        g_bSNMaskError = 0;
    }
    auto inputs = std::make_shared<RunInputs>();
    if (auto* list = form_.findChild<QListWidget*>("FunCheckListBox")) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                ++inputs->tickedCount;
    }
    for (int row = 1; row < kItemRows; ++row)
        inputs->ticked[static_cast<std::size_t>(row)] = s.enTestItemIndex[row] != 0;
    r.anyItemTicked = inputs->tickedCount > 0;
    form_.UpdateUI2Struct();
    // The page's counters as a read takes a file's: whole and not below the station's marks.
    if (form_.TakeStartCounters(givenBack_))
        ShowCounters();
    // Recycled serials go out only under the mask they were issued under (by its mark key: the
    // text that reaches the drive).
    if (mprun::DropReuseListOfAnotherMask(reuse_, settings::SerialMarkKey(s)))
        mprun::ReuseListToArrays(reuse_, gZQGlobal.RecycledSN, gZQGlobal.RecycledSNCount, gZQGlobal.RecycledSNNext);
    r.dieRemapUnsaved = gDieMapChanging;
    std::string missing;
    r.cmdOpBinOk = ::CheckCmdOpBin(&missing) == 1;
    r.ldpcBinOk = ::CheckLDPCBin(&missing) == 1;
    r.enOpal = s.bEnOPAL != 0;
    r.opalBinOk = !r.enOpal || form_.CheckOPALBin() == 1;
    if (s.enTestItemIndex[kCopyImageRow] != 0)
        r.copyImageRefusal = CopyImageRefusal(platform::ProgramDir());
    r.keepPFormatSetting = s.enKeepPFormatSetting;
    r.download = s.enTestItemIndex[10] != 0;
    r.preformat = s.enTestItemIndex[9] != 0;
    r.esDoubleCheck = s.bEnESDoubleCheck != 0;
    r.disableSmartC2 = s.bDisableSmartC2 != 0;
    r.cusMaxThermal = s.bMaxThermal;
    r.cusCurThermal = s.bCurThermal;
    r.cusMinThermal = s.bMinThermal;
    r.fastRdtSort = AP_RDT_Param.FastRDTSort != 0;
    r.checkPara = s.bCheckPara != 0;
    if (r.checkPara) {
        uint8_t flags = 0;
        r.paraMatch = CheckParaIniMatch(flags);
        r.paraFlags = flags;
    }
    // The sections are looked for at their place among START's checks, then read again.
    r.iniSections = [] {
        std::string refusal = CheckRunIniSections(RunIniSectionsFromSettings());
        // A timing or DRAM file saved with lone CRs since the load would not be read: no run.
        for (const char* name : {"TMC.ini", "Dram.ini"}) {
            const std::filesystem::path file = platform::ResolvePath(name);
            const platform::RegularFileRead read =
                platform::ReadRegularFile(file, platform::kStartFileMaxBytes, platform::ReadLinks::Follow);
            if (refusal.empty() && read.status == platform::RegularFileRead::Status::Read &&
                platform::HasCrOnlyLineEnds(read.text))
                refusal = "The file " + file.string() + " " + std::string(platform::kCrOnlyLineEndsText);
        }
        if (refusal.empty()) {
            ReadTMCIni(platform::ResolvePath("TMC.ini").string());
            ReadDramIni(platform::ResolvePath("Dram.ini").string());
        }
        return refusal;
    };
    const auto capacity = [](StartRequest& q) {
        q.hspdCapacity = AP_INIState.wHSPDCapacity;
        q.dcoSys = AP_INIState.wDCO_SYS;
        q.dieCapacity = AP_INIState.fDieCapacity;
        q.flashKind = AP_FlashSet.ucCellType;
    };
    capacity(r);
    r.recalcCapacity = [this, capacity](StartRequest& q) {
        form_.CalcIDEMAtoRatioButtonClick();
        SetNandClass();
        capacity(q);
    };
    r.checkGdpBin = [this] { form_.CheckGDPBin(); };
    r.barCodeInputMode = s.BarCodeInputMode;
    r.enBarCode = s.EnBarCode != 0;
    r.enPPID = s.EnPPID != 0;
    r.holdBarcodeCount = [] { gZQGlobal.bBarcodeCountHeld = 1; };
    r.noCheckPartition = s.EnNoCheckPartition != 0;
    r.deleteVolumeBeforeMP = s.EnDeleteVolumeBeforeMP != 0;
    r.delVolumeMode = s.DelVolumeMode;
    r.deviceCount = s.bDeviceCount;
    r.autoSaveIni = s.bAutoSaveIni != 0;
    r.autoExecuteQuit = gZQGlobal.bAutoExecuteQuit != 0;
    r.dieSlotsNeeded = AP_FlashSet.ucBank * std::max<int>(AP_FlashSet.ucDiePerCE, 1);
    r.inheritanceMode = s.enInheritRDT || s.enInheritSORTING || s.enAutoInherit;
    r.beforeExecute = BeforeExecuteFromSettings();
    for (int p = 0; p < kPortCount && p < kPortDevInfoCount; ++p) {
        r.selection.connected[static_cast<std::size_t>(p)] = gPortDevInfo[p].nPortChipConnect != 0;
        auto* tick = PortCheckBox[static_cast<std::size_t>(p)];
        r.selection.ticked[static_cast<std::size_t>(p)] = tick == nullptr || tick->isChecked();
    }
    r.selection.byPortMapping = s.EnAutoAlignmentByPortMapping != 0;
    for (uint8_t n : s.DevicePortNum)
        if (n != 0)
            r.selection.mappingOrder.push_back(n);
    r.plan.operatorSlots = OperatorSlots();
    r.confirm = IdentitiesToConfirm(r.plan.operatorSlots);
    // A drive START refused owes the operator's value: its empty slot is refused, never given a
    // counter's number; a value given for the port settles it.
    for (int p = 0; p < kPortCount && p < kPortDevInfoCount; ++p) {
        const std::string why = OwedOperatorValue(p);
        if (why.empty())
            continue;
        const OwedSlots found = OwedSlotsOf(s, r.plan.operatorSlots[static_cast<std::size_t>(p)]);
        if (found == OwedSlots::Missing)
            r.owedRefusal[static_cast<std::size_t>(p)] = why;
        else if (found == OwedSlots::Given)
            ClearOwedValue(p);
    }
    r.plan.keepLot = [this](const std::vector<WorkedPort>& planned) { return form_.KeepStartedLot(planned); };
    r.plan.connectedCount = g_nChipConnectedNum;
    r.plan.connectDevNum = s.ConnectDevNum;
    ReadWindowRunInputs(form_, *inputs);
    runMesLogs_ = {inputs->mesLogRoot, inputs->mesLogProblem};
    // The run goes on without it (each port logs its failed folder); the station hears it once.
    if (!inputs->mesLogProblem.empty()) {
        LogPrint("######### - %s: this run writes no MES station log\n", inputs->mesLogProblem.c_str());
        form_.OnPortLine(Q(inputs->mesLogProblem + ": this run writes no MES station log"));
    } else if (std::error_code missing; !std::filesystem::is_directory(inputs->mesLogRoot, missing))
        LogPrint("######### - MES log root %s is missing or not mounted: this run writes no MES station log\n",
                 inputs->mesLogRoot.string().c_str());
    r.preformatChoice = inputs->preformatChoice;
    r.plan.inputs = inputs;
    return r; // the StartTime cell is the stamp Lock makes (RunStartTime)
}

mprun::RunResultSettings MainFormRun::ResultSettings() const {
    const AP_INIState_T& s = AP_INIState;
    mprun::RunResultSettings r;
    r.logFolder = form_.sLogPath;
    r.programFolder = platform::ProgramDir();
    r.newLogEachRun = s.EnWriteLogFileNameEnd != 0;
    r.enPPID = s.EnPPID != 0;
    r.enFlashPNnID = s.bEnFlashPNnID != 0;
    r.enOutputAutoMPResult = s.EnOutputAutoMPResult != 0;
    r.enPassFailMarker = s.EnTenloweLogResult != 0;
    r.enFreeBlockCells = s.EnDumpFreeBlockInfo != 0 && s.enTestItemIndex[10] != 0;
    r.snErrReuse = s.bSNErrReuse != 0;
    r.serialMask = settings::SerialMarkKey(s);
    r.flashFullName = std::string(AP_FlashSet.FlashFullName, strnlen(AP_FlashSet.FlashFullName, 32));
    std::copy(s.STR_FlashID, s.STR_FlashID + 6, r.flashId.begin());
    if (auto* list = form_.findChild<QListWidget*>("FunCheckListBox"))
        for (int i = 0; i < list->count(); ++i)
            r.itemColumns.push_back(list->item(i)->text().toStdString());
    r.totalCount = s.totalCount;
    r.passCount = s.passCount;
    r.yieldFile = form_.YieldFile(); // none while the one found at start is not used
    r.journalFile = platform::ProgramDir() / mprun::kResultFilesJournal;
    r.connectedCount = g_nChipConnectedNum;
    r.sectorsPerPage = AP_Flash.ucSectorPerPage;
    r.copyImage = s.enTestItemIndex[kCopyImageRow] != 0;
    return r;
}

namespace {

// What keeps a completed run's lot from being whole or recorded, one line each: the count
// check, the yield file the run was not given (not used since the start, or since an earlier
// run's end), the run's result files, the ports' MES station logs. None stops the run; a line
// controller hears them through the exit code.
std::vector<std::string> LotProblems(const RunController& run, const Dispatcher& dispatcher,
                                     const mprun::RunResultOutcome& files, const MesLogRootSetting& mes,
                                     const TMainForm& form) {
    std::vector<std::string> problems;
    if (const int expected = run.LastCountMismatch(); expected != 0)
        problems.push_back("Lot not whole: Device Number Mismatch! DeviceCount is " + std::to_string(expected) + ", " +
                           std::to_string(run.LastPass() + run.LastFail()) + " drives passed or failed");
    if (!form.YieldFileRefusal().empty())
        problems.push_back("Lot not recorded: the yield file " + form.sLogPath + mprun::kYieldFileName +
                           " was not used (it " + form.YieldFileRefusal() + ")");
    if (files.dailyLogPath.empty()) {
        std::string why = files.message;
        std::replace(why.begin(), why.end(), '\n', ' ');
        problems.push_back("Lot not recorded: the daily result log was not written" + (why.empty() ? "" : ": " + why));
    }
    for (const std::string& path : files.skipped)
        problems.push_back("Lot not recorded: result file not written: " + path);
    // Where the run's logs should have gone, or why the station file named no folder for them.
    const std::string where = mes.problem.empty() ? " in " + (mes.root / "MES_Log").string() : ": " + mes.problem;
    for (int port : dispatcher.MesLogsNotWritten())
        problems.push_back("Lot not recorded: Port(" + std::to_string(port + 1) + ") MES station log not written" +
                           where);
    return problems;
}

} // namespace

void MainFormRun::RunEnded() {
    // The window keeps the daily-log choice and the reuse list between runs.
    form_.sDailyLogPattern = daily_.pattern;
    form_.sDailyLogName = daily_.name;
    form_.nDailyLogIndex = daily_.index;
    mprun::ReuseListToArrays(reuse_, gZQGlobal.RecycledSN, gZQGlobal.RecycledSNCount, gZQGlobal.RecycledSNNext);
    // Each port's result line: its serial number and what its panel shows.
    // A START that stopped before its workers has no port results (the dispatcher still
    // holds the previous run's ports).
    const bool completed = controller_.LastCompleted();
    bool allPassed = completed && !dispatcher_.Started().empty();
    for (int port : completed ? dispatcher_.Started() : std::vector<int>{}) {
        const PortDevInfo& d = gPortDevInfo[port];
        const bool passed = d.nExecuteStatus == 1;
        allPassed = allPassed && passed;
        QString shown;
        if (auto* panel = PortPanel[static_cast<std::size_t>(port)])
            shown = panel->Caption()->text().simplified();
        // What the failure row does not say (a drive that stopped answering, reset or was
        // removed; a step that failed without a row of its own) follows it, or stands for it.
        if (const std::string why = dispatcher_.EndWhy(port); !passed && !why.empty())
            shown = PortFailItem(d) == 0 ? Q(why) : shown + " (" + Q(why) + ")";
        // The serial as the daily log names it: never a number only planned for the port.
        const std::string serial = NamedSerial(d, DriveSerialText(AP_Instance[port].sOldSN));
        form_.OnPortLine(QString::asprintf("Port(%d): %s %s: ", port + 1, passed ? "PASS" : "FAIL", serial.c_str()) +
                         shown);
    }
    // The lot the automatic start does not run again (a START that stopped before its workers
    // ran none: the last lot stays).
    if (completed)
        form_.NoteLotRan(dispatcher_.Worked());
    if (!files_->Outcome().dailyLogPath.empty())
        form_.OnPortLine(Q("Daily result log: " + files_->Outcome().dailyLogPath));
    form_.OnRunDone(allPassed, completed ? LotProblems(controller_, dispatcher_, files_->Outcome(), runMesLogs_, form_)
                                         : std::vector<std::string>{});
    form_.DiscoverAfterRun();
    if (!files_->Outcome().yieldFileNotUsed.empty())
        form_.LeaveYieldFile(files_->Outcome().yieldFileNotUsed);
    if (!files_->Outcome().message.empty())
        pages::MessageBox(&form_, "Error", Q(files_->Outcome().message), pages::PromptIcon::Error);
}

void MainFormRun::Start(platform::OwnerClaim station) {
    if (controller_.RunInProgress())
        return;
    daily_ = {form_.sDailyLogPattern, form_.sDailyLogName, form_.nDailyLogIndex};
    if (daily_.pattern.empty())
        daily_ = mprun::ChooseDailyLogToday(form_.sLogPath);
    std::string reuseMask = std::move(reuse_.mask); // the arrays hold the serials only
    reuse_ = mprun::ReuseListFromArrays(gZQGlobal.RecycledSN, gZQGlobal.RecycledSNCount, gZQGlobal.RecycledSNNext);
    reuse_.mask = std::move(reuseMask);
    controller_.ExecuteButtonClick(BuildRequest(), std::move(station));
}

} // namespace app

void TMainForm::AskAgainAfterRun(int port) {
    LogPrint("######### - Port %d: START refused its drive; the pass after the run asks for its value\n", port + 1);
    AskPassAfterRun();
}

void TMainForm::StopButtonClick() {
    // A START that has not started its first worker ends before it.
    if (run_ && run_->Controller().StopBeforeRun())
        return;
    // Workers not started yet start stopped; the running ones are stopped by their watchdogs;
    // a copy-image batch after the workers ends its script.
    if (run_) {
        run_->StopUnstarted();
        run_->StopCopyImage();
    }
    StopPortWorkers();
}

// START. Returns at once; while a run goes on (the auto-test timer, a K button) it does nothing.
// Refused, before it reads a page or sends a command, while any action holds a port or the
// station: the run holds the station from here to its restore step.
void TMainForm::ExecuteButtonClick() {
    if (bRunInProgress != 0)
        return;
    std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, platform::Action::MpRun);
    if (!claim)
        return;
    // START by hand takes the lot an armed automatic start waits for: the start does not run it
    // again once this run has ended. The command line's START is this one, or was.
    Ports().commandLineStarts = false;
    if (std::exchange(gZQGlobal.bAutoExecute, uint8_t{0}) != 0)
        if (auto* t = Control<QTimer>("AutoTestTimer"))
            t->stop();
    // The panel queries the last redraw started end first: no query of theirs meets START's
    // own commands on a drive. No new one starts while the run goes on.
    JoinPortProbes();
    // A port whose drive was seen leaving is empty for this run: the drive there now has not
    // been looked at (the pass its arrival asked for finds it). A removal inside a mode change
    // whose drive has not been seen coming back counts as one.
    for (int port : platform::TakePendingRemovals()) {
        LogPrint("######### - Port %d: its drive left during a mode change and was not seen back: START takes it "
                 "as removed\n",
                 port + 1);
        app::RememberRemoval(port);
        // One made during a run is the operator's now: the pass after this run looks at the socket.
        if (std::exchange(Ports().pendingDuringRun[static_cast<std::size_t>(port)], false))
            Ports().changedDuringRun = true;
    }
    if (!app::EmptyRemovedPorts().empty())
        UpdateDrawPanel();
    if (!run_)
        run_ = std::make_shared<app::MainFormRun>(*this);
    run_->Start(std::move(*claim));
}

void TMainForm::ElapsedTimerTimer() {
    if ((AP_INIState.wDisableDozLog & 0x40) == 0)
        LogPrint("============================================ START ElapsedTimer "
                 "============================================\n");
    if (!run_)
        return;
    if (auto* e = findChild<settings::pages::LabeledEdit*>("ElapsedTimeLabeledEdit"))
        e->setText(QString::fromStdString(ElapsedText(run_->ElapsedSeconds())));
}

void TMainForm::SortStatusTimerTimer() {
    LogPrint("[SORTING_SATA_LINK polling ]\t  SortStatusTimer Timer  work \n");
    RunSortStatusCheck(false);
    UpdateDrawPanel();
}
