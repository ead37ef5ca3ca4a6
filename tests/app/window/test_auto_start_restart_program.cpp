// The program's own entry on a copy of the demo with EnAutoTest on: a line's run (AutoExecuteQuit,
// the line's own START) leaves its lot in the station file; the program closed and started again with the lot's drives
// in starts no run by itself, and says it waits for START. Started again with AutoExecuteQuit, the
// line's START runs the drives in the sockets, and no line says that anything waits.
#include "app/last_lot_file.h"
#include "program_run.h"

#include <QStringList>
#include <algorithm>

namespace fs = std::filesystem;

TEST(AutoStartRestartProgram, AStartWithTheLastLotsDrivesInRunsNothingUntilStart) {
    ProgramFolder folder;
    const fs::path home = folder.home.path();
    const fs::path ini = home / "MPTOOL.ini";
    std::string text = testsupport::ReadFile(ini);
    const std::size_t at = text.find("\nEnAutoTest=0");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 13, "\nEnAutoTest=3");
    testsupport::WriteFile(ini, text);

    const ProgramRun lot =
        RunProgram(home, {"ClearInitFunc", "InitFunc6", "AutoExecuteQuit"}, testsupport::kProgramWaitMs);
    ASSERT_TRUE(lot.ended) << lot.out;
    ASSERT_NE(lot.out.find("Port(1): PASS "), std::string::npos) << lot.out;
    // The command line's AutoExecuteQuit is the line's START: no line says the start waits for it.
    EXPECT_EQ(lot.out.find("the automatic start waits for START"), std::string::npos) << lot.out;
    const std::string kept = testsupport::ReadFile(home / app::kLastLotFile);
    std::string why;
    const auto parsed = app::ParseLastLot(kept, why);
    ASSERT_TRUE(parsed) << why << "\n" << kept;
    EXPECT_EQ(parsed->size(), 3u) << kept;
    const std::size_t rows = DailyRows(home / "log");
    ASSERT_EQ(rows, 3u);

    // Started again by hand (no AutoExecute), the drives untouched: the first pass counts three
    // EnAutoTest drives and says the automatic start waits for START, and for well over the
    // automatic start's 3 s after that nothing runs.
    const ProgramRun again = RunProgramUntilShown(home, {}, "the automatic start waits for START", 6000);
    EXPECT_FALSE(again.ended) << again.out;
    EXPECT_NE(again.out.find("the automatic start waits for START: the drives in the sockets may be the last lot's"),
              std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find("Port discovery: "), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("Flash Module Test"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find(": PASS "), std::string::npos) << again.out;
    EXPECT_EQ(DailyRows(home / "log"), rows);
    EXPECT_EQ(testsupport::ReadFile(home / app::kLastLotFile), kept);

    const ProgramRun line = RunProgram(home, {"ClearInitFunc", "InitFunc6", "AutoExecuteQuit"}, 100000);
    ASSERT_TRUE(line.ended) << line.out;
    EXPECT_EQ(line.out.find("the automatic start waits"), std::string::npos) << line.out;
    const std::string told =
        "Automatic start: AutoExecuteQuit on the command line presses START, which starts the drives in the sockets";
    const std::size_t once = line.out.find(told);
    EXPECT_NE(once, std::string::npos) << line.out;
    EXPECT_EQ(line.out.find(told, once + 1), std::string::npos) << line.out;
    EXPECT_EQ(DailyRows(home / "log"), rows + 3);
}
