#pragma once
// Writes an INI file through ProfileIni as one change: the writes are made in memory and the
// file is saved whole, once, only when every write worked. A failed write leaves the file as
// it was.
#include "settings/profile_ini.h"

#include <filesystem>
#include <functional>

namespace app {

bool WriteProfileFileWhole(const std::filesystem::path& file, const std::function<bool(settings::ProfileIni&)>& write);

} // namespace app
