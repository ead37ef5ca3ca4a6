#pragma once
// Linux route of the pass-through requests: SG_IO on /dev/sg* or /dev/sd*.
#include "platform/pass_through.h"

namespace platform::linuxio {

IoStatus Scsi(const std::string& path, ScsiRequest& req);
// The ATA route is sent as ATA PASS-THROUGH(16) with CK_COND; the returned task file
// comes from the ATA status return descriptor of the sense data.
IoStatus Ata(const std::string& path, AtaRequest& req);
IoStatus DeviceNumber(const std::string& path, StorageDeviceNumber& out);

} // namespace platform::linuxio
