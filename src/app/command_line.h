#pragma once
// The program's command-line switches, matched as case-sensitive substrings of the
// command line's words joined by blanks (the caller passes the program path first): "ClearInitFunc" unticks every test
// item, "InitFunc%d" ticks item n (so "InitFunc1" is also found inside "InitFunc12"),
// "AutoExecute" arms the automatic start and "AutoExecuteQuit" also ends the program after
// the run ("AutoExecuteQuit" satisfies "AutoExecute").
#include <span>
#include <string>
#include <vector>

struct CommandLineSwitches {
    bool clearInitFunc = false;
    std::vector<bool> initFunc; // one per test item: tick it
    bool autoExecute = false;
    bool autoExecuteQuit = false;
};

// itemCount: the number of items of the test-item list.
CommandLineSwitches ParseCommandLine(std::span<const std::string> args, int itemCount = 0);

// The switches applied to the test-item ticks (ticking this way runs no check handler).
void ApplyInitFuncSwitches(const CommandLineSwitches& s, std::span<bool> ticked);
