#include "platform/operator_message.h"

#include "platform/debug_output.h"
#include "platform/stop.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::mutex gPresenterMutex;
OperatorPresenter gPresenter;

struct Ticket {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
};

} // namespace

OperatorPresenter SetOperatorPresenter(OperatorPresenter presenter) {
    std::lock_guard lock(gPresenterMutex);
    std::swap(gPresenter, presenter);
    return presenter;
}

bool AskOperator(const OperatorMessage& message) {
    OperatorPresenter presenter;
    {
        std::lock_guard lock(gPresenterMutex);
        presenter = gPresenter;
    }
    if (!presenter) {
        const std::string line = "Operator message (nobody to answer): " + message.text + "\n";
        DebuggerOutput(line.data(), line.size());
        return false;
    }
    const std::atomic<bool>* stop = PortStopFlag(message.port);
    auto ticket = std::make_shared<Ticket>();
    // The answer may come after the worker gave up on a stop: the ticket outlives the wait.
    presenter(message, [ticket] {
        std::lock_guard lock(ticket->mutex);
        ticket->done = true;
        ticket->answered.notify_all();
    });
    std::unique_lock lock(ticket->mutex);
    while (!ticket->done) {
        if (stop && stop->load())
            return false;
        // Real time: the operator answers in real time; the slice bounds how late a stop is seen.
        ticket->answered.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace platform
