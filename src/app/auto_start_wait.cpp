#include "app/auto_start_wait.h"

#include <algorithm>
#include <cctype>

namespace app {

namespace {

// A port's reason in short: a serial it reports is left to its own line, so that ports waiting
// for the same reason are named together.
std::string ShortWhy(const std::string& why) {
    const std::string reports = "reports ", which = ", which ";
    if (why.rfind(reports, 0) != 0)
        return why;
    const std::size_t at = why.find(which, reports.size());
    return at == std::string::npos ? why : "reports a serial " + why.substr(at + which.size());
}

std::string Capitalised(std::string text) {
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace

void AutoStartWait::Drop(int port) {
    std::erase_if(ports, [port](const PortWait& w) { return w.port == port; });
}

const std::string& AutoStartWait::LineOf(int port) const {
    static const std::string none;
    const auto it = std::find_if(ports.begin(), ports.end(), [port](const PortWait& w) { return w.port == port; });
    return it == ports.end() ? none : it->line;
}

std::string PortNumbers(std::vector<int> ports) {
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    std::string text;
    for (std::size_t i = 0; i < ports.size();) {
        std::size_t j = i;
        while (j + 1 < ports.size() && ports[j + 1] == ports[j] + 1)
            ++j;
        if (!text.empty())
            text += ", ";
        text += std::to_string(ports[i] + 1);
        // Three ports or more in a row read as a range.
        if (j >= i + 2)
            text += "-" + std::to_string(ports[j] + 1);
        else if (j == i + 1)
            text += ", " + std::to_string(ports[j] + 1);
        i = j + 1;
    }
    return text;
}

AutoStartWaitTexts WaitTexts(const AutoStartWait& wait, std::size_t maxLines) {
    AutoStartWaitTexts t;
    if (wait.Empty())
        return t;
    // Each reason once, with its ports, in the order of its first port.
    std::vector<std::pair<std::string, std::vector<int>>> reasons;
    std::vector<PortWait> byPort = wait.ports;
    std::stable_sort(byPort.begin(), byPort.end(),
                     [](const PortWait& a, const PortWait& b) { return a.port < b.port; });
    for (const PortWait& w : byPort) {
        const std::string why = ShortWhy(w.why);
        auto it = std::find_if(reasons.begin(), reasons.end(), [&why](const auto& r) { return r.first == why; });
        if (it == reasons.end())
            reasons.push_back({why, {w.port}});
        else
            it->second.push_back(w.port);
    }
    // The station's line heads it; with ports to name, its head alone ("... waits for START"): the
    // ports' reasons say what its rest says, port by port.
    std::string head = wait.station.empty() ? std::string("the automatic start waits") : wait.station;
    if (const std::size_t colon = head.find(": "); !reasons.empty() && colon != std::string::npos)
        head.resize(colon);
    t.panel = Capitalised(head);
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        const auto& [why, ports] = reasons[i];
        t.panel += i == 0 ? ": " : "; ";
        t.panel += (ports.size() == 1 ? "port " : "ports ") + PortNumbers(ports) + " (" + why + ")";
    }
    std::vector<std::string> lines;
    if (!wait.station.empty())
        lines.push_back(wait.station);
    for (const PortWait& w : byPort)
        lines.push_back(w.line);
    const std::size_t kept = lines.size() <= maxLines || maxLines == 0 ? lines.size() : maxLines - 1;
    for (std::size_t i = 0; i < kept; ++i)
        t.tip += (i == 0 ? "" : "\n") + lines[i];
    if (kept < lines.size())
        t.tip += "\n... and " + std::to_string(lines.size() - kept) +
                 " more ports: each port's panel has its line as its hint";
    return t;
}

} // namespace app
