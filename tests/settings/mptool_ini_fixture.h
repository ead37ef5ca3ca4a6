/*
 * Fixture for tests that parse an MP-tool INI file. SetUp and TearDown both zero the shared
 * settings records and reset the INI engine, so each test starts from the same blank state and
 * leaves nothing behind. Load writes the given text into a per-test temp folder and passes that
 * file to ReadMPToolIni, while notices_ collects notifications for the test to inspect.
 */
#pragma once
// Program-wide records and the INI engine reset around each MP-tool INI test.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "settings/mptool_ini.h"
#include "settings/notifier.h"
#include "support/source_tree.h"
#include "support/temp_dir.h"
#include "zavuv/ini_engine.h"

// Zeroes each global record byte by byte and stores 0 into each listed switch, so a value set by
// one test cannot carry into the next.
inline void ResetSettingsRecords() {
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    std::memset(&AP_FwSet, 0, sizeof AP_FwSet);
    std::memset(&AP_RDT_Param, 0, sizeof AP_RDT_Param);
    std::memset(IdentiyData, 0, sizeof IdentiyData);
    for (auto* sw : {&SataBusMode, &EnNoCheckBridge, &EnableWorkOrder, &DumpDebugFile, &DumpPftFile, &DumpDBG,
                     &EnGodMode, &EnCheckefuse, &IsAutoDetect})
        sw->store(0);
}

inline std::filesystem::path SampleMPToolIni() {
    return testsupport::SourceRoot() / "sample" / "MPTOOL.ini";
}

class MPToolIniTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettingsRecords();
        IniEngineReset();
    }
    void TearDown() override {
        ResetSettingsRecords();
        IniEngineReset();
    }

    // Writes text as an INI file in the temp folder and loads it.
    bool Load(const std::string& text, const char* name = "MPTOOL.ini") {
        // The path is kept in a member because ReadMPToolIni receives only its c_str pointer.
        path_ = (dir_ / name).string();
        testsupport::WriteFile(path_, text);
        return ReadMPToolIni(path_.c_str());
    }

    testsupport::TempDir dir_;
    std::string path_;
    settings::ScopedNotifyCollector notices_;
};
