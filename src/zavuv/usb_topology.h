#pragma once
// The USB topology walk: every root hub, every downstream port numbered from 1 in walk
// order (through external hubs, depth first; a hub's own port takes no number), and for
// each port with a connected device its driver key and instance id in gUSBPortDevInfo.
#include "zavuv/usb_topology_record.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

constexpr int kMaxUsbHubPaths = 80;

// The number of the last port visited.
extern int32_t g_StartUSBPortIndex;
// The total of the last walk.
extern int32_t g_TotalUSBPortCount;
// +1 (wrapping) for each failed hub query; 0xFF each time a hub's port loop ran to its end.
extern uint8_t gUSBEnumStatus;
// The socket of each port of the last walk (port n is entry n-1), whether a device is on it or
// not, named as the topology source names the device on it (UsbTopologySource::SocketOf); ""
// where the source names none. Written by the walk's thread.
extern std::array<std::string, kPortDevInfoCount> g_USBPortSocket;

// Walks every root hub; returns the total port count.
int SetupDi_DisplayUSB();
// Walks one root hub; 0 on success, else the system's error value.
int EnumerateRootHub(const std::string& hubDevicePath);
// Numbers and records the ports of an open hub; recurses into connected hubs.
void GetPortData(int hubHandle, int numberOfPorts, int hubDepth);
// The driver key of the device on a hub port, or nothing.
std::optional<std::string> GetDriverKeyName(int hubHandle, uint32_t port);
// The instance id of the device whose driver key equals key (without regard to case).
std::optional<std::string> FindDeviceInstanceByDriverKey(const std::string& key);

// Name of a connection status ("No device connected", ...; "" for others).
const char* ConnectionStatusName(uint32_t status);
