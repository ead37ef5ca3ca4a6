#pragma once
// TMainForm: the program's main window. The constructor allocates the port buffers, loads
// the settings and builds every run-time control (128 port panels, the LUN grid, the 16
// sort-result boxes) beside the named controls of the settings pages; the start-up pass runs
// after the first show; the destructor saves what was loaded.
#include "app/daily_log.h"
#include "app/port_panel_layout.h"
#include "settings/counter_marks.h"
#include "settings/pages/name_index.h"
#include "settings/pages/settings_handlers.h"

#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class QGroupBox;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QFrame;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QTimer;
class WorkerRegistry;
class SortResultDispatcher;
struct SortStatusRecord;
namespace app {
struct AutoStartWait;
class SortStatusRun;
class SortStatusWindowLock;
} // namespace app
class WatchdogSink;
class QLineEdit;
class QAction;
class QPoint;
class PortPanelWidget;
struct ModeChange;
struct PanelModel;
struct PanelInputs;
struct PanelPlace;
struct WorkedPort;
namespace platform {
struct DeviceChangeEvent;
}
namespace sim {
class SimFixture;
}
namespace mprun {
class CopyImageControl;
struct CopyImageRunEnd;
} // namespace mprun
namespace app {
class DiscoveryRunner;
class MainFormRun;
struct LotPort;
} // namespace app

// The start failed or was refused: the window shows once and the program ends with this code.
constexpr int kStartRefusedExitCode = 2;

class TMainForm;
struct BeforeExecuteInput;

// The pre-run check's inputs as the settings records and the last file check hold them.
BeforeExecuteInput BeforeExecuteFromSettings();

