#pragma once
// The frame the engineering actions share: lock the window's controls, ask for the port,
// walk the accepted ports, wait a second, unlock and rediscover the ports. The control part
// of the lock and unlock is also the MP run's.
#include "mprun/port_choice.h"
#include "platform/station_owners.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class TMainForm;
class QMainWindow;
class QWidget;

namespace app {

// Disables the top-level menu items, the settings pages from the second on, the port
// panels (StyleScrollBox), the bottom panel, START and the engineering buttons of the tool
// bar (T 1 - T 4, K 1 - K 3).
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
    // The action's work uses what it set station-wide (a code map, an image path): it keeps
    // the station to its end. Otherwise its hold becomes the chosen ports once they are known.
    bool keepStation = false;
};

// Runs walk and tells the operator (an "Error" box with title and what) when it throws, so
// that an action's tail (unlock, rediscovery) still runs.
void RunGuarded(QWidget* owner, const QString& title, const std::function<void()>& walk);

// The whole frame on the UI thread for action. The action holds the station from its start
// (held, when its handler claimed it first, else claimed here: refused with the one message
// while anything holds a port or the station), then the chosen ports only (unless
// keepStation); the hold ends before the rediscovery. work(port) runs for each accepted
// 0-based port and returns false to stop the walk. The unlock and the rediscovery run also
// when the choice ends the action. Returns false when refused or the choice ended the action.
bool RunPortFrame(TMainForm& form, platform::Action action, const PortFrame& frame,
                  const std::function<bool(int port)>& work, platform::OwnerClaim held = {});
// The same frame with the whole list of accepted ports handed to walk (an action that runs
// its ports on workers). An empty list is still handed over.
bool RunPortFrameOnList(TMainForm& form, platform::Action action, const PortFrame& frame,
                        const std::function<void(const std::vector<int>& ports)>& walk, platform::OwnerClaim held = {});

// The actions that ask for the port without locking the window: the station held (or
// claimed) as above, the box opens empty, the hold becomes the chosen ports, and walk gets
// them. False only when refused.
bool RunOnChosenPorts(QWidget* owner, platform::Action action, const QString& caption, const QString& prompt,
                      const std::function<void(const std::vector<int>& ports)>& walk, platform::OwnerClaim held = {});

} // namespace app
