// A download that fails after the page carrying its serial went out leaves that serial on the
// drive: it is never handed out again, and the run's records name it. One that fails before
// keeps it off the drive, and SNErrReuse gives it to the next drive. Through START on the demo's
// drives, with the drive on port 3 failing its download at a chosen page.
#include "serial_line_fixture.h"

namespace {

struct FailedDownloadCase {
    const char* name;
    int failAt;          // the logical page whose program fails: 22 before the information page, 24 after
    bool reuse;          // SNErrReuse
    const char* cell;    // the failed port's serial cell
    const char* newSN;   // its MES NewSN
    const char* carried; // what its information page holds
    const char* nextSN;  // what the next START gives the drive on port 1
};

void PrintTo(const FailedDownloadCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedDownloadSerialTest : public SerialLineTest, public ::testing::WithParamInterface<FailedDownloadCase> {};

TEST_P(FailedDownloadSerialTest, NoSerialIsOnTwoDrivesAndTheRecordsNameWhatEachCarries) {
    const FailedDownloadCase& c = GetParam();
    SetKeys(Home() / "MPTOOL.ini", {{"SNErrReuse", c.reuse ? "1" : "0"}});
    auto form = ReadyForm();
    for (uint16_t block = 0; block < 4; ++block)
        scenario_->Drive("ssd3")->InjectPageProgramFailure({0, 0, block, wPageMap[c.failAt]});
    NewMesSerials();

    Start(*form);
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, -1);
    EXPECT_EQ(gPortDevInfo[2].nErrorCode, 10); // Download
    const auto lines = DailyLogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0][4], "YW_000000001");
    EXPECT_EQ(lines[2][4], c.cell);
    EXPECT_EQ(NewMesSerials(), (std::multiset<std::string>{"YW_000000001", "", c.newSN}));
    EXPECT_EQ(InfoPageSerial("ssd3"), c.carried);

    // The failed drive is set aside; the line goes on with the others.
    PortCheckBox[2]->setChecked(false);
    Start(*form);
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    const std::string next = Booted("ssd1", 0).serial;
    EXPECT_EQ(next, c.nextSN);
    EXPECT_NE(next, InfoPageSerial("ssd3"));
}

INSTANTIATE_TEST_SUITE_P(
    Window, FailedDownloadSerialTest,
    ::testing::Values(FailedDownloadCase{"BeforeItsSerialReused", 22, true, "VD1000000000000003", "", "",
                                         "YW_000000003"},
                      FailedDownloadCase{"AfterItsSerialReused", 24, true, "YW_000000003", "YW_000000003",
                                         "YW_000000003", "YW_000000004"},
                      FailedDownloadCase{"BeforeItsSerial", 22, false, "VD1000000000000003", "", "", "YW_000000004"},
                      FailedDownloadCase{"AfterItsSerial", 24, false, "YW_000000003", "YW_000000003", "YW_000000003",
                                         "YW_000000004"}),
    [](const ::testing::TestParamInfo<FailedDownloadCase>& info) { return std::string(info.param.name); });

} // namespace
