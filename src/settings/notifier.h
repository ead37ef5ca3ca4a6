#pragma once
// The one channel for messages that model code shows to the operator. Model code calls
// Notify(); the UI installs a sink that shows a message box, tests install a collector.
// Without an installed sink the message goes to the debug log.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

enum class NotifyIcon { Information, Warning, Error };

struct Notice {
    std::string caption;
    std::string text;
    NotifyIcon icon = NotifyIcon::Error;
};

using NotifySink = std::function<void(const Notice&)>;

// Installs the process-wide sink; an empty sink restores the default (debug log).
// Returns the sink that was installed before.
NotifySink SetNotifySink(NotifySink sink);

// Hands one message to the installed sink. Any thread may call it; the sink decides
// how the message reaches the UI thread.
void Notify(std::string_view caption, std::string_view text, NotifyIcon icon = NotifyIcon::Error);

// Shorthand for a message box with the caption "Error" and the error icon.
inline void NotifyError(std::string_view text) {
    Notify("Error", text, NotifyIcon::Error);
}
// Shorthand for a plain message (empty caption: the UI puts the program's title there).
inline void ShowMessage(std::string_view text) {
    Notify("", text, NotifyIcon::Information);
}

// Collects every message while it lives (tests); restores the previous sink afterwards.
class ScopedNotifyCollector {
public:
    ScopedNotifyCollector();
    ~ScopedNotifyCollector();
    ScopedNotifyCollector(const ScopedNotifyCollector&) = delete;
    ScopedNotifyCollector& operator=(const ScopedNotifyCollector&) = delete;

    std::vector<Notice> notices() const;
    std::vector<std::string> texts() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Notice> notices_;
    NotifySink previous_;
};

} // namespace settings
