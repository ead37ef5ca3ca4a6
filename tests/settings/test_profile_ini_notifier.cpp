/*
 * Checks where notifications go: to the innermost live ScopedNotifyCollector, back to the
 * enclosing one once the inner ends, and to the debugger sink as one line "caption: text" when no
 * collector is alive.
 */
#include "platform/debug_output.h"
#include "settings/notifier.h"

#include <gtest/gtest.h>

#include <string>

TEST(Notifier, CollectorGetsMessagesAndRestoresTheDefaultLog) {
    std::string log;
    // The lambda captures the local log by reference, so every line that reaches the debug output
    // can be checked here.
    platform::SetDebuggerSink([&](std::string_view line) { log += line; });
    {
        settings::ScopedNotifyCollector outer;
        {
            settings::ScopedNotifyCollector inner;
            settings::NotifyError("disk gone");
            settings::ShowMessage("plain");
            const auto n = inner.notices();
            ASSERT_EQ(n.size(), 2u);
            EXPECT_EQ(n[0].caption, "Error");
            EXPECT_EQ(n[0].icon, settings::NotifyIcon::Error);
            EXPECT_EQ(n[1].caption, "");
            EXPECT_EQ(n[1].icon, settings::NotifyIcon::Information);
        }
        // The inner collector is gone, so this notice reaches the outer one, which saw none of the
        // inner's two.
        settings::Notify("Warning", "after inner", settings::NotifyIcon::Warning);
        EXPECT_EQ(outer.texts(), (std::vector<std::string>{"after inner"}));
    }
    // Nothing escaped to the sink while either collector was alive.
    EXPECT_TRUE(log.empty());
    // Without a sink the message goes to the debug log; '%' in the text is not a format.
    settings::NotifyError("100% full %s");
    // The sink is cleared before the assertion, so the lambda no longer holds a reference to log
    // once the test's locals go away.
    platform::SetDebuggerSink({});
    EXPECT_NE(log.find("Error: 100% full %s\n"), std::string::npos) << "one line of its own";
}
