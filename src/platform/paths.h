#pragma once
// The program folder and the paths of settings and data files under it.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The folder named by VORLANE_HOME when it is set (a relative name from the working folder,
// as an absolute path), else the folder of the executable.
std::filesystem::path ProgramDir();
// Overrides the program folder (tests); an empty path goes back to the rule above.
void SetProgramDir(const std::filesystem::path& dir);

// True when a path from an INI counts as absolute: it contains ":\" or starts with "/".
bool IsAbsoluteIniPath(std::string_view text);

// Turns a name written the Windows way ("PARA\\Para_NULL.ini", "log\\PFT_1.log") into a
// path: backslashes become folder separators; a relative name is put under base
// (the program folder when base is empty). An absolute name is only converted.
std::filesystem::path ResolvePath(std::string_view text, const std::filesystem::path& base = {});

// Makes one safe file-name component out of outside text (serial numbers, drive texts,
// bar codes): letters, digits, '-', '_' and '.' are kept, anything else becomes '_',
// leading dots become '_', the result is at most maxLen bytes and never empty ("_").
std::string SafeFileNameComponent(std::string_view text, std::size_t maxLen = 64);

} // namespace platform
