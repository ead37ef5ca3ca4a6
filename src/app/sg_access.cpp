/*
 * Looks in devDir for nodes named sg followed only by digits (sg0 counts, sg and sg1a do not) and
 * tries to open each one for reading and writing. The first that opens is closed again and means
 * there is no problem. A directory that cannot be read counts as having no nodes.
 */
#include "app/sg_access.h"

#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace app {

std::optional<std::string> SgAccessProblem(const std::filesystem::path& devDir) {
    std::error_code ec;
    int nodes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(devDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("sg", 0) != 0 || name.size() < 3 || name.find_first_not_of("0123456789", 2) != std::string::npos)
            continue;
        ++nodes;
        const int fd = ::open(entry.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return std::nullopt;
        }
    }
    if (nodes == 0)
        return "No SCSI generic device (/dev/sg*) exists: load the sg driver (modprobe sg), then click Refresh.";
    return "No SCSI generic device (/dev/sg*) can be opened for reading and writing: install the project's udev "
           "rules and add this user to their group (see the README), then log in again.";
}

} // namespace app
