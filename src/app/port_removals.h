#pragma once
// A drive's removal from its port, remembered for the port. A blank drive reports no serial and
// the USB device of whatever drive sits in a socket has the socket's name, so the removal is the
// only sign that the drive there now is another one. A removal that nothing of the program caused
// (a port whose worker has ended while others still run, one inside a bar-code prompt, inside
// the settle delay, while a dialog or another port's action holds the window) empties the port
// before its next prompt, pass or START, exactly as a port found empty: the drive that left
// takes its record, its serial read at discovery, its operator slots and the device boxes
// holding what a run sent to it. A removal the program's own mode change causes on a port it
// works on (an engineering action, a flash auto-detection, K 2 / K 3) empties nothing: that
// drive stays plugged. One during the port's own run worker is held until a pass can tell
// whether the drive stayed. UI thread, except SettleHeldRemovals (the pass's thread).
#include "app/discovery_pass.h"
#include "platform/station_owners.h"

#include <functional>
#include <string_view>
#include <vector>

namespace app {

// The port whose record names the USB device (its instance id, either case); -1 when none does.
int PortOfUsbDevice(std::string_view name);

// Whether a removal on the port is the program's own doing: an action that works on drives
// holds the port or the whole station. A run's hold of the station, a discovery pass and the
// dialogs that hold it change no drive (the run's workers: HoldRemovalDuringWorker).
bool OwnRemoval(int port, const std::vector<platform::Holder>& holders);

void RememberRemoval(int port);
bool RemovalRemembered(int port);
// Every remembered removal dropped (a fresh start of the program).
void ForgetRemovals();

// A removal on a port while the port's own run worker works on its drive: the program's own
// re-enumerations (its loader jumps) and the operator's hand look alike there. The removal is
// held until the next pass looks at the port, once the run has ended.
void HoldRemovalDuringWorker(int port);
bool RemovalHeld(int port);
// The pass's settling of the held removals, before it walks the ports (off the UI thread).
// A run that passed worked on its drive to the end: nothing left. A failed run whose drive
// no longer answers where the run reached it (driveAnswers false) lost its drive to the
// operator's hand: the port forgets what the operator gave for that drive and what the run
// planned or sent to it, keeping the run's result on its panel (ForgetLeftDriveKeepingResult).
// A drive that still answers is the program's own re-enumeration and keeps everything.
// Returns the values that left with the drives (for the device boxes that hold them).
std::vector<LeftDrive> SettleHeldRemovals(const std::function<bool(int port)>& driveAnswers);
// START before a pass settled a held removal: taken as a removal the operator made.
void RememberHeldRemovals();

// The port emptied as a port found empty (its record, path and serial read at discovery, its
// operator slots, what runs sent to its drive, and the device boxes of its Seq. slots holding
// that serial or WWN), and the removal forgotten. True when a removal was remembered for it.
bool EmptyIfRemoved(int port);
// Every port with a remembered removal, emptied; returns those ports.
std::vector<int> EmptyRemovedPorts();

// START refused the port's serial (the drive there does not report what it was to be given):
// the record forgets the drive, as for another drive found on the port, with its operator
// slots, its serial read at discovery, what runs sent to it and the device boxes holding that.
void ForgetRefusedDrive(int port);

} // namespace app
