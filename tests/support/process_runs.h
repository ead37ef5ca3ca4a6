#pragma once
#include <sys/types.h>

namespace testsupport {

// Whether the process runs: it exists and is no zombie (a killed one waiting for its reaper has
// ended).
bool ProcessRuns(pid_t pid);

} // namespace testsupport
