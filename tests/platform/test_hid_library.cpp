#include "platform/debug_output.h"
#include "platform/hid_library.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HidLibrary, MissingMessageNamesTheSoname) {
    EXPECT_EQ(platform::HidLibraryMissingMessage(), "Can't find libhidapi-hidraw.so.0!");
}

// A library that sits only in the program folder (and the working directory) is not found:
// the lookup is by soname through the system's search alone.
TEST(HidLibrary, ProgramFolderIsNotSearched) {
    testsupport::TempDir dir;
    testsupport::ScopedWorkDir work(dir.path());
    const char* name = "libvorlane-hid-probe.so.0";
    testsupport::WriteFile(dir / name, "not a library");
    std::string log;
    platform::SetDebuggerSink([&](std::string_view line) { log += line; });
    EXPECT_EQ(platform::LoadHidLibrary(name), nullptr);
    platform::SetDebuggerSink({});
    EXPECT_NE(log.find("cannot load libvorlane-hid-probe.so.0"), std::string::npos);
    EXPECT_NE(log.find("No such file"), std::string::npos) << log; // not found, not "found and invalid"
}

} // namespace

namespace {

TEST(HidLibrary, SystemLibraryBoundOnceWhenInstalled) {
    const platform::HidApi* api = platform::HidLibrary();
    if (api == nullptr) {
        GTEST_SKIP() << "libhidapi-hidraw.so.0 is not installed";
    }
    EXPECT_NE(api->hid_open, nullptr);
    EXPECT_NE(api->hid_write, nullptr);
    EXPECT_NE(api->hid_send_feature_report, nullptr);
    EXPECT_EQ(platform::HidLibrary(), api);
}

} // namespace
