/*
 * Gives each test its own empty folder under the system temp directory and removes it with
 * everything in it on destruction. ScopedWorkDir moves both the working directory and the program
 * folder to a given folder and puts them back when it goes out of scope. The remaining helpers
 * read and write whole files as raw bytes and look up a value in INI text.
 */
#include "support/temp_dir.h"

#include "platform/paths.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart, and the counter keeps folders apart
    // within one process, so process 4321 gets vorlane_test_4321_0, then vorlane_test_4321_1.
    path_ = std::filesystem::temp_directory_path() /
            ("vorlane_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // Anything left under the same name from an earlier process with the same id is cleared first,
    // so every test starts in an empty folder.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// previous_ is captured in the initializer, before the switch, so the destructor can return there.
ScopedWorkDir::ScopedWorkDir(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
    platform::SetProgramDir(dir);
}

ScopedWorkDir::~ScopedWorkDir() {
    std::filesystem::current_path(previous_);
    platform::SetProgramDir({});
}

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::filesystem::path& p, std::string_view content) {
    // Missing parent folders are created first, so a test can write straight into a nested path.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string IniKeyValue(const std::string& text, const std::string& key) {
    // Anchoring on a leading newline matches the key only at the start of a line, so "OtherKey="
    // does not match "Key=".
    const std::size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos)
        return "<missing>";
    // The 2 skips the newline and the '='. For text "\nA=5\r\n" and key "A": at is 0 and from is
    // 3, and the value ends at the '\r', which gives "5".
    const std::size_t from = at + key.size() + 2;
    // With no line end after the value, find_first_of returns npos and substr takes the rest of
    // the text.
    return text.substr(from, text.find_first_of("\r\n", from) - from);
}

} // namespace testsupport
