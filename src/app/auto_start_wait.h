#pragma once
// What keeps the automatic start from arming after a pass that counted EnAutoTest drives, as the
// window shows it: the station's line and each waiting port's line, gathered by the pass that
// printed them, and the short text of the status-bar panel that names them. No Qt.
#include <cstddef>
#include <string>
#include <vector>

namespace app {

struct PortWait {
    int port = 0;     // 0-based
    std::string why;  // what keeps it waiting ("its drive was not taken out since its work ended")
    std::string line; // the port's whole line, as the console and the log have it
};

struct AutoStartWait {
    std::string station;         // the station's line ("": none)
    std::vector<PortWait> ports; // in the order the pass told them
    bool Empty() const { return station.empty() && ports.empty(); }
    // The port's line taken away (the drive there changed since the pass told it).
    void Drop(int port);
    // The port's line ("": it does not wait).
    const std::string& LineOf(int port) const;
};

// "3", "1, 2", "1-4, 7, 9-12" (0-based ports, named 1-based, sorted, each once).
std::string PortNumbers(std::vector<int> ports);

struct AutoStartWaitTexts {
    // One line: the station's line (its head alone when ports follow), then each reason once
    // with the ports it keeps, in short (a serial a drive reports is left out: its port's own
    // line names it).
    std::string panel;
    // The whole lines, one each; past maxLines the rest is counted (each port's hint has its own).
    std::string tip;
};
AutoStartWaitTexts WaitTexts(const AutoStartWait& wait, std::size_t maxLines);

} // namespace app