// The settings handlers' view of the window: the chain steps and flags the window owns.
class MainFormChain : public settings::pages::SettingsChain {
public:
    explicit MainFormChain(TMainForm& form) : form_(form) {}
    bool UpdateUI2Struct() override;
    void UpdateStruct2UI() override;
    void ReadParaIni() override;
    void BinFileChkClick() override;
    int CheckBeforeExecute(int show) override;
    int CheckOPALBin() override;
    void UpdateDrawPanel() override;
    void ShowCurrentThresholdDialog() override;
    bool InitDome() const override;
    bool RunInProgress() const override;
    bool GodMode() const override;
    bool SettingsUnlocked() const override;

private:
    TMainForm& form_;
};

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Runs the construction steps. Throws std::runtime_error ("Cannot create log directory.")
    // when the log folder cannot be made; other failures ask the application to terminate.
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // Lifecycle.
    void FormCreate();
    // The start-up pass: file checks, settings-page refresh, timer 129. Runs after the first
    // show and after the settings reloads; not after a failed or refused start.
    void FormShow();
    void StartUpPass() { FormShow(); }
    void FormDestroy();
    void ShowCaptionString();
    void ShowBackgroundTextColor();
    void ShowYieldCount();
    // DRVSSD.log of the log folder; empty while the one the start found is not used (a link, a
    // FIFO, a device, over 4 MiB, damaged counters): the counters then start at 0 / 0 and it is
    // never written over, until Reset writes a damaged one whole.
    std::filesystem::path YieldFile() const;
    // Why DRVSSD.log is not used ("is not a regular file", ...); empty while it is.
    const std::string& YieldFileRefusal() const { return yieldFileRefusal_; }
    // The run's end found DRVSSD.log no file to use (told, with why): from now on it is left as
    // it is.
    void LeaveYieldFile(std::string why) { yieldFileRefusal_ = std::move(why); }

    // Settings. Every read of settings goes through ReadINI: the station's counter marks are
    // read first (a marks file that cannot be used refuses the read before any setting
    // changes), and a counter the settings would bring in below its mark is raised to it.
    bool ReadINI(const std::filesystem::path& mpToolIni);
    // START takes the counters of the settings page (read into the records) as a read of
    // settings takes a file's: a short one gets its zeros in front, and one below the station's
    // mark is raised to it, logged and told once. Counters at the values a STOP before a run's
    // first worker gave back (givenBack, by range) were never handed out: they stay. True when a
    // counter changed.
    bool TakeStartCounters(const settings::CounterMarks& givenBack);
    // The page's SerialNum longer than its mask's places loses its extra leading zeros, as a read
    // of settings takes a file's, before START's mask check judges it: a counter left long by a
    // lot at a longer SNLength keeps its number. A mask the check refuses changes nothing.
    void TakePageCounters();
    bool SaveMPTINI(); // false after its "Error" message; the file stays as it was
    // The pages into the records; false after a conversion error's message (the caller's
    // next steps, a save or a run start, do not run).
    bool UpdateUI2Struct();
    void UpdateStruct2UI();
    void UpdateFWStruct2FWUI();
    // fromVendorCombo: the vendor combo's own change (item 0, then the part is applied);
    // pendingIndex >= 0: the flash detection's pending part index instead of item 0.
    void UpdateFlashList(bool fromVendorCombo = false, int pendingIndex = -1);
    void SaveINIClick();
    // "Die Remap": the NAND index form, modal.
    void RDTPatternBnClick();
    // Connects the "Die Remap" button (RDTPatternBn) to its handler once it exists.
    void ConnectPatternButton();
    void LoadINIClick();
    void LoadIniButtonClick();
    // Writes the engine's text to MPTOOL.ini and reloads every setting from it; false (the
    // settings in force left as they were) when the file could not be written or read.
    bool K1K2K3_LoadINI();
    void LoadPara_BtnClick();
    // fromButton: the operator's click of LockSpeedButton; else a loader applies the state.
    void LockButtonClick(bool fromButton = false);
    void SerialNum_StringEditChange();
    void SNLengthSpinEditChange();
    void En_EndSN_CBClick();
    void SN_BarCode_CBClick();
    void WWN_BarCode_CBClick();
    void SNBarcodeRadioButtonClick();
    void WWNBarcodeRadioButtonClick();
    void ClearSNWWNSpeedButtonClick();
    // Runs a window handler by name (the settings transfers' programmatic-write rules).
    void RunSettingsHandler(std::string_view handler);
    void FlashInfoChange();
    void FunCheckListBoxClickCheck();
    void SubPageControl();
    void ShowDieMapUI();
    void ShowLunMapUI();
    void SetDieReMapPara();
    void CalcIDEMAtoRatioButtonClick();
    void RestoreDefaultRatioButtonClick();
    void EnCHCEMAP_CB();
    // Every settings handler of the pages (capacity, maps, test items, options, flash choice).
    settings::pages::SettingsHandlers& Handlers() { return *handlers_; }
    // Ports.
    void RegisterUsbDeviceNotification();
    void UpdateDrawPanel();
    void PaserCmdLine();
    // The switches of a command line given as its words, the program path first.
    void PaserCmdLine(const QStringList& args);
    // MP-run file checks.
    void CheckGDPBin();
    int CheckCmdOpBin();
    int CheckLDPCBin();
    int CheckOPALBin();
    void CheckDummyBin();
    void CheckRsaPubKeyBin();
    void CheckROWCBin();
    void CheckCERTBin();
    void BinFileChkClick();
    // The copy-image batch's command runner (mprun::CopyImageCalls::run): the program with
    // its argument list, no shell, in a process group of its own; its exit code, -1 when it
    // cannot start or crashed, or when the control cut the batch (the group is ended then),
    // and whether it left processes running that the runner ended or could not end.
    static mprun::CopyImageRunEnd RunCopyImageCommand(const std::string& program, const std::vector<std::string>& args,
                                                      const mprun::CopyImageControl& control);
    // The copy-image batch's check of a passed port (mprun::CopyImageCalls::holdsPassedDrive),
    // on the batch's thread: the serial of the drive in the socket read there, the rest asked
    // of the window's thread, where worked() gives what the run knows of its drives.
    // False once the control cuts the batch.
    bool HoldsPassedDrive(int port, const mprun::CopyImageControl& control,
                          const std::function<const std::vector<WorkedPort>&()>& worked);
    // The file and ratio check: fills CheckErrorList and shows or hides the warning button
    // from it. show: stop at the first failure with its message (START). 1 when none failed.
    int CheckBeforeExecute(bool show);
    // START and the run's timers (the MP run, main_form_run.cpp).
    void ExecuteButtonClick();
    // The port workers' registry and watchdogs that Stop and the expiry act on.
    WorkerRegistry& RunWorkerRegistry();
    WatchdogSink* RunWatchdog();
    void ElapsedTimerTimer();
    void SortStatusTimerTimer();
    // SORT Status: one status check; SortStatusTimer runs on while a port is still sorting.
    void SORTStatusClick();
    // The Sort Result panel: Scan Sort Result, a box's Detail info (its tag is the port) and a
    // port's Sorting button (likewise).
    void Get_EasySR_BtnClick();
    void Main_SR_Btn_01Click(QObject* sender);
    void StyletSortResultBtnClick(QObject* sender);
    // Save All Disk Result: the result folder of every connected drive in RDT or GDP mode.
    void Get_SaveAllSR_BtnClick();
    // Paints the boxes of a scan from the ports' stored verdicts.
    void FillSortResultBoxes();
    // The UI phase of a SORT status check: the ports' records, the poll, sort_result.ini; the
    // check's window lock and its hold of the ports end here.
    void ApplySortStatusRecords(const std::vector<SortStatusRecord>& records);
    // Runs on the check's worker after it has handed its records over (a test's probe).
    void SetSortStatusWorkerEnd(std::function<void()> afterPost);

    // Timer 129: the first port discovery after the start-up pass (on a worker thread).
    void OnTimer129();

    // Start state.
    bool StartFailed() const { return startExitCode_ != 0; }
    int StartExitCode() const { return startExitCode_; }
    // The program's exit code once the message loop ends (AutoExecuteQuit: 0, 3 or 4).
    int RunExitCode() const { return runExitCode_; }
    bool RunCompleted() const { return runCompleted_; }
    bool DiscoveryDone() const { return discoveryDone_; }

    // A named control of the window; a name that is not there is logged and remembered.
    template <class T> T* Control(const char* name) const {
        T* w = controls_.Find<T>(QString::fromUtf8(name));
        if (w == nullptr)
            NoteMissing(name);
        return w;
    }
    QStringList MissingControlNames() const { return missing_; }

    // Members of the window (names as the settings and the other windows use them).
    std::string sMPToolIni;
    std::string sLogPath;
    std::string sFlashIni;
    std::string sBackGroundText;
    std::string sBackGroundTextColor;
    std::string sBackGroundColor;
    std::string sCustomTitle;
    std::string sDailyLogPattern;
    std::string sDailyLogName;
    int nDailyLogMaxSize = app::kDailyLogMaxSize;
    int nDailyLogIndex = 0;
    int bRunInProgress = 0;
    char szRunStartTime[260] = {};
    int nRunStartDay = 0;
    int nRunStartHour = 0;
    int nRunStartMinute = 0;
    int nRunStartSecond = 0;
    std::atomic<bool> hRunEvent{false}; // the run event: set when a run ends, nothing waits on it
    QStringList CheckErrorList;
    QStringList binFileWarnings_; // the firmware-file check's warnings, kept for the list

    std::array<std::array<QGroupBox*, app::kLunBanks>, app::kLunChannels> LunGB{};
    std::array<std::array<std::array<QCheckBox*, app::kLunsPerBank>, app::kLunBanks>, app::kLunChannels> LunCB{};
    std::array<std::array<QCheckBox*, 8>, 4> DieRemapCB{};
    std::array<QGroupBox*, 4> DieRemapGB{};
    std::array<QLineEdit*, 16> DeviceSNEdit{};
    std::array<QLineEdit*, 16> DeviceWWNEdit{};
    std::array<QGroupBox*, 16> SortResultTemplateGB{};
    std::array<QGroupBox*, 16> DeviceInfoGP{};
    std::array<QPlainTextEdit*, 16> DeviceInfoMemo{};
    std::array<QPushButton*, 16> DeviceInfoBtn{};
    // Sort-result boxes.
    std::array<QGroupBox*, 16> Main_SR_GB{};
    std::array<QFrame*, 16> Main_SR_Shape{};
    std::array<QLabel*, 16> Main_SR_Lab{};
    std::array<QPushButton*, 16> Main_SR_Btn{};
    std::array<QLabel*, 16> Main_SR_PF{};
    std::array<QLabel*, 16> Main_SR_TTB{};
    std::array<QLabel*, 16> Main_SR_tPgoF{};
    std::array<QLabel*, 16> Main_SR_LLF{};
    std::array<QPlainTextEdit*, 16> Main_SR_Memo{};

    QTimer* Timer129() const { return timer129_; }

    // The worker's reports, each run on the UI thread by a queued call.
    void OnDiscoveryDone(int connected, bool walkClean);
    void OnPortLine(const QString& line);
    // After every run's end: the exit code the program ends with, the lines of what keeps the
    // lot from being whole or recorded, and the result line.
    void OnRunDone(bool allPassed, const std::vector<std::string>& lotProblems);

    // Port discovery, device change, watchdog, Stop, remote control and the panels
    // (main_form_ports.cpp).
    void EnumUSBDevice();
    void RefreshButtonClick();
    // operatorClick: the Refresh button itself, refused (and told) while an action holds a
    // drive; the actions' own rediscovery waits for the drives instead.
    void RefreshButtonClick(bool operatorClick);
    void WMDeviceChange(const platform::DeviceChangeEvent& event);
    // After a run's end: one discovery pass when the operator's device changes came during the
    // run, so the panels show what is plugged. It arms the automatic start only for a changed lot.
    void DiscoverAfterRun();
    // START refused the port's drive for the operator's value: a discovery pass follows the run
    // (its prompts ask a port whose record is empty).
    void AskAgainAfterRun(int port);
    // The pass after the run is asked for; at once when the run has let the drives go.
    void AskPassAfterRun();
    // The run's restore step: device events made up to now were made during the run.
    void MarkRunEnd();
    // The run's end: the ports whose drives it worked on are the lot the automatic start does not
    // run again (when it worked on none, the ports it started).
    void NoteLotRan(const std::vector<WorkedPort>& worked);
    // START's lot, before its first worker: kept in the station file, marked as not ended. A save
    // that fails sets the older file aside and is told; false when neither could be done (told:
    // the run does not start).
    bool KeepStartedLot(const std::vector<WorkedPort>& planned);
    // Whether a pass that counts EnAutoTest drives may arm the automatic start: every port of the
    // last lot was changed and no other socket holds one of its drives, or no lot is known and
    // START or Refresh was pressed since the program started. Each port that keeps it waiting is
    // told, with why, on the console, in the trace and in the window (ShowAutoStartWait), and so
    // is a start that waits for START.
    bool LotChangedSinceRun();
    // What keeps the automatic start waiting, as the pass that told it on the console found it:
    // the station's line in a status-bar panel of its own ("StatusBar1Panel4", right of the four
    // the settings fill), each waiting port's line as its panel's hint; hidden while a run is in
    // progress. Cleared when the wait ends (main_form_auto_start_wait.cpp).
    void ShowAutoStartWait(const app::AutoStartWait& wait);
    void ClearAutoStartWait();
    // What the armed automatic start waits for before it presses START (no drive yet, an action
    // that holds the station), as the station's line of the same panel; "" takes it away.
    void ShowTimerWait(const std::string& line);
    // Shown as kept, or hidden while a run holds the window.
    void RedrawAutoStartWait();
    // The program's start: the last lot kept in the station file is the lot, each port's end
    // taken as now (only a pull seen from now on changes a port; the first pass places its
    // sockets). Once per window.
    void RestoreLastLot();
    // Whether the port's socket still holds the drive that passed in the running run (serial: what
    // the drive there reports now, "" none; worked: what the run knows of its drives, whose ended
    // workers it holds). The device events read so far are placed first.
    bool PassedDriveStillIn(int port, const std::string& serial, const std::vector<WorkedPort>& worked);
    // Work on the port records: now, or once a running pass's device phase has handed them back.
    void WithPortRecords(std::function<void()> work);
    void WMTimer(int id);
    void StopButtonClick();
    // Every ticked, connected port's worker stopped through its watchdog.
    void StopPortWorkers();
    void ResetYieldButtonClick();
    void AutoTestTimerTimer();
    // The fixture's arrival and removal events reach WMDeviceChange (simulated drives).
    void AttachDeviceEvents(sim::SimFixture* fixture);
    // One remote-control message (dwData and record); the answer byte.
    uint8_t OnScriptProfile(std::span<const uint8_t> message);
    bool PassInProgress() const;
    int DiscoveryPasses() const;
    // True while the panel's device queries of the port run.
    bool ProbeRunning(int port) const;
    // Ends the panel's device queries that run (by their ports' stop flags) and joins them.
    void JoinPortProbes();
    struct PortsState;
    struct PortsStateDeleter {
        void operator()(PortsState* state) const;
    };

    // The panel arrangement (main_form_layout.cpp): mode buttons, layout and Seq. slots.
    void PortMappingButtonClick();
    void PowerMappingButtonClick();
    void PinSpeedButtonClick();
    void AlignmentSpeedButtonClick();
    void ResetLayoutClick();
    void SaveSeq_BtnClick();
    void ResetSeq_BtnClick();
    void StyleScrollBoxCanResize();
    void FormResize();
    // The mode buttons show the settings' flags.
    void ShowModeButtons();

    // Menus, per-port buttons and dialog openers (main_form_menus.cpp).
    void OpenZQMPTOOLiniClick();
    void OpenFlashiniClick();
    void LoadFlashiniClick();
    void OpenLogFolderClick();
    void ClearLogFilesClick();
    void MainMenuExitClick();
    void OptionsClick();
    void INISettingClick();
    void AboutClick();
    // The engineering mode (main_form_engineering.cpp): sets g_bGodMode and shows, or hides
    // again, the Tools separator N4, Jump to Loader, Load GDP and the buttons T 1 to T 4.
    void SetEngineeringMode(bool on);
    // Engineering actions that load firmware into controller memory.
    void JumptoLoaderClick();
    void LoadGDPClick();
    void Test1SpeedButtonClick();
    void Test3SpeedButtonClick();
    void Test4SpeedButtonClick();
    void LoadTESTbinClick();
    // Engineering actions on SPI flash, code blocks and the parameter block.
    void EraseAllCB1Click();
    void EraseCB_BtnClick();
    void DumpDPDClick();
    void Test2SpeedButtonClick();
    void ProgramSPIClick();
    void EraseSPI1Click();
    // Drive maintenance (main_form_maintenance.cpp): the erase of all user data (the hidden
    // "EraseAllData" button), Del Partition, "Assign Pattern", and a write/compare surface
    // test over percent of the drive on its gauge (nothing calls it yet).
    void EraseAllData_BtnClick();
    void DelPartitionClick();
    void RDTDramTestBnClick();
    bool RWTestPercentageWithProgress(uint8_t port, std::span<uint8_t> buffer, uint16_t cycles, bool skipVerify,
                                      uint16_t percent);
    void DumpRDTResult();
    // Tools > Nand Sweep (main_form_sweep.cpp).
    void NandSweepClick();
    // K 1 - K 3: restart from the settings, or from a drive's stored settings and image
    // (main_form_restart.cpp).
    void K1_BtnClick();
    void K2_BtnClick();
    void K3_BtnClick();
    // For tests: called at each step of K 2 / K 3 that leaves files behind ("backup",
    // "settings", "image") and right before its START ("start"), where a kill would find them.
    static void SetRestartStepHook(std::function<void(std::string_view step)> hook);
    void StyleBitBtnClick(int port);
    void StyleCFTBtnClick(int port);
    void ExclamationMarkSpeedButtonClick();
    void FlashTypeComboBoxContextPopup(const QPoint& at);
    void GotoClick();
    void SNInputComboBoxChange();
    void UIDInputComboBoxChange();
    // Help > Dump Logs (main_form_dump.cpp).
    void DumpLogsClick();
    // Flash detection (main_form_auto_detect.cpp).
    void FlashAutoDetectButtonClick();
    void AutoGetFlashClick();

