#include "app/profile_file_write.h"

#include <system_error>

namespace app {

bool WriteProfileFileWhole(const std::filesystem::path& file, const std::function<bool(settings::ProfileIni&)>& write) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path copy = file;
    copy += ".new";
    fs::remove(copy, ec);
    if (fs::exists(file, ec) && !fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec))
        return false;
    bool ok = false;
    {
        settings::ProfileIni ini(copy);
        ok = write(ini);
    }
    if (ok) {
        fs::rename(copy, file, ec);
        ok = !ec;
    }
    if (!ok)
        fs::remove(copy, ec);
    return ok;
}

} // namespace app
