#pragma once
// The process-wide trace channel in place of the debugger output: one write per line to
// standard error. Tests can capture it.
#include <cstddef>
#include <functional>
#include <string_view>

namespace platform {

void DebuggerOutput(const char* text, std::size_t length);

// Replaces the sink (tests); an empty function restores standard error.
void SetDebuggerSink(std::function<void(std::string_view)> sink);

} // namespace platform
