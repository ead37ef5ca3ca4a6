// vorlane-station-password: sets the settings password of a station. Asks for the password
// twice (without echo on a terminal; one line each from standard input otherwise) and writes
// its salted hash to Station.ini in the program folder given as the argument, readable by its
// owner only. The folder is always named: the one a program started elsewhere (under sudo,
// without VORLANE_HOME) would take is not the station's. The file belongs
// to the program folder's owner, the account that runs the program: run by root (sudo) the tool
// gives it to that account; run by any other account it refuses and names the one to use.
// Exit code 0: written (also --help); 1: refused (empty, not the same twice, no input, wrong
// use, no folder named); 2: not written (no such folder, a folder without MPTOOL.ini, a folder
// of another account, or Station.ini a link, anything but a regular file, or a file that cannot
// be read or written: what it names is left alone).
#include "settings/pages/settings_password.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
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

constexpr const char* kUsage =
    "usage: vorlane-station-password <program folder>\n"
    "Sets the settings password of a station. Asks for the password twice and writes its salted\n"
    "hash to Station.ini in the program folder named (the folder that holds MPTOOL.ini, the\n"
    "program's VORLANE_HOME), keeping the file's other lines. The file is readable by its owner\n"
    "only and belongs to the owner of the program folder, the account that runs the program: run\n"
    "the tool as that account, or as root (sudo), which gives the file to that account.\n"
    "Exit code 0: written; 1: refused (empty, not the same twice, no input, no folder named);\n"
    "2: not written (no such folder, a folder without MPTOOL.ini, a folder of another account, or a\n"
    "Station.ini that cannot be read or written).\n";

// An account's name, or "uid N" when the system knows none; its first group in group.
std::string AccountName(uid_t uid, gid_t& group) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> text(16384);
    if (getpwuid_r(uid, &entry, text.data(), text.size(), &found) == 0 && found != nullptr) {
        group = found->pw_gid;
        return found->pw_name;
    }
    return "uid " + std::to_string(uid);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        std::cout << kUsage;
        return 0;
    }
    if (argc != 2) {
        // Without a folder nothing says which station is meant: a folder taken from the
        // environment would be the tool's own under sudo, and the station would keep the
        // built-in password.
        if (argc < 2)
            std::cerr << "Name the program folder whose Station.ini is written; nothing is written.\n";
        std::cerr << kUsage;
        return 1;
    }
    const std::filesystem::path folder = argv[1];
    const std::filesystem::path station = folder / settings::pages::kStationIniName;
    // The folder and its owner are checked before the password is asked.
    struct stat st {};
    const bool found = ::stat(folder.c_str(), &st) == 0;
    if (!found || !S_ISDIR(st.st_mode)) {
        const std::string what = found             ? " is not a folder"
                                 : errno == ENOENT ? " does not exist"
                                                   : std::string(" cannot be reached: ") + std::strerror(errno);
        std::cerr << "The program folder " << folder.string() << what << "; nothing is written.\n";
        return 2;
    }
    // A mistyped folder would give a Station.ini that no program reads, and the station would
    // keep the built-in password: a program folder holds the program's MPTOOL.ini.
    std::error_code ec;
    if (!std::filesystem::exists(folder / "MPTOOL.ini", ec)) {
        std::cerr << "The folder " << folder.string() << " holds no MPTOOL.ini: it is not a program folder; nothing is "
                  << "written.\n";
        return 2;
    }
    gid_t group = st.st_gid;
    const std::string owner = AccountName(st.st_uid, group);
    std::optional<platform::FileOwner> giveTo;
    if (st.st_uid != ::geteuid()) {
        if (::geteuid() != 0) {
            std::cerr << "The program folder " << folder.string() << " belongs to " << owner
                      << ", the account that runs the program: run vorlane-station-password as " << owner
                      << " (or with sudo), so that the program can read " << station.filename().string()
                      << "; nothing is written.\n";
            return 2;
        }
        giveTo = platform::FileOwner{st.st_uid, group};
    }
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
    if (std::string why; !settings::pages::WriteStationPasswordHash(station, *first, &why, giveTo)) {
        std::cerr << "The file " << station.string() << " could not be written"
                  << (why.empty() ? std::string() : ": " + why) << ".\n";
        return 2;
    }
    std::cout << "The settings password of this station is set in " << station.string() << " (owner " << owner
              << ", readable by it only).\n";
    return 0;
}
