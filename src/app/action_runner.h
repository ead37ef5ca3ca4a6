#pragma once
// Runs an engineering action's per-port work off the UI thread: one worker at a time, each
// bound to its port and holding the port's device lock, while a window-modal progress
// dialog ("Port n: step") keeps the window painting. Cancel sets the running port's stop
// flag, so its waits and device requests give up; later ports are not started. The flag is
// cleared again once the port's worker has joined.
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace app {

// Called on the worker with the step text the dialog shows next to the port.
using StepReport = std::function<void(const std::string& step)>;
// The per-port work: true when the port's work succeeded.
using PortWork = std::function<bool(int port, const StepReport& step)>;

struct ActionOutcome {
    std::vector<int> passed; // 0-based ports, in order
    std::vector<int> failed;
    bool cancelled = false;
};

// Runs work for each port in order. between(port) runs on the UI thread after each port
// (dialogs and questions that belong between ports); it returns false to stop the walk.
// An exception thrown by work ends the walk and is thrown again here.
ActionOutcome RunPortActions(QWidget* owner, const QString& title, const std::vector<int>& ports, const PortWork& work,
                             const std::function<bool(int port)>& between = {});

// File work that would freeze the window. While an action holds the station or a port (the
// owner table), work runs on a thread of its own and this returns when it ends, the window's
// event loop going on meanwhile (paint, timers, results posted by workers; the operator's
// clicks and keys wait until it ends): what the loop delivers is refused by the table. When
// nothing is held, work runs here, on the UI thread. An exception thrown by work is thrown
// again here.
void RunOffUiThread(const std::function<void()>& work);

// Work the caller must wait for, always on a thread of its own; the window's event loop goes
// on meanwhile, the operator's clicks and keys included (what would clash with the work is
// refused by the owner table, which the caller holds). An exception thrown by work is thrown
// again here.
void RunOnWorkerThread(const std::function<void()>& work);

// Told (on the UI thread) when RunOffUiThread starts holding back the operator's input and
// when it lets it go again: the window benchmark's clock of how long input waited.
void SetInputHoldObserver(std::function<void(bool held)> observer);

} // namespace app
