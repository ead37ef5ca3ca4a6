#pragma once
// The frame the engineering actions share: lock the window's controls, ask for the port,
// walk the accepted ports, wait a second, unlock and rediscover the ports. The control part
// of the lock and unlock is also the MP run's.
#include "mprun/port_choice.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class TMainForm;
class QMainWindow;
class QWidget;

namespace app {

// Disables the top-level menu items, the settings pages from the second on, the port
// panels (StyleScrollBox), the bottom panel and START.
void LockWindowControls(QMainWindow& window);
// Enables them again and lets the settings lock decide the menus, the pages and the flash
// choices.
void UnlockWindowControls(TMainForm& form);

// Asks for the port with the caption "Select device to test" (or caption) when two or more
// controllers are connected. Nothing back: the action ends (a non-number is reported to the
// operator).
std::optional<int> AskPortChoice(QWidget* owner, const QString& prompt, mprun::PortPromptStyle style,
                                 const QString& caption = QStringLiteral("Select device to test"));
// The accepted ports (0-based, ascending) for a choice: connected controller, ticked box.
std::vector<int> AcceptedPorts(int choice);
// Waits ms milliseconds while the window keeps processing its events.
void DelayWithMessagePump(int ms);

struct PortFrame {
    QString prompt;
    mprun::PortPromptStyle style = mprun::PortPromptStyle::DefaultAll;
    bool rediscover = true; // the ports are discovered again at the end
};

// The whole frame on the UI thread. work(port) runs for each accepted 0-based port and
// returns false to stop the walk. Refused (with a message) while the station is busy; holds
// a BusyScope for its length. The unlock and the rediscovery run also when the choice ends
// the action. Returns false when refused or the choice ended the action.
bool RunPortFrame(TMainForm& form, const PortFrame& frame, const std::function<bool(int port)>& work);
// The same frame with the whole list of accepted ports handed to walk (an action that runs
// its ports on workers). An empty list is still handed over.
bool RunPortFrameOnList(TMainForm& form, const PortFrame& frame,
                        const std::function<void(const std::vector<int>& ports)>& walk);

// The actions that ask for the port without locking the window: refused (with a message)
// while the station is busy, a BusyScope for their length, the box opens empty, and walk
// gets the accepted ports. False only when refused.
bool RunOnChosenPorts(QWidget* owner, const QString& caption, const QString& prompt,
                      const std::function<void(const std::vector<int>& ports)>& walk);

} // namespace app
