#pragma once
// Work that would hold the window (file work, a wait on another program), run on a thread of
// its own while the window's event loop goes on: it paints and runs its timers, and with
// QEventLoop::ExcludeUserInputEvents the operator's clicks and keys wait until the work ends.
#include <QEventLoop>
#include <functional>

namespace settings::pages {

// Returns when work has ended; what work throws is thrown again here.
void RunWorkAside(const std::function<void()>& work, QEventLoop::ProcessEventsFlags flags);

} // namespace settings::pages
