#include "platform/linux/sg_io.h"

// Placeholder until the SG_IO route lands: every real device fails to open.
namespace platform::linuxio {

IoStatus Scsi(const std::string&, ScsiRequest&) { return IoStatus::OpenFailed; }
IoStatus Ata(const std::string&, AtaRequest&) { return IoStatus::OpenFailed; }
IoStatus DeviceNumber(const std::string&, StorageDeviceNumber&) { return IoStatus::OpenFailed; }

} // namespace platform::linuxio
