#include "app/engineering_frame.h"

#include "app/discovery_pass.h"
#include "app/main_form.h"
#include "app/port_discovery.h"
#include "app/port_panel_widget.h"
#include "app/station_claim.h"
#include "platform/mode_change_windows.h"
#include "settings/pages/prompts.h"
#include "zavuv/convert.h"
#include "zavuv/log.h"
#include "zavuv/usb_topology_record.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QMenuBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace app {

namespace pages = settings::pages;

namespace {

void EnableNamed(QMainWindow& w, const char* name, bool on) {
    if (auto* c = w.findChild<QWidget*>(QString::fromUtf8(name)))
        c->setEnabled(on);
}

// Where disabling pages 1 and on, in turn, leaves the current page: the tab bar hands a
// disabled current page to the next usable page after it, else to the first page when usable,
// else keeps it.
int LockedPage(const QTabWidget& tabs) {
    const auto usable = [&tabs](int i) { return tabs.isTabVisible(i) && tabs.isTabEnabled(i); };
    int current = tabs.currentIndex();
    for (int i = 1; i < tabs.count(); ++i) {
        if (i != current)
            continue;
        int next = -1;
        for (int j = i + 1; j < tabs.count() && next < 0; ++j)
            if (usable(j))
                next = j;
        if (next < 0 && usable(0))
            next = 0;
        if (next >= 0)
            current = next;
    }
    return current;
}

} // namespace

// The engineering buttons of the tool bar go with START.
constexpr const char* kLockedButtons[] = {
    "ExecuteButton",    "Test1SpeedButton", "Test2SpeedButton", "Test3SpeedButton",
    "Test4SpeedButton", "K1_Btn",           "K2_Btn",           "K3_Btn"};

void LockWindowControls(QMainWindow& window) {
    if (auto* menu = window.menuBar())
        for (QAction* a : menu->actions())
            a->setEnabled(false);
    if (auto* tabs = window.findChild<QTabWidget*>("SettingPageControl")) {
        // The page the lock leaves current is made current once, before the others are
        // disabled: the tab bar hands a disabled current page on to the next one, which would
        // show (and lay out) every later page in turn on the way.
        if (const int landing = LockedPage(*tabs); landing != tabs->currentIndex())
            tabs->setCurrentIndex(landing);
        for (int i = 1; i < tabs->count(); ++i)
            tabs->setTabEnabled(i, false);
    }
    EnableNamed(window, "StyleScrollBox", false);
    EnableNamed(window, "BottomPanel", false);
    for (const char* name : kLockedButtons)
        EnableNamed(window, name, false);
}

void UnlockWindowControls(TMainForm& form) {
    // Widgets are touched on the UI thread only.
    Q_ASSERT_X(QThread::currentThread() == form.thread(), "UnlockWindowControls", "off the window's thread");
    if (auto* menu = form.menuBar())
        for (QAction* a : menu->actions())
            a->setEnabled(true);
    if (auto* tabs = form.findChild<QTabWidget*>("SettingPageControl"))
        for (int i = 1; i < tabs->count(); ++i)
            tabs->setTabEnabled(i, true);
    // While the settings are locked the lock rule disables the menus and pages again.
    form.LockButtonClick(false);
    EnableNamed(form, "StyleScrollBox", true);
    EnableNamed(form, "BottomPanel", true);
    for (const char* name : kLockedButtons)
        EnableNamed(form, name, true);
}

std::optional<int> AskPortChoice(QWidget* owner, const QString& prompt, mprun::PortPromptStyle style,
                                 const QString& caption) {
    if (g_nPortConnectedNum == 0) {
        pages::MessageBox(owner, QString(), "Please Make sure the Connection devices Number!!",
                          pages::PromptIcon::None);
        return 0;
    }
    if (!mprun::PortPromptShown(g_nPortConnectedNum))
        return 0;
    const std::optional<QString> answer =
        pages::InputBox(owner, caption, prompt, QString::fromStdString(mprun::PortPromptDefault(style)));
    std::optional<std::string> text;
    if (answer)
        text = answer->toStdString();
    const std::optional<int> choice = mprun::ParsePortChoice(style, text);
    if (!choice) {
        // Cancel or an empty answer of an explicit prompt ends quietly; other texts are
        // reported as the conversion's error.
        if (text && !text->empty())
            pages::MessageBox(owner, QString(), QString::fromStdString(StrToInt(*text).error),
                              pages::PromptIcon::Error);
        LogPrint("######### - port choice ended the action\n");
        return std::nullopt;
    }
    LogPrint("######### - %d\n", *choice);
    return choice;
}

