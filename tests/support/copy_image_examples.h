#pragma once
// The example copy-image scripts of packaging/copy-image-examples copied into a program folder,
// their settings set as a station sets them (the line "FILESYSTEM=" and the line "TABLE=").
#include <filesystem>
#include <string>

namespace testsupport {

void InstallCopyImageExamples(const std::filesystem::path& folder, const std::string& fileSystem,
                              const std::string& table);

} // namespace testsupport
