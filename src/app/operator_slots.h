#pragma once
// The operator's slots of the ports (PortSN, PortWWN, PortPPID, PortPSID of the window's
// tables) as START takes them, and the device boxes of BarCodeInputMode 2 that fill them.
#include "mprun/run_controller.h"
#include "mprun/serial_numbers.h"

#include <array>
#include <string>

namespace app {

// The operator's identifiers of every port as the bar-code prompts and the device boxes left
// them in the window's tables (PortSN, PortWWN, PortPPID, PortPSID), with the serial each drive
// reported at its discovery. Read at each START.
std::array<PortSlots, 128> OperatorSlots();
// Per port, what START takes from its slots that the drive on the port must report in IDENTIFY
// before it is given: a serial or WWN a run already sent to a drive on that port (the drive may
// have been changed with no removal seen), or the drive's own serial (firmware-update mode),
// which the drive itself reported. Empty: nothing to confirm.
std::array<IdentityToConfirm, 128> IdentitiesToConfirm(const std::array<PortSlots, 128>& slots);
// BarCodeInputMode 2: each port's slots (PortSN, PortWWN) hold the device boxes typed for its
// Seq. slot by the port mapping (EnAutoAlignmentByPortMapping); a port without one holds none.
// Other modes leave the slots alone. Called by the redraw and at START.
void FillDeviceBoxSlots();

} // namespace app
