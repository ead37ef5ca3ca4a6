// Set Max LBA through START on a hub of three drives: two behind SATA bridges, which carry the
// ATA commands, and one behind the vendor bridge (type 10), whose path carries none. The SATA
// bridges' drives get READ NATIVE MAX ADDRESS and SET MAX ADDRESS (or their EXT forms for a
// count past 28 bits) and pass; the vendor bridge's port, where the commands would answer
// success unsent, fails with its row and says why.
#include "bridge_hub_fixture.h"

#include <QListWidget>

namespace {

class RunSetMaxLbaTest : public BridgeHubTest {
protected:
    // The ATA commands the drive received, in order.
    std::vector<uint8_t> AtaCommands(const char* drive) const {
        std::vector<uint8_t> out;
        for (const sim::TranscriptEntry& e : scenario_->Drive(drive)->Transcript())
            if (e.hasAta)
                out.push_back(e.ataCommand);
        return out;
    }
};

TEST_F(RunSetMaxLbaTest, OnlyTheVendorBridgePortFailsAndSaysWhy) {
    const struct {
        uint64_t count;
        uint8_t readMax, setMax;
    } kCases[] = {{1000000, 0xF8, 0xF9}, {300000000, 0x27, 0x37}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.count);
        SetKeys(Home() / "MPTOOL.ini", {{"EnSetMaxLBA", "1"}, {"SetMaxLBAValue", std::to_string(c.count)}});
        console_.clear();
        auto form = LineForm();
        KeepConsole(*form);
        TickOnly(*form, {"Set Max LBA"});
        ASSERT_EQ(gPortDevInfo[1].nChipType, 10);
        for (const char* d : {"d0", "d1", "d2"})
            scenario_->Drive(d)->ClearTranscript();
        Start(*form);

        for (int p : {0, 2}) {
            SCOPED_TRACE(p);
            const std::vector<uint8_t> ata = AtaCommands(p == 0 ? "d0" : "d2");
            const auto read = std::find(ata.begin(), ata.end(), c.readMax);
            ASSERT_NE(read, ata.end());
            EXPECT_NE(std::find(read, ata.end(), c.setMax), ata.end());
            EXPECT_EQ(ResultLine(p).rfind("PASS", 0), 0u) << ResultLine(p);
        }
        const std::string line = ResultLine(1);
        EXPECT_EQ(line.rfind("FAIL", 0), 0u) << line;
        EXPECT_NE(line.find("(J02) Set Max LBA Fail (not sent: bridge type 10 carries no SET MAX ADDRESS)"),
                  std::string::npos)
            << line;
        form.reset();
    }
}

} // namespace
