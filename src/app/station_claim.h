#pragma once
// The window's side of the station's owner table: a handler claims the ports it works on (or
// the station) before it changes a setting or sends a command; a refusal is logged and told
// in the simple message dialog.
#include "platform/station_owners.h"

#include <optional>
#include <span>
#include <string>

class QWidget;

namespace app {

// The refusal logged and shown to the operator.
void TellRefusal(QWidget* owner, const std::string& text);
// The station for action a, or nothing (the refusal told).
std::optional<platform::OwnerClaim> ClaimStationOrTell(QWidget* owner, platform::Action a);
// The ports for action a, or nothing (the refusal told).
std::optional<platform::OwnerClaim> ClaimPortsOrTell(QWidget* owner, platform::Action a, std::span<const int> ports);

} // namespace app
