// The Sort Result panel: the scan of every connected drive, the boxes it fills, a box's
// Detail info and the per-port Sorting button.
#include "app/main_form_run.h" // before any Qt header: the run records use the word slots
#include "mprun/sort_result_worker.h"

#include "app/dialog_openers.h"
#include "app/main_form.h"
#include "app/main_globals.h"
#include "app/port_discovery.h"
#include "app/port_panel_widget.h"
#include "app/station_claim.h"
#include "dialogs/pattern_form.h"
#include "platform/paths.h"
#include "records/records.h"
#include "records/switches.h"
#include "results/save_all_sort_result.h"
#include "results/scan_panel_fill.h"
#include "settings/notifier.h"
#include "settings/page_binding_table.h"
#include "settings/page_telling_rows.h"
#include "settings/pages/page_bindings.h"
#include "settings/pages/prompts.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/usb_topology_record.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>
#include <cstring>
#include <mutex>

namespace pages = settings::pages;

namespace {

// The result window's title prefix.
const QString kTitlePrefix = QStringLiteral("A.0.09.019a_V2");

int TagOf(const QObject* sender) {
    return sender != nullptr ? sender->property("tag").toInt() : -1;
}

const char* ColourName(ScanBoxColour c) {
    switch (c) {
    case ScanBoxColour::Green:
        return "lime";
    case ScanBoxColour::Red:
        return "red";
    case ScanBoxColour::Yellow:
        return "yellow";
    case ScanBoxColour::Silver:
        break;
    }
    return "silver";
}

// A flag row of the settings pages into its record field.
void FlagToRecord(pages::QtPageControls& c, const char* name) {
    if (const settings::PageBinding* row = settings::FindPageBinding(name))
        settings::StorePageField(row->ref, c.Checked(name) ? 1 : 0);
}

} // namespace

void TMainForm::ConnectSortResultPanel() {
    if (auto* b = findChild<QAbstractButton*>(QStringLiteral("Get_EasySR_Btn")))
        connect(b, &QAbstractButton::clicked, this, &TMainForm::Get_EasySR_BtnClick, Qt::UniqueConnection);
    if (auto* b = findChild<QAbstractButton*>(QStringLiteral("Get_SaveAllSR_Btn")))
        connect(b, &QAbstractButton::clicked, this, &TMainForm::Get_SaveAllSR_BtnClick, Qt::UniqueConnection);
    for (QPushButton* b : Main_SR_Btn)
        if (b != nullptr)
            connect(b, &QAbstractButton::clicked, this, [this, b] { Main_SR_Btn_01Click(b); });
    for (int p = 0; p < app::kPortCount; ++p) {
        QPushButton* b = StyletSortResultBtn[static_cast<std::size_t>(p)];
        if (b == nullptr)
            continue;
        b->setProperty("tag", p);
        connect(b, &QAbstractButton::clicked, this, [this, b] { StyletSortResultBtnClick(b); });
    }
}

void TMainForm::Get_EasySR_BtnClick() {
    if (sortScan_ != nullptr) {
        LogPrint("Scan Sort Result: a scan is running\n");
        return;
    }
    // The scan stores its settings and clears every port's result-block table: the station
    // is held until its boxes are filled (the workers' own commands hold their ports' locks).
    std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, platform::Action::ScanSortResult);
    if (!claim)
        return;
    auto hold = std::make_shared<platform::OwnerClaim>(std::move(*claim));
    auto* button = Control<QWidget>("Get_EasySR_Btn");
    auto* gauge = Control<QProgressBar>("Get_easySR_CGauge");
    if (button != nullptr)
        button->setEnabled(false);
    CheckGDPBin();
    pages::QtPageControls c(this, [](std::string_view) {});
    std::string error;
    settings::TellingToRecord(settings::TellingRow::ResultFilter, c, error);
    for (QGroupBox* gb : Main_SR_GB)
        if (gb != nullptr) {
            gb->setProperty("tag", 255);
            gb->setVisible(false);
        }
    QCoreApplication::processEvents();
    if (gauge != nullptr)
        gauge->setValue(0);
    FlagToRecord(c, "Advance_TH_CB");
    if (!settings::TellingToRecord(settings::TellingRow::AdvancedThresholds, c, error)) {
        // A threshold that is no number stops the scan before any result is cleared.
        settings::NotifyError(error);
        if (button != nullptr)
            button->setEnabled(true);
        return;
    }
    FlagToRecord(c, "CheckFlashID_CB");
    std::memset(AP_RDT_Param.wRsltBlk, 0, sizeof AP_RDT_Param.wRsltBlk);
    if (!run_)
        run_ = std::make_shared<app::MainFormRun>(*this);
    std::array<bool, 128> connected{};
    for (int p = 0; p < kPortDevInfoCount && p < 128; ++p)
        connected[static_cast<std::size_t>(p)] = gPortDevInfo[p].nPortChipConnect != 0;
    auto scan = std::make_shared<SortResultDispatcher>(*run_, RunWorkerRegistry(), RunWatchdog(), run_.get());
    sortScan_ = scan;
    QPointer<TMainForm> self(this);
    const auto done = [self, hold] {
        hold->Release();
        if (!self)
            return;
        self->FillSortResultBoxes();
        // The dispatcher goes once its done call has returned.
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self)
                    self->sortScan_.reset();
            },
            Qt::QueuedConnection);
    };
    const auto message = [this](const std::string& text) {
        pages::MessageBox(this, "", QString::fromStdString(text), pages::PromptIcon::None);
    };
    if (!scan->Start(connected, AP_INIState.ConnectDevNum, message, done)) {
        // No worker started: the boxes show what the ports' entries still hold.
        sortScan_.reset();
        hold->Release();
        FillSortResultBoxes();
    }
}

