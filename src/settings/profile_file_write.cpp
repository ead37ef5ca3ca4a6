#include "settings/profile_file_write.h"

#include "platform/whole_file.h"

#include <system_error>

namespace settings {

std::optional<std::string> ProfileFileTextAfter(const std::filesystem::path& file,
                                                const std::function<bool(ProfileIni&)>& write) {
    ProfileIni ini(file);
    std::error_code ec;
    // A file that is there but cannot be read is not replaced by the writes alone.
    if (!ini.Loaded() && std::filesystem::exists(file, ec))
        return std::nullopt;
    ini.HoldSaves();
    if (!write(ini))
        return std::nullopt;
    return ini.Text();
}

bool WriteProfileFileWhole(const std::filesystem::path& file, const std::function<bool(ProfileIni&)>& write,
                           platform::LinkRule links) {
    const std::optional<std::string> text = ProfileFileTextAfter(file, write);
    return text && platform::WriteFileWhole(file, *text, links);
}

} // namespace settings
