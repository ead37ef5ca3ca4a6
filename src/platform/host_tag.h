#pragma once
// The tag that names this machine in the program's own work files and journals, so that a
// folder several stations share (a log folder, the MES station logs on a network share)
// tells each machine's files apart: "vorlane-<host name>-<16 hex digits of the machine id>".
// It holds letters, digits and '-' only, and stays the same across restarts.
#include <string>

namespace platform {

const std::string& HostTag();

} // namespace platform