void TMainForm::FillSortResultBoxes() {
    std::array<bool, 128> connected{};
    for (int p = 0; p < kPortDevInfoCount && p < 128; ++p) {
        connected[static_cast<std::size_t>(p)] = gPortDevInfo[p].nPortChipConnect != 0;
        if (connected[static_cast<std::size_t>(p)])
            gPortDevInfo[p].nExecuteStatus = 0;
    }
    const std::vector<ScanBox> boxes = FillScanPanel(AP_RDT_Param.bSortResult, connected, g_TotalPortCount);
    bool saveAll = false;
    for (std::size_t k = 0; k < boxes.size() && k < Main_SR_GB.size(); ++k) {
        const ScanBox& b = boxes[k];
        QGroupBox* gb = Main_SR_GB[k];
        if (gb == nullptr)
            continue;
        QPlainTextEdit* memo = Main_SR_Memo[k];
        memo->clear();
        gb->setVisible(true);
        gb->setTitle(QString::fromStdString(b.caption));
        const QString colour = QString::fromLatin1(ColourName(b.colour));
        Main_SR_Shape[k]->setStyleSheet(QStringLiteral("background-color: %1").arg(colour));
        QString memoStyle = QStringLiteral("background-color: %1;").arg(colour);
        if (b.memoText == ScanMemoText::Window)
            memoStyle += QStringLiteral(" color: palette(base);");
        else if (b.memoText == ScanMemoText::WindowText)
            memoStyle += QStringLiteral(" color: palette(text);");
        memo->setStyleSheet(memoStyle);
        for (QWidget* w :
             std::initializer_list<QWidget*>{gb, Main_SR_Shape[k], Main_SR_Lab[k], Main_SR_Btn[k], Main_SR_PF[k],
                                             Main_SR_TTB[k], Main_SR_tPgoF[k], Main_SR_LLF[k], memo})
            w->setProperty("tag", b.port);
        Main_SR_Btn[k]->setEnabled(b.detailEnabled);
        saveAll = saveAll || b.enablesSaveAll;
        for (const std::string& line : b.memo)
            memo->appendPlainText(QString::fromStdString(line));
        // Shown from the first line: the counts an operator grades by come first.
        memo->moveCursor(QTextCursor::Start);
        memo->verticalScrollBar()->setValue(0);
    }
    if (saveAll)
        if (auto* w = Control<QWidget>("Get_SaveAllSR_Btn"))
            w->setEnabled(true);
    UpdateDrawPanel();
    if (auto* gauge = Control<QProgressBar>("Get_easySR_CGauge"))
        gauge->setValue(100);
    if (auto* w = Control<QWidget>("Get_EasySR_Btn"))
        w->setEnabled(true);
}

void TMainForm::Main_SR_Btn_01Click(QObject* sender) {
    const int port = TagOf(sender);
    if (port < 0 || port >= app::kPortCount)
        return;
    // The retrieval rewrites the shared sorting thresholds: the station for the window's length.
    const std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, platform::Action::ResultRetrieval);
    if (!claim)
        return;
    g_nSelectedPort = port + 1;
    if (AP_RDT_Param.EnNandIndex != 0 && PatternForm != nullptr)
        PatternForm->exec();
    Dialogs().rdtDetail(this, port, kTitlePrefix);
}

