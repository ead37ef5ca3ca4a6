// Drive maintenance commands of the main window: the erase of all user data, Del Partition,
// the "Assign Pattern" dialog and the surface test on a port's gauge.
#include "app/action_runner.h"
#include "app/dialog_openers.h"
#include "app/engineering_frame.h"
#include "app/main_form.h"
#include "app/port_panel_widget.h"
#include "app/station_claim.h"
#include "mprun/drive_maintenance.h"
#include "records/records.h"
#include "settings/pages/prompts.h"
#include "zavuv/log.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <algorithm>
#include <limits>

namespace pages = settings::pages;

// Each control is looked up by object name, and one that is not found leaves its command
// unconnected without any message.
void TMainForm::ConnectMaintenance() {
    if (auto* a = findChild<QAction*>(QStringLiteral("DelPartition")))
        connect(a, &QAction::triggered, this, &TMainForm::DelPartitionClick);
    if (auto* b = findChild<QAbstractButton*>(QStringLiteral("EraseAllData_Btn")))
        connect(b, &QAbstractButton::clicked, this, &TMainForm::EraseAllData_BtnClick);
    if (auto* b = findChild<QAbstractButton*>(QStringLiteral("RDTDramTestBn")))
        connect(b, &QAbstractButton::clicked, this, &TMainForm::RDTDramTestBnClick);
}

void TMainForm::EraseAllData_BtnClick() {
    LogPrint("EraseAllData Btn Click\n");
    // RunOnChosenPorts asks for the ports; going by its prompt, 0 means every port. It then calls
    // the lambda with the chosen port list.
    app::RunOnChosenPorts(
        this, platform::Action::EraseAllData, "Select device to test",
        "Please input port number to Erase All Data(0 to all):", [this](const std::vector<int>& ports) {
            // The erase waits one second per 200 MB of the drive: it runs on the port's worker
            // while the window keeps painting, and Cancel ends the wait.
            bool erased = false;
            // erased and notSent are captured by reference and shared by the step and the report
            // lambdas, so the report reads what the most recent step left.
            std::string notSent;
            const app::ActionOutcome out = app::RunPortActions(
                this, "Erase All Data", ports,
                [&](int port, const app::StepReport& step) {
                    step("erase all data");
                    // Cleared for each port, so one port's unsent text is never shown in the next
                    // port's message.
                    notSent.clear();
                    erased = mprun::EraseAllDataOnPort(port, &notSent);
                    return erased;
                },
                [&](int port) {
                    // Ports are counted from 0 here and shown from 1, so port 2 is shown as "Port
                    // 3".
                    QString text = erased ? QStringLiteral("Erase All Data Done")
                                          : QStringLiteral("Port %1: Erase All Data Fail").arg(port + 1);
                    if (!notSent.empty())
                        text += QStringLiteral(" (%1)").arg(QString::fromStdString(notSent));
                    pages::MessageBox(this, QString(), text, pages::PromptIcon::None);
                    return true;
                });
            // The extra message appears only when the run was cancelled and a failed port was
            // recorded. It names the last failed port, so failed = {0, 3} shows "Port 4".
            if (out.cancelled && !out.failed.empty())
                pages::MessageBox(this, QString(),
                                  QStringLiteral("Port %1: Erase All Data cancelled").arg(out.failed.back() + 1),
                                  pages::PromptIcon::None);
        });
}

// The station is claimed before the check box is read. When the claim is refused the click ends
// here, and the claim is moved into RunOnChosenPorts for the run.
void TMainForm::DelPartitionClick() {
    // The setting below is START's too: the station first.
    std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, platform::Action::DelPartition);
    if (!claim)
        return;
    // The check box decides whether partitions may be wiped.
    const auto* box = findChild<QCheckBox*>(QStringLiteral("Del_Partition_CB"));
    // A missing check box counts as unchecked and stores 0.
    AP_INIState.EnDeleteVolumeBeforeMP = box != nullptr && box->isChecked() ? 1 : 0;
    LogPrint("Del Partition Click\n");
    // Both flags are read into locals once, so every port of this run uses the values that held at
    // the click.
    const bool deleteVolume = AP_INIState.EnDeleteVolumeBeforeMP != 0;
    const bool noCheck = AP_INIState.EnNoCheckPartition != 0;
    // ran decides whether the panels are refreshed after the run.
    const bool ran = app::RunOnChosenPorts(
        this, platform::Action::DelPartition, "Select device to Del Partition",
        "Please input port number to Del Partition(0 to all):",
        [&](const std::vector<int>& ports) {
            // One result is shared by a port's step and its report, and the next port overwrites
            // it.
            mprun::DelPartitionResult result;
            app::RunPortActions(
                this, "Del Partition", ports,
                [&](int port, const app::StepReport& step) {
                    step("check the partitions");
                    result = mprun::DelPartitionOnPort(port, deleteVolume, noCheck);
                    // A port fails only when its table was wiped but not zeroed. RemoveAsked, or
                    // Wiped with zeroed set, both succeed.
                    return result.step != mprun::DelPartitionStep::Wiped || result.wipe.zeroed;
                },
                [&](int port) {
                    // Up to three lines are collected; when none applies, no box is shown.
                    QStringList lines;
                    if (result.step == mprun::DelPartitionStep::RemoveAsked)
                        lines << QString::fromStdString(mprun::RemovePartitionText(port));
                    if (result.step == mprun::DelPartitionStep::Wiped && !result.wipe.zeroed)
                        lines << QStringLiteral("Port(%1): the partition table could not be zeroed!").arg(port + 1);
                    if (!result.wipe.notice.empty())
                        lines << QString::fromStdString(result.wipe.notice);
                    if (!lines.isEmpty())
                        pages::MessageBox(this, QString(), lines.join('\n'), pages::PromptIcon::None);
                    return true;
                });
        },
        std::move(*claim));
    // The panels show the drives as the system now sees them.
    if (ran)
        RefreshButtonClick();
}

