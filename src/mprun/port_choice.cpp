/*
 * Turns the operator's answer to the port prompt into a port number, then picks the ports to act
 * on.
 */
#include "mprun/port_choice.h"

#include "zavuv/convert.h"

namespace mprun {

std::string PortPromptDefault(PortPromptStyle style) {
    return style == PortPromptStyle::DefaultAll ? "0" : "";
}

std::optional<int> ParsePortChoice(PortPromptStyle style, const std::optional<std::string>& answer) {
    const std::string text = answer ? *answer : PortPromptDefault(style);
    // Only Explicit ends on Cancel. A cancelled DefaultAll prompt parses "0", which means every
    // port.
    if (style == PortPromptStyle::Explicit && !answer)
        return std::nullopt;
    const Converted<std::int32_t> n = StrToInt(text);
    if (!n.ok)
        return std::nullopt;
    return n.value;
}

bool PortPromptShown(int connectedCount) {
    return connectedCount > 1;
}

std::vector<int> SelectPorts(int choice, const std::vector<PortState>& ports) {
    std::vector<int> out;
    for (int k = 0; k < static_cast<int>(ports.size()); ++k) {
        const PortState& p = ports[static_cast<std::size_t>(k)];
        // A choice of 0 matches each port. A choice of k+1 matches only port k, and then only if
        // it is connected and ticked.
        if ((choice == 0 || choice == k + 1) && p.connected && p.ticked)
            out.push_back(k);
    }
    return out;
}

} // namespace mprun
