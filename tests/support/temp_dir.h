#pragma once
// A fresh temporary folder for one test, removed afterwards; optionally the working
// directory and the program folder while it lives.
#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    std::filesystem::path path_;
};

// Makes dir the working directory and the program folder for its lifetime.
class ScopedWorkDir {
public:
    explicit ScopedWorkDir(const std::filesystem::path& dir);
    ~ScopedWorkDir();
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

private:
    std::filesystem::path previous_;
};

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, std::string_view content);
// The value of the first "key=" line of an INI text; "<missing>" when there is none.
std::string IniKeyValue(const std::string& text, const std::string& key);

} // namespace testsupport
