#pragma once
// A port's disk outside its commands: the port is its USB socket, so every use of its disk takes
// the node the socket holds at that moment (the kernel may have given the node bound at the pass
// to another drive since), and a step that writes to the disk runs the system-disk guard on it.
#include <string>

namespace mprun {

// The node the port's socket holds now, for a step that writes to its disk through the system
// or runs a script on it: "" (the reason logged) when the socket holds no disk, or when the disk
// there holds one of the host's own file systems (the system-disk guard, as at the bind).
std::string PortDiskToWrite(int port);

// The node the port's socket holds now, to name the port's drive in a line written for it (the
// result files); when the socket holds none, the socket's key (platform::SocketKey); a port with
// no socket: the node the pass bound.
std::string PortNodeNow(int port);

} // namespace mprun
