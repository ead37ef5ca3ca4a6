#pragma once
// A drive's removal from its port, remembered for the port. A blank drive reports no serial and
// the USB device of whatever drive sits in a socket has the socket's name, so the removal is the
// only sign that the drive there now is another one. A removal is the program's own only inside
// a mode change the program asked of that port's drive (platform/mode_change_windows: the drive
// re-enumerates and comes back); every other removal is the operator's, whoever holds the
// station or the port: remembered here, it empties the port before its next prompt, pass or
// START, as a port found empty: the drive that left takes its record, its serial read at
// discovery, its operator slots and the device boxes holding what a run sent (or, pulled during
// its run, was to send) to it. A drive pulled during its run leaves that run's failure on the
// panel. UI thread.
#include "app/discovery_pass.h"

#include <optional>
#include <string_view>
#include <vector>

namespace app {

// The port whose record names the USB device's socket: its instance id at either speed of the
// socket, either case; -1 when none does.
int PortOfUsbDevice(std::string_view name);

// The operator took the port's drive out. planned: for a drive pulled while its run worked on
// it, what that run was to give it (the record's serial and WWN then), which leaves with it too.
void RememberRemoval(int port, const std::optional<LeftDrive>& planned = std::nullopt);
bool RemovalRemembered(int port);
// Every remembered removal dropped, and every mode-change window (a fresh start of the program).
void ForgetRemovals();

// The port emptied as a port found empty (its record, path and serial read at discovery, its
// operator slots, what runs sent or were to send to its drive, and the device boxes of its Seq.
// slots holding that serial or WWN), and the removal forgotten; a drive pulled during its run
// leaves the run's result for the panel. True when a removal was remembered for it.
bool EmptyIfRemoved(int port);
// Every port with a remembered removal, emptied; returns those ports.
std::vector<int> EmptyRemovedPorts();

// START refused the port's serial (the drive there does not report what it was to be given):
// the record forgets the drive, as for another drive found on the port, with its operator
// slots, its serial read at discovery, what runs sent to it and the device boxes holding that.
void ForgetRefusedDrive(int port);

} // namespace app
