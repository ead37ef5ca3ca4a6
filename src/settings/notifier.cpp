/*
 * Keeps one process-wide sink behind a mutex. Notify copies the current sink under the lock and
 * calls it outside it, falling back to the log when none is set. ScopedNotifyCollector installs a
 * sink that appends to its own list and puts the previous sink back when destroyed.
 */
#include "settings/notifier.h"

#include "zavuv/log.h"

#include <utility>

namespace settings {
namespace {

// A function-local static is built on first use, and C++11 makes that first construction
// thread-safe.
std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

NotifySink& Sink() {
    static NotifySink sink;
    return sink;
}

// Error and any value outside the enum both yield "error".
const char* IconName(NotifyIcon icon) {
    switch (icon) {
    case NotifyIcon::Information:
        return "info";
    case NotifyIcon::Warning:
        return "warning";
    case NotifyIcon::Error:
        break;
    }
    return "error";
}

} // namespace

NotifySink SetNotifySink(NotifySink sink) {
    std::lock_guard lock(SinkMutex());
    return std::exchange(Sink(), std::move(sink));
}

void Notify(std::string_view caption, std::string_view text, NotifyIcon icon) {
    Notice notice{std::string(caption), std::string(text), icon};
    NotifySink sink;
    {
        std::lock_guard lock(SinkMutex());
        // The copy lets the sink run without the lock held, so a sink that calls Notify or
        // SetNotifySink does not deadlock on this non-recursive mutex.
        sink = Sink();
    }
    if (sink) {
        sink(notice);
        return;
    }
    LogPrint("[%s] %s: %s\n", IconName(icon), notice.caption.c_str(), notice.text.c_str());
}

ScopedNotifyCollector::ScopedNotifyCollector() {
    // The lambda captures this, so copying is deleted and the collector must outlive its
    // installation.
    previous_ = SetNotifySink([this](const Notice& n) {
        std::lock_guard lock(mutex_);
        notices_.push_back(n);
    });
}

ScopedNotifyCollector::~ScopedNotifyCollector() {
    // Nested collectors must be destroyed in reverse order of creation, or a sink pointing at a
    // destroyed collector is reinstalled.
    SetNotifySink(std::move(previous_));
}

std::vector<Notice> ScopedNotifyCollector::notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
}

std::vector<std::string> ScopedNotifyCollector::texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(notices_.size());
    for (const auto& n : notices_) {
        out.push_back(n.text);
    }
    return out;
}

void ScopedNotifyCollector::clear() {
    std::lock_guard lock(mutex_);
    notices_.clear();
}

} // namespace settings
