#pragma once
// Golden files: a text compared byte for byte with the copy kept beside the tests.
#include <filesystem>
#include <string>

namespace testsupport {

// Expects text to equal the golden file, which must exist; VORLANE_UPDATE_GOLDEN=1 writes
// the file from text first.
void ExpectGoldenText(const std::filesystem::path& golden, const std::string& text);

} // namespace testsupport
