/*
 * Runs work on its own std::thread while a local QEventLoop spins. The thread queues quit to the
 * loop when work ends; the caller then joins the thread and rethrows any exception it caught.
 */
#include "settings/pages/work_aside.h"

#include <exception>
#include <thread>

namespace settings::pages {

void RunWorkAside(const std::function<void()>& work, QEventLoop::ProcessEventsFlags flags) {
    QEventLoop loop;
    std::exception_ptr thrown;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            thrown = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(flags);
    worker.join();
    if (thrown)
        std::rethrow_exception(thrown);
}

} // namespace settings::pages
