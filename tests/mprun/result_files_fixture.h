#pragma once
// A run's ports and settings for the result-file tests, and golden-file comparison.
#include "mprun/result_files.h"
#include "support/golden.h"
#include "support/source_tree.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mprun_test {

inline std::filesystem::path GoldenDir() {
    return testsupport::SourceRoot() / "tests" / "mprun" / "golden";
}

// Compares a written file with its golden copy; VORLANE_UPDATE_GOLDEN=1 rewrites the copy.
inline void ExpectGolden(const std::filesystem::path& written, const char* goldenName) {
    testsupport::ExpectGoldenText(GoldenDir() / goldenName, testsupport::ReadFile(written));
}

inline std::tm LocalTime(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
}

inline mprun::PortResult Port(int port, const std::string& serial, int executeStatus) {
    mprun::PortResult p;
    p.port = port;
    p.devicePath = "/dev/sg" + std::to_string(port + 2);
    p.serial = serial;
    p.serialWritten = true;
    p.serialFromCounter = true;
    p.wwnWritten = true;
    p.ppid = "PP" + std::to_string(port);
    p.wwn = "5000000000000" + std::to_string(port);
    p.executeStatus = executeStatus;
    return p;
}

} // namespace mprun_test
