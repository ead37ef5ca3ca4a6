/*
 * Compares a text with a golden file. When VORLANE_UPDATE_GOLDEN is set to any value, the file and
 * its folders are written from the text first, so the comparison that follows passes.
 */
#include "support/golden.h"

#include "platform/whole_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace testsupport {

void ExpectGoldenText(const std::filesystem::path& golden, const std::string& text) {
    if (std::getenv("VORLANE_UPDATE_GOLDEN") != nullptr) {
        std::filesystem::create_directories(golden.parent_path());
        ASSERT_TRUE(platform::WriteFileWhole(golden, text)) << golden;
    }
    ASSERT_TRUE(std::filesystem::is_regular_file(golden)) << golden;
    EXPECT_EQ(ReadFile(golden), text) << "golden file " << golden;
}

} // namespace testsupport
