// vorlane-station-password: sets the settings password of a station. Asks for the password
// twice (without echo on a terminal; one line each from standard input otherwise) and writes
// its salted hash to Station.ini in the program folder (the folder given as the argument, else
// the program folder the main program would use), readable by its owner only.
// Exit code 0: written; 1: refused (empty, not the same twice, no input); 2: not written (also
// when Station.ini is a link or anything but a regular file: what it names is left alone).
#include "platform/paths.h"
#include "settings/pages/settings_password.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {

// One line from standard input; on a terminal the prompt goes to standard error and the
// typing is not echoed.
std::optional<std::string> AskLine(const char* prompt) {
    const bool terminal = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        std::cerr << prompt << std::flush;
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << "\n";
    }
    if (!got)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
        std::cerr << "usage: vorlane-station-password [program folder]\n";
        return 1;
    }
    const std::filesystem::path folder = argc == 2 ? std::filesystem::path(argv[1]) : platform::ProgramDir();
    const std::filesystem::path station = folder / settings::pages::kStationIniName;
    const auto first = AskLine("New settings password: ");
    const auto second = first ? AskLine("Type it again: ") : std::nullopt;
    if (!first || !second) {
        std::cerr << "No password given; " << station.string() << " is unchanged.\n";
        return 1;
    }
    if (first->empty()) {
        std::cerr << "An empty password is refused; " << station.string() << " is unchanged.\n";
        return 1;
    }
    if (*first != *second) {
        std::cerr << "The two passwords differ; " << station.string() << " is unchanged.\n";
        return 1;
    }
    if (std::string why; !settings::pages::WriteStationPasswordHash(station, *first, &why)) {
        std::cerr << "The file " << station.string() << " could not be written"
                  << (why.empty() ? std::string() : ": " + why) << ".\n";
        return 2;
    }
    std::cout << "The settings password of this station is set in " << station.string() << ".\n";
    return 0;
}
