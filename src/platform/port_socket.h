#pragma once
// A port is its USB socket. The node that reaches the socket's disk (/dev/sgN) is found from
// the socket, never kept as a number: the kernel gives a freed number to whichever device comes
// next, in any socket (the lowest free one). Sockets are named as UsbTopologySource::SocketOf
// names them ("2-1"; a USB 3 device of a socket with a USB 2 side by that side).
#include "platform/usb_topology_source.h"

#include <string>

namespace platform {

// True when usbDevice (a sysfs name, "4-1") is the socket's device at either speed: the names
// are compared whole ("2-1" is neither "2-1.3" nor "2-10"), the other speed through the peer
// links as SocketOf follows them. An empty name sits in no socket.
bool DeviceInSocket(const std::string& usbDevice, const std::string& socket, UsbTopologySource& usb);
bool DeviceInSocket(const std::string& usbDevice, const std::string& socket);

// The node of the first disk the disk source lists under the socket's device; "" when the
// socket holds none (or the list cannot be had). The host's own disks are never listed.
std::string FindSocketNode(const std::string& socket);

// The node the socket's disk has now: hint when it still sits in the socket, else the one found
// (FindSocketNode); "" when the socket holds no disk. A look, not a hold: a command checks the
// node it opened itself (ScsiPassThrough with a socket). socket "" gives hint.
std::string SocketNode(const std::string& socket, const std::string& hint);

// The node a request last reached in the socket, or the one discovery bound there ("" when none
// yet): where the next request looks first. No look at the devices.
std::string RememberedSocketNode(const std::string& socket);
// node "" forgets the socket's node (its disk was looked for and not found).
void RememberSocketNode(const std::string& socket, const std::string& node);

// The key that names a socket in a line written for its port when the socket holds no disk:
// "usb-" and the socket's name ("usb-1-1.3"), any character other than a letter, a digit, '.',
// '-' or '_' as '_', so that it holds no INI separator, comment mark or blank and never equals
// a node another drive may hold. "" for no socket.
std::string SocketKey(const std::string& socket);

} // namespace platform