signals:
    // A line for the operator's console (discovery, the run's captions and results).
    void consoleLine(const QString& line);

private:
    void BuildFrame();
    // The first split once the splitter has its height: the port area takes the larger share.
    void FirstSplit();
    void BuildMenus();
    void ConnectSettingsPages();
    void BuildLunGrid();
    void BuildPortPanels();
    void BuildSortResultBoxes();
    void RestoreLayout();
    void FillReferenceTables();
    void FillChoiceLists();
    void ApplyFeatureRules();
    void RequestTerminate(int exitCode);
    void NoteMissing(const char* name) const;
    void WriteStyleOnClose();
    void EndWorkers();
    void closeEvent(QCloseEvent* event) override;
    // The station's counter marks for a read of settings; nothing after the "Error" message
    // naming the file when it is present but cannot be used.
    std::optional<settings::CounterMarks> CounterMarksForRead() const;
    // The counters a read of file left below their marks raised, logged, and told in one message.
    void RaiseCountersToMarks(const settings::CounterMarks& marks, const std::filesystem::path& file);
    // A counter-mark message: a box the operator closes; with AutoExecuteQuit one that does not
    // wait (the automatic START goes on). Told once the window is up when the start read it.
    void TellCounterMarks(const QString& text);

    QScrollArea* styleScrollBox_ = nullptr;
    QSplitter* split_ = nullptr; // the port area over the settings pages
    bool splitPlaced_ = false;   // the first split was given; the operator's own stays
    QWidget* portContainer_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QTimer* timer129_ = nullptr;
    int startExitCode_ = 0;
    int runExitCode_ = 0;
    bool runCompleted_ = false;
    bool discoveryDone_ = false;
    bool scriptApplying_ = false; // a remote-control record is being applied
    bool portBuffersHeld_ = false;
    bool settingsLoaded_ = false;
    std::string yieldFileRefusal_; // why DRVSSD.log is not used (YieldFile); empty: it is
    bool destroyed_ = false;
    bool constructed_ = false; // the constructor has ended
    bool sgChecked_ = false;
    std::filesystem::path paraIni_; // the parameter INI in force after the last load
    QString saveIniFolder_;         // the save dialog's remembered folder
    QString loadIniFolder_;         // the load dialog's remembered folder
    QString paraIniFolder_;         // the parameter INI dialog's remembered folder
    QString flashIniFolder_;        // Load Flash.ini's remembered folder
    bool workersEnded_ = true;
    mutable QStringList missing_;
    settings::pages::NameIndex controls_{this}; // what Control finds, indexed by one walk
    std::unique_ptr<app::DiscoveryRunner> runner_;
    friend class MainFormChain;
    MainFormChain chain_{*this};
    settings::pages::SettingsHandlers* handlers_ = nullptr; // a child of the window
    std::unique_ptr<PortsState, PortsStateDeleter> ports_;
    // START's run, made at the first START; it goes before the ports' registry it uses.
    std::shared_ptr<app::MainFormRun> run_;
    // The running Sort Result scan (its workers use the run's host and registry); after run_,
    // so it goes first.
    std::shared_ptr<SortResultDispatcher> sortScan_;
    // The SORT status check's worker and state; goes first at close (it joins its worker).
    std::shared_ptr<app::SortStatusRun> sortStatus_;
    // What a settings reload replaces (path, shown name and CRC, records, the engine's text,
    // the display keys), put back whole when the reload is refused.
    struct LoadedSettings;
    std::shared_ptr<const LoadedSettings> KeepLoadedSettings() const;
    void RestoreLoadedSettings(const LoadedSettings& kept);
    PortsState& Ports();
    void OnSettleTimer();
    // A device change placed by when it happened against the mode changes the program asked of
    // the port's drive (platform/mode_change_windows): a removal outside them, or one whose drive
    // came back too late, is the operator's (OperatorRemoval).
    // Returns false for a change that is the program's own, or still may be (its drive's
    // return, a removal whose return is still to come).
    bool PlaceDeviceChange(const platform::DeviceChangeEvent& event, bool duringRun);
    // A device change against the port records as they stand: placed, and settled into a pass.
    void TakeDeviceChange(const platform::DeviceChangeEvent& event);
    // One discovery pass; it arms the automatic start when a pass that may was asked since the
    // last one started (EnumUSBDevice asks one).
    void DiscoveryPass();
    // The operator took the port's drive out: remembered for the port (port_removals); a run
    // worker of the port ends at once, failed with the time-out row.
    // why: the run's line for a worker it ends.
    void OperatorRemoval(int port, const std::string& device, const std::string& why = "the drive was removed");
    // The host's device events waiting in the kernel's monitor, read and placed now.
    void ReadHostDeviceEvents();
    // The lot a run had, saved whole in the station file for the next start, marked as ended; a
    // save that fails is told.
    void KeepLastLot(const std::vector<app::LotPort>& lot);
    // A save of the last lot that failed, told on the console, in the trace and in the window.
    void TellLotKeeping(const std::string& text);
    // The event in the lot's record (LotChanges): a removal outside every mode change of the
    // port's drive (port: the record it maps to, -1 none) is the operator's pull.
    void NoteLotChange(const platform::DeviceChangeEvent& event, int port);
    // The operator changed the port's drive: its line of the automatic start's wait goes.
    void DropAutoStartWaitPort(int port);
    // The wait's panel (made on first use) and its text cut to its width.
    QLabel* AutoStartWaitPanel();
    void ElideAutoStartWaitPanel();
    // A pass found ports empty: removals still pending on them are settled as the operator's.
    void SettleRemovalsOfEmptyPorts();
    // The removals pending inside mode changes that the waits' ends have settled since: those now
    // the operator's are taken as OperatorRemoval takes them.
    void SettleModeChangeRemovals();
    void ConnectCommands();
    // handler runs on every event of this type that target gets.
    void WatchEvent(QObject* target, QEvent::Type type, std::function<void()> handler);
    void ConnectEngineering();
    void ConnectMaintenance();
    void ConnectSweepAndRestart();
    void ConnectSortResultPanel();
    void ConnectLayoutControls();
    void ConnectPanelDrag();
    void ConnectMenuCommands();
    void ConnectAutoDetect();
    void ApplyModeChange(const ModeChange& change);
    std::vector<PanelPlace> PanelPlaces() const;
    void SetPlacementInputs(PanelInputs& in, const std::vector<PanelPlace>& places) const;
    void ApplyPanelPlacement(const PanelModel& model);
    void ApplyDetectedFlash();
    void FinishAutoDetect();
    void ApplyPassEnd(int connected, bool walkClean);
    // One SORT status check; a refusal by the owner table is told to the operator (the menu
    // command) or only logged (the poll's ticks).
    void RunSortStatusCheck(bool tellRefusal);
    void StartProbes();
};

// The program-wide pointer to the main window (null before it exists and after it is gone).
extern TMainForm* MainForm;
