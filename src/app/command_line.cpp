#include "app/command_line.h"

CommandLineSwitches ParseCommandLine(std::span<const std::string> args) {
    std::string line;
    for (const std::string& a : args) {
        if (!line.empty())
            line += ' ';
        line += a;
    }
    CommandLineSwitches s;
    s.autoExecuteQuit = line.find("AutoExecuteQuit") != std::string::npos;
    return s;
}
