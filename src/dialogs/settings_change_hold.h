#pragma once
// A settings dialog's change to the MP-tool INI (Apply, Add, Delete) changes what every port
// uses. It goes on while the dialog's own opener holds the station, or while nothing is held
// (the change then holds the station for its length). While anything else holds a port or the
// station it is refused before anything is written: the refusal is logged and told.
#include "platform/station_owners.h"

#include <optional>

class QWidget;

std::optional<platform::OwnerClaim> HoldStationForChange(QWidget* owner, platform::Action dialog);
