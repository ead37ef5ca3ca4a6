#include "app/program_entry.h"

#include "app/main_form_run.h" // before any Qt header: its run records use the word slots

#include "app/main_form.h"
#include "app/main_form_services_adapter.h"
#include "app/main_globals.h"
#include "dialogs/about_form.h"
#include "dialogs/access_flash_form.h"
#include "dialogs/barcode_input_form.h"
#include "dialogs/device_info_form.h"
#include "dialogs/dram_test_form.h"
#include "dialogs/error_message_form.h"
#include "dialogs/flash_detect_info_form.h"
#include "dialogs/ini_setting_form.h"
#include "dialogs/message_form.h"
#include "dialogs/nand_sweep_result_form.h"
#include "dialogs/options_form.h"
#include "dialogs/pattern_form.h"
#include "dialogs/recovery_form.h"
#include "dialogs/set_current_threshold_form.h"
#include "dialogs/tpg_time_form.h"
#include "platform/named_lock.h"
#include "platform/operator_message.h"
#include "platform/paths.h"
#include "platform/volume_ops.h"
#include "results/window/rdt_detail_form.h"
#include "settings/notifier.h"
#include "settings/pages/prompts.h"
#include "sim/sim_scenario.h"
#include "zavuv/log.h"
#include "zavuv/port_buffers.h"
#ifdef VORLANE_UDISKS
#include "app/udisks_volume_ops.h"
#endif

#include <QApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <unistd.h>

namespace app {

namespace {

namespace pages = settings::pages;

// A volume backend installed for the life of the program, taken out again at its end.
struct InstalledVolumeOps {
    std::unique_ptr<platform::VolumeOps> ops;
    void Install(std::unique_ptr<platform::VolumeOps> backend) {
        ops = std::move(backend);
        platform::SetVolumeOps(ops.get());
    }
    ~InstalledVolumeOps() {
        if (ops)
            platform::SetVolumeOps(nullptr);
    }
};

// The application object; exceptions out of an event handler are shown and the loop goes on.
class VorlaneApplication : public QApplication {
public:
    VorlaneApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            ShowException(e.what());
        } catch (...) {
            ShowException("");
        }
        return false;
    }
    static void ShowException(const char* text) {
        LogPrint("######### - exception: %s\n", text);
        pages::MessageBox(nullptr, "Error", QString::fromUtf8(text), pages::PromptIcon::Error);
    }
};

pages::PromptIcon IconOf(settings::NotifyIcon icon) {
    switch (icon) {
    case settings::NotifyIcon::Information:
        return pages::PromptIcon::Information;
    case settings::NotifyIcon::Warning:
        return pages::PromptIcon::Warning;
    case settings::NotifyIcon::Error:
        break;
    }
    return pages::PromptIcon::Error;
}

// Messages of the model code: a box on the UI thread; from a worker, handed to the UI thread.
void ShowNotice(const settings::Notice& n) {
    const QString caption = QString::fromStdString(n.caption);
    const QString text = QString::fromStdString(n.text);
    const pages::PromptIcon icon = IconOf(n.icon);
    if (QThread::currentThread() == qApp->thread()) {
        pages::MessageBox(MainForm, caption, text, icon);
        return;
    }
    QMetaObject::invokeMethod(
        qApp, [caption, text, icon] { pages::MessageBox(MainForm, caption, text, icon); }, Qt::QueuedConnection);
}

// A worker's message that waits for the operator: a box on the UI thread; the worker is
// answered once it is closed. A box titled "Error" shows the error icon.
void PresentOperatorMessage(const platform::OperatorMessage& m, platform::OperatorAnswer answer) {
    const QString caption = QString::fromStdString(m.caption);
    const QString text = QString::fromStdString(m.text);
    const pages::PromptIcon icon = m.caption == "Error" ? pages::PromptIcon::Error : pages::PromptIcon::Warning;
    auto show = [caption, text, icon, answer] {
        pages::MessageBox(MainForm, caption, text, icon);
        answer();
    };
    if (QThread::currentThread() == qApp->thread()) {
        show();
        return;
    }
    QMetaObject::invokeMethod(qApp, show, Qt::QueuedConnection);
}

