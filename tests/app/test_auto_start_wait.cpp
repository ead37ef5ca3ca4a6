// The status-bar panel's short text of what keeps the automatic start waiting, and its tooltip:
// each reason once with the ports it keeps (a serial a drive reports left to its port's own
// line), the ports as ranges, the whole lines in the tooltip up to its bound.
#include "app/auto_start_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Printed with a capital first letter when it stands alone; once ports follow, the panel keeps
// only its part before the colon.
const std::string kStation = "the automatic start waits for START: the drives in the sockets may be the last lot's";
// Several ports share this reason in the cases below, so the panel has to group them under it
// once.
const std::string kNotTakenOut = "its drive was not taken out since its work ended";

// Builds a port's wait from its 0-based index. The reason is kept apart for the panel, while the
// tooltip line numbers the port from 1, so Wait(2, why) reads "Port(3): ...".
app::PortWait Wait(int port, const std::string& why) {
    return {port, why,
            "Port(" + std::to_string(port + 1) + "): the automatic start waits: it still holds the last lot's drive (" +
                why + ")"};
}

// Ports are sorted and duplicates dropped. A run of three or more becomes a range, while a pair
// stays as two numbers, so {1, 0} gives "1, 2" and {4, 4, 5} gives "5, 6".
TEST(AutoStartWait, PortNumbersReadAsRanges) {
    const struct {
        std::vector<int> ports; // 0-based
        std::string text;
    } cases[] = {
        {{2}, "3"}, {{1, 0}, "1, 2"}, {{0, 1, 2, 3, 6, 8, 9, 10, 11}, "1-4, 7, 9-12"}, {{4, 4, 5}, "5, 6"}, {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::PortNumbers(c.ports), c.text) << c.text;
    // Every port of a full 128-port station collapses into one range.
    std::vector<int> all;
    for (int p = 0; p < 128; ++p)
        all.push_back(p);
    EXPECT_EQ(app::PortNumbers(all), "1-128");
}

TEST(AutoStartWait, ThePanelNamesEachReasonOnceWithItsPorts) {
    // A second reason, so one case holds different reasons, listed by lowest port: port 1 comes
    // before ports 2, 3.
    const std::string during = "its drive was taken out during its work; START runs the drive in it";
    const struct {
        const char* name;
        app::AutoStartWait wait;
        std::string panel;
    } cases[] = {
        {"the station's line alone",
         {kStation, {}},
         "The automatic start waits for START: the drives in the sockets may "
         "be the last lot's"},
        {"one port", {"", {Wait(2, kNotTakenOut)}}, "The automatic start waits: port 3 (" + kNotTakenOut + ")"},
        {"ports told out of order, two reasons",
         {"", {Wait(2, kNotTakenOut), Wait(0, during), Wait(1, kNotTakenOut)}},
         "The automatic start waits: port 1 (" + during + "); ports 2, 3 (" + kNotTakenOut + ")"},
        {"the serials each drive reports leave one reason",
         {"",
          {Wait(0, "reports YW_000000001, which this lot wrote"),
           Wait(2, "reports YW_000000003, which this lot wrote")}},
         "The automatic start waits: ports 1, 3 (reports a serial this lot wrote)"},
        {"a passed drive in another port keeps the port it came from",
         {"", {Wait(1, "reports YW_000000001, which this lot wrote to its drive on port 1")}},
         "The automatic start waits: port 2 (reports a serial this lot wrote to its drive on port 1)"},
        {"the station's line and its ports",
         {kStation, {Wait(0, kNotTakenOut), Wait(1, kNotTakenOut), Wait(2, kNotTakenOut)}},
         "The automatic start waits for START: ports 1-3 (" + kNotTakenOut + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 30 bounds the tooltip to that many lines; these cases stay under it, so the tooltip
        // holds every line.
        const app::AutoStartWaitTexts t = app::WaitTexts(c.wait, 30);
        EXPECT_EQ(t.panel, c.panel);
        // The tooltip: every line whole, the station's first, the ports in order.
        std::string tip = c.wait.station;
        std::vector<app::PortWait> ports = c.wait.ports;
        // Sorting by port reproduces the order WaitTexts gives, whatever order the ports were told
        // in.
        std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return a.port < b.port; });
        for (const app::PortWait& w : ports)
            tip += (tip.empty() ? "" : "\n") + w.line;
        EXPECT_EQ(t.tip, tip);
    }
    // No station line and no ports leave the panel empty.
    EXPECT_EQ(app::WaitTexts({}, 30).panel, "");
}

// 128 ports: one short line, and a tooltip bounded (each port's hint has its line).
TEST(AutoStartWait, AWholeStationWaitingStaysShort) {
    app::AutoStartWait wait{kStation, {}};
    // Ports go in from 127 down. 0-based even ports get the shared reason and odd ones a serial
    // reason, so the panel groups 1, 3, ..., 127 and then 2, 4, ..., 128.
    for (int p = 127; p >= 0; --p)
        wait.ports.push_back(
            Wait(p, p % 2 == 0 ? kNotTakenOut : "reports YW_" + std::to_string(p) + ", which this lot wrote"));
    const app::AutoStartWaitTexts t = app::WaitTexts(wait, 30);
    EXPECT_EQ(t.panel.rfind("The automatic start waits for START: ports 1, 3, 5, ", 0), 0u) << t.panel;
    EXPECT_NE(t.panel.find(", 127 (" + kNotTakenOut + "); ports 2, 4, "), std::string::npos) << t.panel;
    // The serials differ per port yet fold into one reason.
    EXPECT_NE(t.panel.find(", 128 (reports a serial this lot wrote)"), std::string::npos) << t.panel;
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t nl; (nl = t.tip.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(t.tip.substr(at, nl - at));
    lines.push_back(t.tip.substr(at));
    // The 30 lines are the station's, 28 port lines and one summary, which leaves 128 - 28 = 100
    // ports untold.
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines.front(), kStation);
    // Port lines come in port order although the ports were added from 127 down.
    EXPECT_EQ(lines[1], Wait(0, kNotTakenOut).line);
    EXPECT_EQ(lines.back(), "... and 100 more ports: each port's panel has its line as its hint");

    // A port whose drive the operator changed leaves it.
    wait.Drop(0);
    EXPECT_EQ(wait.LineOf(0), "");
    EXPECT_EQ(wait.LineOf(127), Wait(127, "reports YW_127, which this lot wrote").line);
    EXPECT_EQ(wait.ports.size(), 127u);
}

} // namespace
