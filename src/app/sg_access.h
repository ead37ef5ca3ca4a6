#pragma once
// Whether the program can reach real drives: an operator without access to the SCSI generic
// nodes sees an empty port list; this tells the operator why, once, at start-up.
#include <filesystem>
#include <optional>
#include <string>

namespace app {

// The message to show when no sg node of devDir can be opened for reading and writing
// (none there, or none permitted); nothing when at least one opens.
std::optional<std::string> SgAccessProblem(const std::filesystem::path& devDir = "/dev");

} // namespace app
