#pragma once
// Which ports an engineering action acts on: the operator's answer to the port prompt and
// the selection rule (a port is acted on when the choice names it or is 0, a controller was
// found there and its check box is ticked). Ports are 0-based here, printed 1-based.
#include <optional>
#include <string>
#include <vector>

namespace mprun {

enum class PortPromptStyle {
    // The box opens with "0" and Cancel keeps it: every port.
    DefaultAll,
    // The box opens empty; Cancel, an empty or a non-numeric answer ends the action.
    Explicit,
};

// The text the box opens with.
std::string PortPromptDefault(PortPromptStyle style);

// The choice from the box: answer is nothing when the operator cancelled. Nothing back
// means the action ends with no port acted on. Any other number is a choice, even one that
// names no port (-1, 129): the walk then finds nothing to act on.
std::optional<int> ParsePortChoice(PortPromptStyle style, const std::optional<std::string>& answer);

// Whether the box is shown: only with two or more connected controllers; with one the
// choice is 0, with none the operator is told and the choice is 0 too.
bool PortPromptShown(int connectedCount);

struct PortState {
    bool connected = false; // a controller was found on the port
    bool ticked = false;    // its check box is ticked
};

// The ports (0-based, ascending) that choice acts on among ports.
std::vector<int> SelectPorts(int choice, const std::vector<PortState>& ports);

} // namespace mprun
