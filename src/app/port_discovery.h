#pragma once
// Port discovery: the USB hub walk and the disk enumeration, binding each disk to the USB
// port it hangs on, the bridge chip and command path of each bound port, and the vendor
// command set switched on. Fills gUSBPortDevInfo, gPortDevInfo and the ports' AP_Instance
// records. UI thread only, while no run is active.
#include "zavuv/dev_info.h"

#include <cstdint>
#include <span>

// Ports of the last hub walk (100 after a walk that never came out clean), at most 128.
extern int g_TotalPortCount;
// Connected ports counted by the last chip count.
extern int g_nChipConnectedNum;

// The hub walk (up to 10 tries, 1 s apart) and the disk enumeration into devInfo. Returns
// the number of disk records; 0 after a walk that never came out clean (message "PC Device
// I/O Control Busy. Please click refresh!", g_TotalPortCount 100). A host without any hub
// interface gives a clean walk of no ports.
int iScanUSBDevice(std::span<DevInfoRecord> devInfo);
// True when the last iScanUSBDevice came out clean.
bool LastUSBWalkClean();

// One chip count: iScanUSBDevice, then for every port of the walk: bind the first unbound
// disk whose parent id equals the port's instance id (lower case, exact), read its bridge
// type, set its command path (SataUsbSwitch), read its volumes and enable the vendor
// commands. A port without a disk, with an unknown bridge or with a disk that holds one of
// the host's file systems is cleared. Returns (and stores) the number of connected ports.
int GetZQChipConnectedNum(std::span<DevInfoRecord> devInfo);

// A port with nothing on it: its record zeroed, and what the port's instance record kept of
// the drive (its path, the serial read from it, what runs sent to it) gone with it, with the
// operator's slots (PortSN, PortWWN, PortPPID, PortPSID), so a drive found next on the port in
// its loader or GDP program has no serial of its predecessor's.
void ClearPortRecord(int port);
// Another drive found on a port: the record forgets the drive before it (identifiers, run
// state and result, the operator's slots and what runs sent to it, as for an empty port) and
// keeps what this pass found of the new one.
void ForgetPortDrive(int port);
// A drive that left its port while the port's run worked on it, another one perhaps in its
// place by now: the record forgets what it named of the drive (serial, WWN, PPID, PSID), with
// the operator's slots, the serial read from it and what runs sent to it, so the next pass asks
// for the drive there; the run's state and result stay, as the panel shows them.
void ForgetLeftDriveKeepingResult(int port);
// A port whose drive the operator took out: the drive forgotten as by
// ForgetLeftDriveKeepingResult, and the port itself empty as a port with nothing on it (its
// discovery fields and path), until a pass finds what is there; the run's state and result stay.
void EmptyPortKeepingResult(int port);

// The command path of a bound port from its bridge type: the maker's USB-to-SATA bridges
// take vendor commands through the SATA tunnel (bUSBPath 0), type 10 as SCSI commands
// (bUSBPath 1); types 1 and 14 also set [Setting] SataBusMode and its working copy to 1 and
// raise gBridgeModeFlag.
void SataUsbSwitch(uint8_t port);
