// TMainForm: OnDestroy and the destructor: end the workers, keep the layout, save what
// was loaded, free the port buffers.
#include "app/discovery_runner.h"
#include "app/main_form.h"
#include "app/main_globals.h"
#include "app/port_discovery.h"
#include "app/port_panel_widget.h"
#include "app/style_file.h"
#include "mprun/yield_file.h"
#include "platform/mode_change_windows.h"
#include "platform/paths.h"
#include "records/records.h"
#include "settings/mptool_ini.h"
#include "settings/pages/prompts.h"
#include "settings/settings_save.h"
#include "zavuv/log.h"
#include "zavuv/port_buffers.h"
#include "zavuv/transport.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstring>

namespace {

namespace pages = settings::pages;

void CannotWrite(QWidget* owner, const std::filesystem::path& file) {
    pages::MessageBox(owner, "Error", QString::asprintf("The \"%s\" file cannot be written!\n", file.string().c_str()),
                      pages::PromptIcon::Error);
}

} // namespace

void TMainForm::closeEvent(QCloseEvent* event) {
    event->accept();
}

// Workers end by their stop flags; the join waits no longer than a device command may take.
void TMainForm::EndWorkers() {
    // An MP run still going ends first: its port queries and workers are stopped by their
    // flags and joined while the panels and port buffers they use still exist.
    run_.reset();
    // A settings save still being written is written whole before the program goes on to end.
    settings::WaitForBackgroundSaves();
    workersEnded_ = runner_->Stop(std::chrono::seconds(kDefaultScsiCmdTimeoutSec));
    if (!workersEnded_)
        LogPrint("######### - FormDestroy: a port worker still runs\n");
}

void TMainForm::WriteStyleOnClose() {
    std::vector<app::NamedRect> panels;
    for (const QFrame* p : portContainer_->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!p->objectName().contains("PortPanel"))
            continue;
        panels.push_back({p->objectName().toStdString(), app::RectOf(p)});
    }
    std::sort(panels.begin(), panels.end(), [](const app::NamedRect& a, const app::NamedRect& b) {
        return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
    });
    const std::filesystem::path file = platform::ProgramDir() / "Style.cs";
    if (!app::WriteStyleFile(file, panels, {x(), y(), width(), height()}))
        CannotWrite(this, file);
}

void TMainForm::FormDestroy() {
    if (destroyed_)
        return;
    destroyed_ = true;
    EndWorkers();
    WriteStyleOnClose();
    // The run-time controls go now, children before their panel; the tables become empty.
    for (PortPanelWidget* panel : PortPanel)
        delete panel;
    ClearPortControlTables();
    for (std::size_t k = 0; k < Main_SR_GB.size(); ++k) {
        delete Main_SR_GB[k]; // its eight children with it
        Main_SR_GB[k] = nullptr;
        Main_SR_Shape[k] = nullptr;
        Main_SR_Lab[k] = nullptr;
        Main_SR_Btn[k] = nullptr;
        Main_SR_PF[k] = nullptr;
        Main_SR_TTB[k] = nullptr;
        Main_SR_tPgoF[k] = nullptr;
        Main_SR_LLF[k] = nullptr;
        Main_SR_Memo[k] = nullptr;
    }
    CheckErrorList.clear();
}

TMainForm::~TMainForm() {
    // A run going on has saved the counters it hands out; its edits still show the old ones.
    const bool runGoing = bRunInProgress != 0;
    platform::SetModeChangeSettleListener(nullptr); // the waits' ends are no longer this window's
    sortStatus_.reset();                            // joins a SORT status check still reading
    FormDestroy();
    // A failed or refused start saves nothing: the records do not hold what the files hold.
    if (settingsLoaded_ && !StartFailed()) {
        char serialNum[sizeof AP_INIState.SerialNum], uid[sizeof AP_INIState.UID];
        std::memcpy(serialNum, AP_INIState.SerialNum, sizeof serialNum);
        std::memcpy(uid, AP_INIState.UID, sizeof uid);
        if (UpdateUI2Struct()) {
            if (runGoing) {
                std::memcpy(AP_INIState.SerialNum, serialNum, sizeof serialNum);
                std::memcpy(AP_INIState.UID, uid, sizeof uid);
            }
            SaveMPTINI();
        }
        // A yield file that was not used at start is left as it is.
        const std::filesystem::path yield = YieldFile();
        if (!yield.empty() && !mprun::WriteYieldFile(yield, {AP_INIState.totalCount, AP_INIState.passCount}))
            CannotWrite(this, yield);
    }
    for (auto& row : LunCB)
        for (auto& bank : row)
            for (QCheckBox*& cb : bank) {
                delete cb;
                cb = nullptr;
            }
    for (auto& row : LunGB)
        for (QGroupBox*& gb : row) {
            delete gb;
            gb = nullptr;
        }
    LogPrint("~TMainForm [E]\n");
    // A worker that is still running keeps its buffers.
    if (portBuffersHeld_ && workersEnded_)
        FreePortBuffers();
    hRunEvent = false;
    if (MainForm == this)
        MainForm = nullptr;
}
