#include "support/process_runs.h"

#include <fstream>
#include <string>

namespace testsupport {

bool ProcessRuns(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The state follows the command name, which is in parentheses and may hold any character.
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

} // namespace testsupport
