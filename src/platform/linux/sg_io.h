#pragma once
// Linux route of the pass-through requests: SG_IO on /dev/sg* or /dev/sd*.
#include "platform/pass_through.h"

namespace platform::linuxio {

// A gate (may be null) is asked right after the open, with the USB device the opened node hangs
// under (UsbDeviceOfNode of its device number); when it refuses, nothing is sent (OtherDevice).
IoStatus Scsi(const std::string& path, ScsiRequest& req, const NodeGate* gate = nullptr);
// The ATA route is sent as ATA PASS-THROUGH(16) with CK_COND; the returned task file
// comes from the ATA status return descriptor of the sense data.
IoStatus Ata(const std::string& path, AtaRequest& req, const NodeGate* gate = nullptr);
IoStatus DeviceNumber(const std::string& path, StorageDeviceNumber& out);
// The USB device the node behind path hangs under now ("" when none or no such node).
std::string UsbDeviceOf(const std::string& path);

} // namespace platform::linuxio
