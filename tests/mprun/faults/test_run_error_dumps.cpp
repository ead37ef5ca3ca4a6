// The error dump of each procedure failure after a whole run: the records are read where the
// failing procedure left them, decoded with the port's own scan-result list, and the detail
// code the procedure gave stays in the port record.
#include "fault_run_fixture.h"

namespace {

using namespace fault_test;

class ErrorDumpRunTest : public FaultRunTest {
protected:
    // The one dump file of the port (1-based number in its name).
    std::string Dump(int port) const {
        const std::string tag = "_" + std::string(port + 1 < 10 ? "0" : "") + std::to_string(port + 1) + "_";
        std::string text;
        int found = 0;
        for (const auto& e : std::filesystem::directory_iterator(logFolder)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("Error_", 0) == 0 && name.find(tag) != std::string::npos) {
                text = testsupport::ReadFile(e.path());
                ++found;
            }
        }
        EXPECT_EQ(found, 1) << "port " << port + 1;
        return text;
    }
};

TEST_F(ErrorDumpRunTest, TestProcedureFailuresDumpTheirOwnRecords) {
    AP_INIState.bCheckDataPath = 1;
    AP_INIState.bCheckVID = 1; // the VID failure is listed in the port's scan-result list
    for (uint8_t& t : AP_INIState.bCheckVIDThreshold)
        t = 2;
    AttachFaultDrives(5);
    auto diagnostics = [&](int port, const std::function<void(sim::SimDiagnostics&)>& set) {
        sim::SimDiagnostics d;
        set(d);
        drives[static_cast<std::size_t>(port)]->SetDiagnostics(d);
    };
    diagnostics(0, [](sim::SimDiagnostics& d) { d.deadCe = {{0, 1}}; });
    diagnostics(1, [](sim::SimDiagnostics& d) { d.vidOf[{1, 1}] = {0x20, 0x20, 0x01, 0x20, 0x20}; });
    diagnostics(2, [](sim::SimDiagnostics& d) { d.diagnosticFailures[1] = {}; }); // sector buffer
    diagnostics(3, [](sim::SimDiagnostics& d) {
        d.diagnosticFailures[4] = {1, -1, {1, 1}}; // data path, its record naming channel 1 bank 1
    });
    ASSERT_TRUE(StartRun());

    EXPECT_EQ(Dump(0), "#FlashModule fail(2)\r\nScan Result -  ID: 00 00 00 00 00 00 (Ch#00, Bank#01)\r\n");
    EXPECT_EQ(Dump(1), "#FlashModule fail(2)\r\n[CHECK VID] Fail\r\n"
                       "CH1 BK1 CHECK VID Fail! VID: 0x20 0x20 0x01 0x20 0x20\r\n");
    EXPECT_EQ(gPortDevInfo[2].nErrorCode, 4);
    EXPECT_EQ(gPortDevInfo[2].nErrorSubCode, 64);
    EXPECT_EQ(Dump(2), "#FlashInterfaceTest - Check control sram fail\r\n");
    EXPECT_EQ(gPortDevInfo[3].nErrorSubCode, 67);
    EXPECT_EQ(Dump(3), "#FlashInterfaceTest - Check data path fail\r\nData Path Fail. Ch#01, Bank#01\r\n");
    EXPECT_EQ(gPortDevInfo[4].nErrorSubCode, 0); // passed
}

TEST_F(ErrorDumpRunTest, PreformatFailureDumpsItsHeadingAndRecords) {
    UseMpItems();
    AttachFaultDrives(2, DriveKind::Mp);
    faults.At(0, "Preformat", [d = drives[0]] {
        sim::FaultRule r;
        r.action = sim::FaultAction::ControlFail;
        d->AddFault(r);
    });
    ASSERT_TRUE(StartRun());
    EXPECT_EQ(gPortDevInfo[0].nErrorCode, 9);
    const int detail = gPortDevInfo[0].nErrorSubCode;
    EXPECT_GE(detail, 240);
    EXPECT_LE(detail, 248);
    EXPECT_EQ(Dump(0).rfind("#Preformat - ", 0), 0u) << Dump(0);
}

// The diagnostic program refuses the remap pages: the dump has the step's heading and the line
// of the record the step left as the first of its detail record (bId 9, from byte 1).
TEST_F(ErrorDumpRunTest, RefusedRemapTableDumpsTheLineOfItsRecord) {
    UseMpItems();
    AP_INIState.EnCheckRemap = 1;
    AttachFaultDrives(1, DriveKind::Mp);
    sim::FaultRule refuse;
    refuse.match = sim::FaultMatchKind::VendorOpcode;
    refuse.code = 0x32; // the remap-table test
    drives[0]->AddFault(refuse);
    ASSERT_TRUE(StartRun());
    EXPECT_EQ(gPortDevInfo[0].nErrorCode, 9);
    EXPECT_EQ(gPortDevInfo[0].nErrorSubCode, 244);
    EXPECT_EQ(Dump(0), "#Preformat - Test Remap Table Fail\r\nTest Remap Table Fail\r\n");
}

} // namespace