// The windows in their order; each dialog adds its row after the main window.
struct WindowRow {
    const char* pointer;
    std::function<QWidget*()> create;
};

// Qt's own notes (the offscreen platform's "does not support propagateSizeHints()" and the
// like) go to the program's log, not to the operator's console; critical and fatal ones stay.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    LogPrint("Qt: %s\n", text.toLocal8Bit().constData());
}

// SIGTERM closes the window as the operator would: the handler only wakes the loop, which
// leaves; the window's end then stops what runs and writes the run's records.
int termPipe[2] = {-1, -1};

void OnTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(termPipe[1], &byte, 1);
}

void CloseOnTerminate(QCoreApplication& application) {
    if (::pipe2(termPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(termPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [] {
        char byte = 0;
        while (::read(termPipe[0], &byte, 1) > 0) {
        }
        LogPrint("######### - SIGTERM: the window closes\n");
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int RunProgram(int argc, char** argv) {
    // The guards live as long as the process; a second instance ends at once, silently. One
    // guard per login session, and one on the program folder, whose counters (serial numbers,
    // WWNs) a second instance started from another session would hand out again.
    static auto* const guard = new platform::NamedLock("ZQMP");
    if (!guard->try_lock())
        return kExitSecondInstance;
    static auto* const folderGuard = new platform::NamedLock(kProgramFolderLockFile, platform::ProgramDir());
    const int folderLockError = folderGuard->OpenError();
    if (folderLockError == 0 && !folderGuard->try_lock())
        return kExitSecondInstance;

    qInstallMessageHandler(QtMessages);
    VorlaneApplication application(argc, argv);
    CloseOnTerminate(application);
    if (folderLockError != 0) {
        // Without the folder's lock nothing keeps another instance from issuing the same
        // serial numbers: no start.
        const std::string text =
            "Cannot lock the program folder: " + folderGuard->FilePath() + " (" + folderGuard->OpenErrorText() + ")";
        LogPrint("######### - %s\n", text.c_str());
        pages::MessageBox(nullptr, "Error", QString::fromStdString(text), pages::PromptIcon::Error);
        return kExitStartFailed;
    }
    std::cout << "Vorlane: program folder " << platform::ProgramDir().string() << std::endl;
    settings::SetNotifySink(ShowNotice);
    platform::SetOperatorPresenter(PresentOperatorMessage);

    // The simulated fixture named by VORLANE_SIM stands in for the host's devices.
    std::unique_ptr<sim::SimScenario> scenario;
    std::optional<sim::ScopedSimFixture> installed;
    if (const char* simFile = std::getenv("VORLANE_SIM"); simFile != nullptr && *simFile != '\0') {
        std::string error;
        scenario = sim::LoadScenarioFile(simFile, error);
        if (!scenario) {
            pages::MessageBox(nullptr, "Error", QString::fromStdString("Simulated fixture: " + error),
                              pages::PromptIcon::Error);
            return kExitStartFailed;
        }
        installed.emplace(scenario->Fixture());
        std::cout << "Simulated fixture: " << simFile << " (" << scenario->DriveNames().size() << " drives)"
                  << std::endl;
    }
    // Without root the system's disk service unmounts and wipes for the operator, as its
    // policy allows; root keeps the direct calls.
    InstalledVolumeOps volumeOps;
#ifdef VORLANE_UDISKS
    if (!scenario && ::geteuid() != 0) {
        volumeOps.Install(std::make_unique<UdisksVolumeOps>());
        std::cout << "Volume steps: through udisks2 on the system bus (not running as root)" << std::endl;
    }
#endif

    // The dialogs reach the window through these services while the program runs.
    MainFormServicesAdapter services;
    InstallServices(&services);
    struct ServicesRelease {
        ~ServicesRelease() { InstallServices(nullptr); }
    } servicesRelease;

    const WindowRow windows[] = {
        {"MainForm", [] { return new TMainForm; }},
        // Owned by the main window, shown modally from it.
        {"AboutForm", [] { return AboutForm = new TAboutForm(MainForm); }},
        {"FlashDetectInfoForm", [] { return FlashDetectInfoForm = new TFlashDetectInfoForm(MainForm); }},
        {"INISettingForm", [] { return INISettingForm = new TINISettingForm(MainForm); }},
        {"OptionsForm", [] { return OptionsForm = new TOptionsForm(MainForm); }},
        {"ErrorMessageForm", [] { return ErrorMessageForm = new TErrorMessageForm(MainForm); }},
        {"BarcodeInputBoxForm", [] { return BarcodeInputBoxForm = new TBarcodeInputBoxForm(MainForm); }},
        {"DeviceInfoForm", [] { return DeviceInfoForm = new TDeviceInfoForm(MainForm); }},
        {"PatternForm", [] { return PatternForm = new TPatternForm(MainForm); }},
        {"RDTDetailForm", [] { return RDTDetailForm = new TRDTDetailForm(MainForm); }},
        {"DRAMTestForm", [] { return DRAMTestForm = new TDRAMTestForm(MainForm); }},
        {"RDT_INISettingForm", [] { return RDT_INISettingForm = new TRDT_INISettingForm(MainForm); }},
        {"NandSweepResultForm", [] { return NandSweepResultForm = new TNandSweepResultForm(MainForm); }},
        {"TPgTimeForm", [] { return TPgTimeForm = new TTPgTimeForm(MainForm); }},
        {"AccessFlashForm", [] { return AccessFlashForm = new TAccessFlashForm(MainForm); }},
        {"MessageForm", [] { return MessageForm = new TMessageForm(MainForm); }},
        {"SetCurrentThresholdForm", [] { return SetCurrentThresholdForm = new TSetCurrentThresholdForm(MainForm); }},
    };
    std::unique_ptr<QWidget> mainWindow;
    try {
        for (const WindowRow& row : windows) {
            QWidget* w = row.create();
            if (mainWindow == nullptr)
                mainWindow.reset(w);
        }
        MainForm->FormCreate();
        MainForm->ConnectPatternButton();
        if (scenario)
            MainForm->AttachDeviceEvents(&scenario->Fixture());
    } catch (const std::exception& e) {
        VorlaneApplication::ShowException(e.what());
        mainWindow.reset();
        if (PortBuffersAllocated())
            FreePortBuffers();
        settings::SetNotifySink({});
        platform::SetOperatorPresenter({});
        return kExitStartFailed;
    }

    TMainForm* form = MainForm;
    form->show();
    if (form->StartFailed()) {
        // The window shows once; exit() only counts inside the loop.
        const int code = form->StartExitCode();
        QMetaObject::invokeMethod(
            &application, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    } else {
        form->StartUpPass();
    }
    const int loop = QApplication::exec();
    int code = loop;
    if (form->StartFailed())
        code = form->StartExitCode();
    else if (gZQGlobal.bAutoExecuteQuit != 0)
        code = form->RunCompleted() ? form->RunExitCode() : kExitRunFailed;
    const std::string logFolder = form->sLogPath;
    const bool yieldUsed = !form->YieldFile().empty();
    mainWindow.reset(); // OnDestroy, then the destructor
    settings::SetNotifySink({});
    platform::SetOperatorPresenter({});
    const std::filesystem::path home = platform::ProgramDir();
    std::cout << "Files: settings " << (home / "MPTOOL.ini").string() << ", layout " << (home / "Style.cs").string()
              << ", settings layout " << (home / "MPS.txt").string()
              << (yieldUsed ? ", yield counters " : ", yield counters not saved (not used: ") << logFolder
              << "DRVSSD.log" << (yieldUsed ? "" : ")") << std::endl;
    // Only a folder that is there holds station logs (a missing root dropped them, logged).
    if (const MesLogRootSetting mes = MesLogRoot();
        mes.problem.empty() && std::filesystem::is_directory(mes.root / "MES_Log"))
        std::cout << "MES station logs: " << (mes.root / "MES_Log").string() << std::endl;
    std::cout << "Vorlane: exit code " << code << std::endl;
    return code;
}

} // namespace app
