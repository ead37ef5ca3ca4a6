#pragma once
// The program's command-line switches, matched as case-sensitive substrings of the
// arguments joined by blanks. The program reads "AutoExecuteQuit" (run, then end).
#include <span>
#include <string>

struct CommandLineSwitches {
    bool autoExecuteQuit = false;
};

CommandLineSwitches ParseCommandLine(std::span<const std::string> args);
