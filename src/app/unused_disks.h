#pragma once
// Why a device that a discovery pass found is not used: per port of the walk that holds a
// device but no drive of ours (a disk behind an unknown bridge, the host's own disk, a
// device that is no disk), and per disk that hangs on no port of the walk. Read on the
// discovery thread after the chip count; the window prints the lines.
#include "zavuv/dev_info.h"

#include <span>
#include <string>
#include <vector>

namespace app {

std::vector<std::string> UnusedDeviceLines(std::span<const DevInfoRecord> devInfo);

} // namespace app