void TMainForm::StyletSortResultBtnClick(QObject* sender) {
    const int port = TagOf(sender);
    if (port < 0 || port >= app::kPortCount)
        return;
    const auto p = static_cast<uint8_t>(port);
    if (AP_INIState.bEnRecovery != 0) {
        int gdp = 0;
        {
            // The mode query is the recovery's first command; the dialog's opener holds the
            // port again for the dialog (nothing runs in between on this thread).
            const int ports[] = {port};
            const std::optional<platform::OwnerClaim> claim =
                app::ClaimPortsOrTell(this, platform::Action::Recovery, ports);
            if (!claim)
                return;
            g_nSelectedPort = port + 1;
            const std::lock_guard<platform::PortDeviceMutex> lock(platform::PortDeviceLock(port));
            gdp = VP_IsGDPMode(p);
        }
        if (gdp != 0)
            Dialogs().recovery(this, port);
        else
            pages::MessageBox(this, "", QStringLiteral("Please auto detect the SSD."), pages::PromptIcon::None);
        return;
    }
    // The grading and the result window rewrite the port's result tables and the shared
    // sorting thresholds: the station until the window closes.
    const std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, platform::Action::ResultRetrieval);
    if (!claim)
        return;
    g_nSelectedPort = port + 1;
    SortVerdict verdict = SortVerdict::NoResult;
    OnePortGrade grade = OnePortGrade::NotReady;
    {
        const std::lock_guard<platform::PortDeviceMutex> lock(platform::PortDeviceLock(port));
        grade = GradeOnePort(p, verdict);
    }
    if (grade == OnePortGrade::Partition) {
        pages::MessageBox(
            this, "",
            QString::asprintf("Please remove the #%d SSD's disk partition (NTFS) before auto detect the SSD.",
                              port + 1),
            pages::PromptIcon::None);
        if (auto* b = Control<QWidget>("FlashAutoDetectButton"))
            b->setEnabled(true);
        return;
    }
    if (grade == OnePortGrade::NotReady)
        return;
    if (verdict == SortVerdict::NoResult) {
        pages::MessageBox(this, "", QStringLiteral("Get Sort Result fail or no result !"), pages::PromptIcon::None);
        return;
    }
    Dialogs().rdtDetail(this, port, kTitlePrefix);
}

// Runs on the UI thread to the end, one port after the other; the window waits for it.
void TMainForm::Get_SaveAllSR_BtnClick() {
    // Every drive's pages are read and the shared sorting thresholds rewritten: the station.
    const std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, platform::Action::SaveAll);
    if (!claim)
        return;
    auto* button = Control<QWidget>("Get_SaveAllSR_Btn");
    if (button != nullptr)
        button->setEnabled(false);
    const int ports = std::min({g_TotalPortCount, kPortDevInfoCount, static_cast<int>(kRdtPorts)});
    for (int p = 0; p < ports; ++p) {
        const auto port = static_cast<uint8_t>(p);
        if (gPortDevInfo[p].nPortChipConnect == 0)
            continue;
        const std::lock_guard<platform::PortDeviceMutex> device(platform::PortDeviceLock(p));
        // 2 (the identify failed) lets the port through.
        if (VP_IsRDTMode(port) == 0 && VP_IsGDPMode(port) == 0) {
            LogPrint("Port(%d) neither RDT nor GDP mode: not saved\n", p + 1);
            continue;
        }
        ResultBlockTable table{};
        for (int c = 0; c < kResultChannels; ++c)
            for (int b = 0; b < kResultDieSlots; ++b)
                table[c][b] = AP_RDT_Param.wRsltBlk[p][c][b];
        SaveAllRequest rq;
        rq.port = port;
        rq.blocks = &table;
        rq.programDir = platform::ProgramDir();
        rq.buttonForm = true;
        rq.allBBCodes = DumpPftFile != 0;
        // A drive that stopped answering or reset part way, dies whose verdict was not read: one
        // message for its port.
        const SaveAllOutcome saved = SaveAllSortResult(rq);
        if (!saved.message.empty())
            pages::MessageBox(this, "Error", QString::fromStdString(saved.message), pages::PromptIcon::Warning);
    }
    if (button != nullptr)
        button->setEnabled(true);
}
