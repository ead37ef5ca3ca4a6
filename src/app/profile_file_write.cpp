#include "app/profile_file_write.h"

#include <system_error>

namespace app {

bool WriteProfileFileWhole(const std::filesystem::path& file, const std::function<bool(settings::ProfileIni&)>& write) {
    settings::ProfileIni ini(file);
    std::error_code ec;
    // A file that is there but cannot be read is not replaced by the writes alone.
    if (!ini.Loaded() && std::filesystem::exists(file, ec))
        return false;
    ini.HoldSaves();
    return write(ini) && ini.SaveHeld();
}

} // namespace app
