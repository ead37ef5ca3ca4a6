/*
 * Joins the command-line words with blanks and finds each switch in that text as a substring, and
 * ApplyInitFuncSwitches then clears the ticks when asked before setting the requested ones.
 */
#include "app/command_line.h"

#include <algorithm>

CommandLineSwitches ParseCommandLine(std::span<const std::string> args, int itemCount) {
    std::string line;
    for (const std::string& a : args) {
        if (!line.empty())
            line += ' ';
        line += a;
    }
    const auto has = [&line](const std::string& s) { return line.find(s) != std::string::npos; };
    CommandLineSwitches s;
    s.clearInitFunc = has("ClearInitFunc");
    // A negative itemCount gives an empty vector, and the loop below then runs no times.
    s.initFunc.resize(static_cast<std::size_t>(std::max(itemCount, 0)));
    for (int n = 0; n < itemCount; ++n)
        s.initFunc[static_cast<std::size_t>(n)] = has("InitFunc" + std::to_string(n));
    s.autoExecute = has("AutoExecute");
    s.autoExecuteQuit = has("AutoExecuteQuit");
    return s;
}

void ApplyInitFuncSwitches(const CommandLineSwitches& s, std::span<bool> ticked) {
    if (s.clearInitFunc)
        std::fill(ticked.begin(), ticked.end(), false);
    for (std::size_t n = 0; n < ticked.size() && n < s.initFunc.size(); ++n)
        if (s.initFunc[n])
            ticked[n] = true;
}
