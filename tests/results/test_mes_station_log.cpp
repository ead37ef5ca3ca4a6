// The MES station log: the file's bytes, its name and where it goes when the folder fails.
#include "platform/whole_file.h"
#include "results/mes_station_log.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

MesLogFields Fixture(const std::filesystem::path& root) {
    MesLogFields f;
    f.oldSN = "OLD0001";
    f.newSN = "AB12";
    f.root = root;
    f.time = {2024, 3, 5, 7, 8, 9};
    return f;
}

TEST(MesStationLog, PassedRunWritesTheWholeFileByteForByte) {
    testsupport::TempDir dir;
    ASSERT_TRUE(SaveNurbLog(0, Fixture(dir.path())));
    EXPECT_EQ(ReadAll(dir / "MES_Log" / "20240305_070809_AB12.slog"),
              "[LogData]\r\nBusType=SATA\r\nOldSN=OLD0001\r\nNewSN=AB12\r\nTime=2024-03-05 07:08:09\r\n"
              "Result=Pass\r\nErrorDesc=\r\nRDT Result=Pass\r\nStation=RDTLomsi\r\n");
}

TEST(MesStationLog, ResultErrorAndStationLines) {
    struct Case {
        bool runFail, rdtFail;
        uint8_t row, station;
        const char* expected; // the lines from Result= on
    } cases[] = {
        {true, false, 77, 0, "Result=Fail\r\nErrorDesc=P05\r\nRDT Result=Pass\r\nStation=RDTLomsi\r\n"},
        {false, true, 0, 1, "Result=Pass\r\nErrorDesc=\r\nRDT Result=Fail\r\nStation=BurnInLomsi\r\n"},
        {false, false, 0, 2, "Result=Pass\r\nErrorDesc=\r\nRDT Result=Pass\r\nStation=AssemblyLomsi\r\n"},
        {false, false, 0, 3, "Result=Pass\r\nErrorDesc=\r\nRDT Result=Pass\r\n"},    // no Station line
        {true, false, 103, 255, "Result=Fail\r\nErrorDesc=\r\nRDT Result=Pass\r\n"}, // row past the table
    };
    for (const Case& c : cases) {
        MesLogFields f = Fixture({});
        f.runFail = c.runFail;
        f.rdtResultFail = c.rdtFail;
        f.errorRow = c.row;
        f.station = c.station;
        const std::string text = MesLogText(f);
        EXPECT_TRUE(text.ends_with("Time=2024-03-05 07:08:09\r\n" + std::string(c.expected))) << text;
    }
}

TEST(MesStationLog, FileNameKeepsTheSerialSafe) {
    const struct {
        const char* serial;
        const char* name;
    } cases[] = {
        {"AB12", "20240305_070809_AB12.slog"},
        {"", "20240305_070809_.slog"},         // empty: the bare underscore
        {"../x", "20240305_070809____x.slog"}, // no folder step out of MES_Log
        {"S N/1", "20240305_070809_S_N_1.slog"},
    };
    EXPECT_EQ(MesLogFileName(Fixture({}), 0), "20240305_070809_AB12(0).slog");
    for (const auto& c : cases) {
        MesLogFields f = Fixture({});
        f.newSN = c.serial;
        EXPECT_EQ(MesLogFileName(f), c.name) << c.serial;
        // The text keeps the serial as it is.
        EXPECT_NE(MesLogText(f).find("NewSN=" + std::string(c.serial) + "\r\n"), std::string::npos);
    }
}

// Three ports with one new serial ending in the same second: three records, none replaced,
// the later ones under the "(i)" names. Each record is written and flushed once, whichever
// name it takes (a station's ports ending together without serials share every name).
TEST(MesStationLog, SameNameInTheSameSecondKeepsEveryRecord) {
    testsupport::TempDir dir;
    int flushes = 0;
    platform::SetWholeFileStepHookForTest([&flushes](platform::WholeFileStep step, const std::filesystem::path&) {
        flushes += step == platform::WholeFileStep::Written ? 1 : 0;
    });
    for (const char* old : {"OLD1", "OLD2", "OLD3"}) {
        MesLogFields f = Fixture(dir.path());
        f.oldSN = old;
        flushes = 0;
        ASSERT_TRUE(SaveNurbLog(0, f));
        EXPECT_EQ(flushes, 1) << old;
    }
    platform::SetWholeFileStepHookForTest({});
    const std::filesystem::path folder = dir / "MES_Log";
    EXPECT_NE(ReadAll(folder / "20240305_070809_AB12.slog").find("OldSN=OLD1\r\n"), std::string::npos);
    EXPECT_NE(ReadAll(folder / "20240305_070809_AB12(0).slog").find("OldSN=OLD2\r\n"), std::string::npos);
    EXPECT_NE(ReadAll(folder / "20240305_070809_AB12(1).slog").find("OldSN=OLD3\r\n"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator{}), 3);
}

TEST(MesStationLog, FolderThatCannotBeMadeIsOnlyAFailedWrite) {
    testsupport::TempDir dir;
    std::ofstream(dir / "MES_Log") << "a file in the folder's place";
    EXPECT_FALSE(SaveNurbLog(0, Fixture(dir.path())));
    EXPECT_FALSE(SaveNurbLog(0, Fixture(dir / "missing" / "deeper")));
    EXPECT_EQ(ReadAll(dir / "MES_Log"), "a file in the folder's place");
}

} // namespace
