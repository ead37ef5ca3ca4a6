// The station file as the program reads it: only a missing file is "no station settings"; a
// file that is there is read whole, or refused with the reason when it cannot be taken as one.
#include "settings/station_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using settings::ReadStationFile;
using settings::StationFile;

TEST(StationFile, OnlyAMissingFileIsAbsentAndAFileTooLargeIsRefused) {
    testsupport::TempDir dir;
    const std::filesystem::path file = dir.path() / "Station.ini";
    EXPECT_EQ(ReadStationFile(file).state, StationFile::State::Absent);
    EXPECT_EQ(ReadStationFile(file).Value("MesLogRoot"), "");

    testsupport::WriteFile(file, "[Station]\r\nMesLogRoot = line7 \r\n");
    StationFile s = ReadStationFile(file);
    EXPECT_EQ(s.state, StationFile::State::Read);
    EXPECT_EQ(s.Value("MesLogRoot"), "line7");

    testsupport::WriteFile(file, "[Station]\nMesLogRoot=line7\n;" + std::string(settings::kStationFileMaxBytes, 'x'));
    s = ReadStationFile(file);
    EXPECT_TRUE(s.Unreadable());
    EXPECT_EQ(s.Value("MesLogRoot"), "") << "nothing of a refused file is taken";
    EXPECT_EQ(s.Problem(), "The station file " + file.string() + " cannot be read (it is larger than 1048576 bytes)");
}

} // namespace
