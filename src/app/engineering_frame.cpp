#include "app/engineering_frame.h"

#include "app/busy_state.h"
#include "app/discovery_pass.h"
#include "app/main_form.h"
#include "app/port_discovery.h"
#include "app/port_panel_widget.h"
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
#include <algorithm>

namespace app {

namespace pages = settings::pages;

namespace {

void EnableNamed(QMainWindow& w, const char* name, bool on) {
    if (auto* c = w.findChild<QWidget*>(QString::fromUtf8(name)))
        c->setEnabled(on);
}

} // namespace

void LockWindowControls(QMainWindow& window) {
    if (auto* menu = window.menuBar())
        for (QAction* a : menu->actions())
            a->setEnabled(false);
    if (auto* tabs = window.findChild<QTabWidget*>("SettingPageControl"))
        for (int i = 1; i < tabs->count(); ++i)
            tabs->setTabEnabled(i, false);
    EnableNamed(window, "StyleScrollBox", false);
    EnableNamed(window, "BottomPanel", false);
    EnableNamed(window, "ExecuteButton", false);
}

void UnlockWindowControls(TMainForm& form) {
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
    EnableNamed(form, "ExecuteButton", true);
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
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents,
                                        std::max<int>(1, ms - static_cast<int>(clock.elapsed())));
}

namespace {

// True (with the operator told) when another run or action holds the drives.
bool RefusedWhileBusy(QWidget* owner) {
    if (!Busy())
        return false;
    LogPrint("######### - engineering action refused: the drives are busy\n");
    pages::MessageBox(owner, QString(), "A run or another drive action is in progress.", pages::PromptIcon::None);
    return true;
}

} // namespace

bool RunOnChosenPorts(QWidget* owner, const QString& caption, const QString& prompt,
                      const std::function<void(const std::vector<int>& ports)>& walk) {
    if (RefusedWhileBusy(owner))
        return false;
    const BusyScope busy;
    if (const std::optional<int> choice = AskPortChoice(owner, prompt, mprun::PortPromptStyle::Explicit, caption))
        walk(AcceptedPorts(*choice));
    return true;
}

bool RunPortFrameOnList(TMainForm& form, const PortFrame& frame,
                        const std::function<void(const std::vector<int>& ports)>& walk) {
    if (RefusedWhileBusy(&form))
        return false;
    bool chosen = false;
    {
        const BusyScope busy;
        LockWindowControls(form);
        if (const std::optional<int> choice = AskPortChoice(&form, frame.prompt, frame.style)) {
            chosen = true;
            walk(AcceptedPorts(*choice));
            DelayWithMessagePump(1000);
        }
        UnlockWindowControls(form);
    }
    if (frame.rediscover)
        form.RefreshButtonClick();
    return chosen;
}

bool RunPortFrame(TMainForm& form, const PortFrame& frame, const std::function<bool(int port)>& work) {
    return RunPortFrameOnList(form, frame, [&](const std::vector<int>& ports) {
        for (int port : ports)
            if (!work(port))
                break;
    });
}

} // namespace app
