#include "platform/paths.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace platform {
namespace {
std::mutex g_mutex;
std::filesystem::path g_override;

std::filesystem::path ExecutableDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::filesystem::current_path(ec);
    return exe.parent_path();
}
} // namespace

std::filesystem::path ProgramDir() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty())
            return g_override;
    }
    // A relative name is the working folder's: made absolute here, so that a path joined to
    // it (the settings file's) is never joined to it a second time.
    if (const char* home = std::getenv("VORLANE_HOME"); home && *home) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(home, ec);
        return ec ? std::filesystem::path(home) : absolute;
    }
    return ExecutableDir();
}

void SetProgramDir(const std::filesystem::path& dir) {
    std::lock_guard lock(g_mutex);
    g_override = dir;
}

bool IsAbsoluteIniPath(std::string_view text) {
    return text.find(":\\") != std::string_view::npos || (!text.empty() && text.front() == '/');
}

std::filesystem::path ResolvePath(std::string_view text, const std::filesystem::path& base) {
    std::string converted(text);
    for (char& c : converted)
        if (c == '\\')
            c = '/';
    if (IsAbsoluteIniPath(text))
        return {converted};
    // Drop leading separators of a relative name so that it stays under the base.
    std::size_t start = 0;
    while (start < converted.size() && converted[start] == '/')
        ++start;
    const std::filesystem::path root = base.empty() ? ProgramDir() : base;
    return root / converted.substr(start);
}

std::string SafeFileNameComponent(std::string_view text, std::size_t maxLen) {
    if (maxLen == 0)
        maxLen = 1;
    std::string out;
    out.reserve(std::min(text.size(), maxLen));
    for (char ch : text) {
        if (out.size() >= maxLen)
            break;
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                          c == '_' || c == '.';
        out.push_back(keep ? ch : '_');
    }
    for (char& c : out) {
        if (c != '.')
            break;
        c = '_';
    }
    if (out.empty())
        out = "_";
    return out;
}

} // namespace platform
