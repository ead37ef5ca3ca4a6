/*
 * RunPortActions runs each port's work on a fresh worker thread while a local event loop on the UI
 * thread keeps the progress dialog painting, until the worker posts quit. The running port sits in
 * an atomic so the Cancel handler knows whose stop flag to set. RunOffUiThread runs work inline
 * when no owner is held; otherwise, like RunOnWorkerThread, it goes through RunWorkerWithLoop,
 * which tells the input-hold observer only when user input is excluded.
 */
#include "app/action_runner.h"

#include "platform/station_owners.h"
#include "platform/stop.h"
#include "settings/pages/work_aside.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace app {

namespace {

QString StepText(int port, const std::string& step) {
    return QStringLiteral("Port %1: %2").arg(port + 1).arg(QString::fromStdString(step));
}

} // namespace

ActionOutcome RunPortActions(QWidget* owner, const QString& title, const std::vector<int>& ports, const PortWork& work,
                             const std::function<bool(int port)>& between) {
    ActionOutcome out;
    QProgressDialog dialog(owner);
    dialog.setWindowTitle(title);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(0);
    dialog.setRange(0, static_cast<int>(ports.size()));
    dialog.setObjectName("EngineeringActionProgress");
    // -1 between ports: a Cancel then only marks the outcome cancelled and stops no port.
    std::atomic<int> running{-1};
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] {
        out.cancelled = true;
        if (const int port = running.load(); port >= 0)
            platform::RequestPortStop(port);
    });
    dialog.show();
    // After Cancel the loop only ends once the running port's worker has returned; no later port
    // starts.
    for (std::size_t i = 0; i < ports.size() && !out.cancelled; ++i) {
        const int port = ports[i];
        // Cleared before the port starts, so a stop flag left from earlier does not end this
        // port's work at once.
        platform::ClearPortStop(port);
        dialog.setValue(static_cast<int>(i));
        dialog.setLabelText(StepText(port, "waiting"));
        running = port;
        bool ok = false;
        std::exception_ptr thrown;
        QEventLoop loop;
        // The worker takes ok, thrown and loop by reference; they outlive it because join below
        // runs before this iteration ends.
        std::thread worker([&, port] {
            const platform::PortThreadScope bound(port);
            const std::lock_guard<platform::PortDeviceMutex> device(platform::PortDeviceLock(port));
            // The text is copied into the queued call, since the caller's string may be gone by
            // the time the UI thread runs it.
            const StepReport step = [&dialog, port](const std::string& text) {
                QMetaObject::invokeMethod(
                    &dialog, [&dialog, port, text] { dialog.setLabelText(StepText(port, text)); },
                    Qt::QueuedConnection);
            };
            try {
                ok = work(port, step);
            } catch (...) {
                thrown = std::current_exception();
            }
            // Queued, so a quit posted before loop.exec() has started is still delivered once it
            // runs.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        worker.join();
        // Step texts still queued for the dialog are dropped with it when it goes.
        running = -1;
        // A Cancel stopped this port's work only: its later commands (a dialog's, the next
        // action's) go out again.
        platform::ClearPortStop(port);
        if (thrown) {
            // Queued step texts are removed before the dialog is destroyed while the exception
            // unwinds.
            QCoreApplication::removePostedEvents(&dialog);
            std::rethrow_exception(thrown);
        }
        (ok ? out.passed : out.failed).push_back(port);
        // between is skipped after a Cancel; when it returns false the walk ends with cancelled
        // left false.
        if (between && !out.cancelled && !between(port))
            break;
    }
    // The bar is shown full even when the walk ended early.
    dialog.setValue(static_cast<int>(ports.size()));
    QCoreApplication::removePostedEvents(&dialog);
    return out;
}

namespace {

// Empty until SetInputHoldObserver installs one; every call site checks before calling.
std::function<void(bool)>& InputHoldObserver() {
    static std::function<void(bool)> observer;
    return observer;
}

void RunWorkerWithLoop(const std::function<void()>& work, QEventLoop::ProcessEventsFlags flags) {
    const bool holdsInput = (flags & QEventLoop::ExcludeUserInputEvents) != 0;
    if (holdsInput && InputHoldObserver())
        InputHoldObserver()(true);
    // The destructor reports the release even when RunWorkAside throws, so each true is paired
    // with a false.
    struct Release {
        bool holds;
        ~Release() {
            if (holds && InputHoldObserver())
                InputHoldObserver()(false);
        }
    } release{holdsInput};
    settings::pages::RunWorkAside(work, flags);
}

} // namespace

void RunOffUiThread(const std::function<void()>& work) {
    // With no station or port held, work runs here, blocking the UI thread.
    if (!platform::Owners().AnyHeld()) {
        work();
        return;
    }
    RunWorkerWithLoop(work, QEventLoop::ExcludeUserInputEvents);
}

void RunOnWorkerThread(const std::function<void()>& work) {
    RunWorkerWithLoop(work, QEventLoop::AllEvents);
}

void SetInputHoldObserver(std::function<void(bool held)> observer) {
    InputHoldObserver() = std::move(observer);
}

} // namespace app
