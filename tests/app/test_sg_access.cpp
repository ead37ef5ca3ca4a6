/*
 * Checks that SgAccessProblem returns a message when a device folder holds no sg node or does not
 * exist, and returns nothing once a node such as sg3 appears.
 */
#include "app/sg_access.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using testsupport::TempDir;
using testsupport::WriteFile;

TEST(SgAccess, ToldWhenNoNodeOpens) {
    TempDir dev;
    WriteFile(dev / "sda", "");
    WriteFile(dev / "sgx", ""); // not an sg node name
    const auto none = app::SgAccessProblem(dev.path());
    ASSERT_TRUE(none.has_value());
    EXPECT_NE(none->find("No SCSI generic device (/dev/sg*) exists"), std::string::npos);
    EXPECT_FALSE(app::SgAccessProblem(dev.path() / "missing").value().empty());

    WriteFile(dev / "sg3", "");
    EXPECT_FALSE(app::SgAccessProblem(dev.path()).has_value());
}
