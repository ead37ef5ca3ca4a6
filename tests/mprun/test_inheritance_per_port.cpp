// Two drives of different chip revisions and inherited models run at once: each worker keeps
// its own revision, dummy-bin options and model in its settings copy, and nothing reaches the
// window's settings record.
#include "mprun/port_worker.h"
#include "platform/stop.h"
#include "run_fixture.h"

#include <string>
#include <thread>

namespace {

using namespace run_test;

// A system firmware's table information page whose identify image names the model, with a
// serial and a WWN as every such image carries (a drive's empty serial or WWN is refused).
void PutSysPage(sim::SimDrive& d, const char* model) {
    std::vector<uint8_t> page(d.Config().geometry.PageBytes(), 0);
    std::memcpy(&page[720], "QHSSD", 5);
    const auto put = [&page](std::size_t at, std::size_t bytes, const std::string& text) {
        for (std::size_t i = 0; i < bytes; ++i)
            page[at + (i ^ 1u)] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
    };
    put(96 + 20, 20, std::string("SN-") + model);
    put(96 + 54, 40, model);
    page[96 + 216] = 0x01; // WWN words 108-111: 0001 0000 0000 0000
    ASSERT_TRUE(d.WritePage({0, 0, 0, wPageMap[54]}, page));
}

TEST_F(RunTest, DrivesOfDifferentRevisionsKeepTheirOwnInheritedModels) {
    AttachDrives(2);
    const uint8_t a1[16] = {0x40, 0, 0, 0, 0x2C, 0, 0, 0, 0x3F, 0, 0, 0, 0x55, 0, 0, 0};
    const uint8_t a3[16] = {0x48, 0, 0, 0, 0x54, 0, 0, 0, 0x0E, 0, 0, 0, 0x45, 0, 0, 0};
    drives[0]->WriteRam(0xFFFFFFF0u, a1);
    drives[1]->WriteRam(0xFFFFFFF0u, a3);
    PutSysPage(*drives[0], "MODEL-ONE");
    PutSysPage(*drives[1], "MODEL-THREE");
    Tick({10});
    AP_INIState.bSNInherit = 1;
    AP_INIState.bInheritIdentify = 1; // the identify image's model too
    AP_INIState.bEnWriteDummyBin = 1;
    AP_INIState.bChiprevision = 0;
    std::strcpy(AP_INIState.ModelNum, "SETTINGS MODEL");
    std::array<PortRunContext, 2> ctx;
    for (int p = 0; p < 2; ++p) {
        ctx[p].port = p;
        ctx[p].settings = std::make_unique<AP_INIState_T>(AP_INIState);
        ctx[p].inputs = inputs;
    }
    std::thread t0([&] {
        platform::PortThreadScope bound(0);
        ExecuteThread(ctx[0]);
    });
    std::thread t1([&] {
        platform::PortThreadScope bound(1);
        ExecuteThread(ctx[1]);
    });
    t0.join();
    t1.join();
    EXPECT_EQ(ctx[0].settings->bChiprevision, 1);
    EXPECT_EQ(ctx[1].settings->bChiprevision, 3);
    EXPECT_EQ(ctx[0].settings->bEnWriteDummyBin, 1);
    EXPECT_EQ(ctx[1].settings->bEnWriteDummyBin, 0); // A3 turns it off for its own port only
    EXPECT_EQ(ctx[0].inheritModel.substr(0, 9), "MODEL-ONE");
    EXPECT_EQ(ctx[1].inheritModel.substr(0, 11), "MODEL-THREE");
    EXPECT_EQ(std::string(ctx[0].settings->ModelNum).substr(0, 9), "MODEL-ONE");
    EXPECT_EQ(std::string(ctx[1].settings->ModelNum).substr(0, 11), "MODEL-THREE");
    EXPECT_STREQ(AP_INIState.ModelNum, "SETTINGS MODEL");
    EXPECT_EQ(AP_INIState.bChiprevision, 0);
    EXPECT_EQ(AP_INIState.bEnWriteDummyBin, 1);
}

} // namespace
