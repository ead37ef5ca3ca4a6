#pragma once
// Writes an INI file through ProfileIni as one change: the writes are made in memory and the
// file is saved whole, once, only when every write worked. A failed write leaves the file as
// it was.
#include "platform/whole_file.h"
#include "settings/profile_ini.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace settings {

// The file's text after the writes (the file itself is not changed); nothing when a write
// failed or when the file is there but cannot be read.
std::optional<std::string> ProfileFileTextAfter(const std::filesystem::path& file,
                                                const std::function<bool(ProfileIni&)>& write);
// links: what the save does with a link at file (replaces it unless told to follow it).
bool WriteProfileFileWhole(const std::filesystem::path& file, const std::function<bool(ProfileIni&)>& write,
                           platform::LinkRule links = platform::LinkRule::Replace);

} // namespace settings
