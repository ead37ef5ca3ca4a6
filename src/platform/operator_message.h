#pragma once
// Messages a port worker shows to the operator and waits on (a modal message box of the
// worker). The worker calls AskOperator; the installed presenter shows the message on the
// UI thread and calls the answer function once the operator has closed it (from any
// thread). The worker blocks until then, or until the port's stop flag is set.
#include <functional>
#include <string>

namespace platform {

struct OperatorMessage {
    int port = -1; // port index of the asking worker (-1: none)
    std::string caption;
    std::string text;
};

using OperatorAnswer = std::function<void()>;
using OperatorPresenter = std::function<void(const OperatorMessage&, OperatorAnswer)>;

// Installs the presenter (the UI; tests install one that answers). An empty presenter
// means nobody can answer: AskOperator then logs the message and returns at once. Returns
// the presenter installed before.
OperatorPresenter SetOperatorPresenter(OperatorPresenter presenter);

// Shows the message and waits for the operator. True when answered, false when the port's
// stop flag ended the wait (or no presenter was installed).
bool AskOperator(const OperatorMessage& message);

} // namespace platform