void TMainForm::RDTDramTestBnClick() {
    Dialogs().dramTest(this);
}

void TMainForm::DumpRDTResult() {}

namespace {

// The port's surface-test gauge and cycle label, drawn on the UI thread whatever thread the
// test runs on. The gauge counts in units that keep a large drive inside its int range.
class PortGaugeView : public mprun::SurfaceTestView {
public:
    // The port is turned into an index for PortCGuageP and PortCycleCounterLabel, so the caller
    // must pass 0 to kPortCount - 1. ui_ gives the thread that owns the widgets and receives the
    // queued calls.
    PortGaugeView(QObject* ui, int port) : ui_(ui), port_(static_cast<std::size_t>(port)) {}

    void Begin() override {
        // Each posted lambda captures the port and values, never this. A call still queued after
        // the view, a local of RWTestPercentageWithProgress, is gone therefore reads nothing of
        // it. Missing widgets are skipped.
        Post([p = port_] {
            for (QWidget* w : {static_cast<QWidget*>(PortCGuageP[p]), static_cast<QWidget*>(PortCycleCounterLabel[p])})
                if (w != nullptr)
                    w->setVisible(true);
        });
    }
    void Cycle(int cycle, int cycles) override {
        // The text is built on the calling thread; cycle 2 of 5 gives "2/5".
        Post([p = port_, text = QStringLiteral("%1/%2").arg(cycle).arg(cycles)] {
            if (PortCycleCounterLabel[p] != nullptr)
                PortCycleCounterLabel[p]->setText(text);
        });
    }
    void Pass(bool verify, uint64_t length) override {
        constexpr uint64_t kMax = std::numeric_limits<int>::max();
        // unit_ is the length divided by INT_MAX, rounded up, with a minimum of 1. For
        // 5,000,000,000 bytes that gives 3, so the range is 1,666,666,666, which fits an int. A
        // length of 0 gives unit 1 and range 0.
        unit_ = std::max<uint64_t>(1, (length + kMax - 1) / kMax);
        range_ = static_cast<int>(length / unit_);
        // shown_ restarts with each pass, so the first redraw threshold is measured from 0.
        shown_ = 0;
        Post([p = port_, verify, range = range_] {
            if (QProgressBar* g = PortCGuageP[p]) {
                // A write pass (verify false) draws red chunks and a verify pass draws green.
                Colour(g, verify);
                g->setRange(0, range);
                g->setValue(0);
            }
        });
    }
    void Progress(uint64_t done) override {
        // A value is posted only once it has moved at least range_/500 since the last post, or
        // when it reaches range_. With a range of 1,000,000 that is every 2000 units, and the full
        // gauge is always drawn.
        const int value = static_cast<int>(done / unit_);
        // A redraw per few tenths of a percent, not per chunk.
        if (value != range_ && static_cast<int64_t>(value - shown_) * 500 < range_)
            return;
        shown_ = value;
        Post([p = port_, value] {
            if (PortCGuageP[p] != nullptr)
                PortCGuageP[p]->setValue(value);
        });
    }
    void End() override {
        Post([p = port_] {
            if (QProgressBar* g = PortCGuageP[p]) {
                // The colour goes back to green before the gauge is hidden, so a later Begin shows
                // it green.
                Colour(g, true);
                g->setVisible(false);
            }
            if (PortCycleCounterLabel[p] != nullptr)
                PortCycleCounterLabel[p]->setVisible(false);
        });
    }

private:
    static void Colour(QProgressBar* g, bool green) {
        g->setStyleSheet(green ? "QProgressBar::chunk { background-color: green; }"
                               : "QProgressBar::chunk { background-color: red; }");
    }
    void Post(std::function<void()> f) {
        // On the UI thread the call runs at once. From any other thread it is queued to ui_'s
        // event loop, where calls from one thread run in the order they were posted.
        if (QThread::currentThread() == ui_->thread())
            f();
        else
            QMetaObject::invokeMethod(ui_, std::move(f), Qt::QueuedConnection);
    }

    QObject* ui_;
    std::size_t port_;
    // unit_ is the divisor from bytes to gauge units, range_ is the gauge maximum for the current
    // pass, and shown_ is the last value posted.
    uint64_t unit_ = 1;
    int range_ = 0;
    int shown_ = 0;
};

} // namespace

bool TMainForm::RWTestPercentageWithProgress(uint8_t port, std::span<uint8_t> buffer, uint16_t cycles, bool skipVerify,
                                             uint16_t percent) {
    // The port is unsigned, so only the upper bound needs checking; an out-of-range port returns
    // false without any test.
    if (port >= app::kPortCount)
        return false;
    PortGaugeView view(this, port);
    return mprun::RWTestPercentage(port, buffer, cycles, skipVerify, percent, view);
}