std::vector<int> AcceptedPorts(int choice) {
    const int total =
        std::clamp(g_TotalPortCount, 0, std::min<int>(kPortDevInfoCount, static_cast<int>(PortCheckBox.size())));
    std::vector<mprun::PortState> ports(static_cast<std::size_t>(total));
    for (int k = 0; k < total; ++k) {
        const QCheckBox* box = PortCheckBox[static_cast<std::size_t>(k)];
        ports[static_cast<std::size_t>(k)] = {gPortDevInfo[k].nPortChipConnect != 0,
                                              box != nullptr && box->isChecked()};
    }
    return mprun::SelectPorts(choice, ports);
}

void DelayWithMessagePump(int ms) {
    // Between events the thread sleeps (a timer set to the time left wakes it), so the delay
    // leaves the processor to the port workers.
    QElapsedTimer clock;
    clock.start();
    QTimer left;
    left.setSingleShot(true);
    left.setTimerType(Qt::PreciseTimer);
    for (qint64 rest = ms; rest > 0; rest = ms - clock.elapsed()) {
        left.start(static_cast<int>(rest));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void RunGuarded(QWidget* owner, const QString& title, const std::function<void()>& walk) {
    try {
        walk();
    } catch (const std::exception& e) {
        LogPrint("######### - %s stopped: %s\n", title.toLocal8Bit().constData(), e.what());
        pages::MessageBox(owner, "Error", QStringLiteral("%1 stopped: %2").arg(title, QString::fromLocal8Bit(e.what())),
                          pages::PromptIcon::Error);
    }
}

namespace {

// The action's hold: the one its handler made, else the station claimed now (nothing when
// refused; the refusal told).
std::optional<platform::OwnerClaim> Hold(QWidget* owner, platform::Action action, platform::OwnerClaim held) {
    if (held.Held())
        return held;
    return ClaimStationOrTell(owner, action);
}

} // namespace

bool RunOnChosenPorts(QWidget* owner, platform::Action action, const QString& caption, const QString& prompt,
                      const std::function<void(const std::vector<int>& ports)>& walk, platform::OwnerClaim held) {
    std::optional<platform::OwnerClaim> claim = Hold(owner, action, std::move(held));
    if (!claim)
        return false;
    if (const std::optional<int> choice = AskPortChoice(owner, prompt, mprun::PortPromptStyle::Explicit, caption)) {
        const std::vector<int> ports = AcceptedPorts(*choice);
        claim->Narrow(ports);
        RunGuarded(owner, QString::fromUtf8(platform::HolderName(action)), [&] { walk(ports); });
    }
    return true;
}

bool RunPortFrameOnList(TMainForm& form, platform::Action action, const PortFrame& frame,
                        const std::function<void(const std::vector<int>& ports)>& walk, platform::OwnerClaim held) {
    std::optional<platform::OwnerClaim> claim = Hold(&form, action, std::move(held));
    if (!claim)
        return false;
    bool chosen = false;
    LockWindowControls(form);
    if (const std::optional<int> choice = AskPortChoice(&form, frame.prompt, frame.style)) {
        chosen = true;
        const std::vector<int> ports = AcceptedPorts(*choice);
        if (!frame.keepStation)
            claim->Narrow(ports);
        RunGuarded(&form, QString::fromUtf8(platform::HolderName(action)), [&] { walk(ports); });
        DelayWithMessagePump(1000);
        // The action's mode changes that nothing waited for (Jump to Loader's event 10) end with
        // it: a drive that leaves or arrives from now on is the operator's, also during the
        // Refresh's prompts.
        for (int port : ports)
            platform::EndModeChangeStep(port);
    }
    UnlockWindowControls(form);
    // The drives are the station's again before they are discovered.
    claim->Release();
    if (frame.rediscover)
        form.RefreshButtonClick();
    return chosen;
}

bool RunPortFrame(TMainForm& form, platform::Action action, const PortFrame& frame,
                  const std::function<bool(int port)>& work, platform::OwnerClaim held) {
    return RunPortFrameOnList(
        form, action, frame,
        [&](const std::vector<int>& ports) {
            for (int port : ports)
                if (!work(port))
                    break;
        },
        std::move(held));
}

} // namespace app
