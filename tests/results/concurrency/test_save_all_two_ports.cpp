// Two ports' save-alls at once, as two MP workers run them: both make their folders under one
// "Sorting_Log" created at the same moment, and each reads every die of its own drive.
#include "records/ap_rdt_param.h"
#include "results/result_drive_fixture.h"
#include "results/result_folder.h"
#include "results/save_all_sort_result.h"
#include "support/temp_dir.h"
#include "zavuv/usb_topology_record.h"

#include <barrier>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace result_test;
namespace fs = std::filesystem;

// The race the workers run into: "Sorting_Log" made by the other one between the test for it
// and the attempt to make it. A folder that exists after the attempt is made.
TEST(SaveAllRace, BothPortsMakeTheirTreeWhenTheRootIsMadeAtOnce) {
    testsupport::TempDir dir;
    std::tm stamp{};
    stamp.tm_mon = 1;
    stamp.tm_mday = 2;
    int failures = 0;
    for (int trial = 0; trial < 300; ++trial) {
        fs::remove_all(dir.path() / "Sorting_Log");
        std::barrier start(2);
        ResultTree trees[2];
        std::thread other([&] {
            start.arrive_and_wait();
            trees[1] = CreateResultTree(dir.path(), stamp, 1, "SN-B", {});
        });
        start.arrive_and_wait();
        trees[0] = CreateResultTree(dir.path(), stamp, 0, "SN-A", {});
        other.join();
        failures += (trees[0].failure >= 0 ? 1 : 0) + (trees[1].failure >= 0 ? 1 : 0);
        if (failures != 0) {
            ADD_FAILURE() << "trial " << trial << ": steps " << trees[0].failure << ", " << trees[1].failure;
            break;
        }
    }
    EXPECT_EQ(failures, 0);
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST_F(ResultDriveTest, TwoPortsSaveAllAtOnce) {
    UseGeometry({});
    testsupport::TempDir dir;
    const uint8_t ports[2] = {0, 1};
    std::vector<std::shared_ptr<sim::SimDrive>> drives;
    ResultBlockTable tables[2]{};
    for (int i = 0; i < 2; ++i) {
        sim::SimResultRun run = FixtureRun();
        run.serial = {'S', 'N', static_cast<uint8_t>('A' + i)};
        if (i == 1)
            run.dies[5].factoryVerdict = 1; // port 2's drive has a factory-NG die
        drives.push_back(BridgeResultDrive(ports[i], "s" + std::to_string(i), sim::ControllerMode::Gdp, run));
        gPortDevInfo[ports[i]].nPortChipConnect = 1;
        ScanResultBlocks(ports[i], tables[i]);
    }
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        fs::remove_all(dir.path() / "Sorting_Log");
        SaveAllOutcome out[2];
        std::barrier start(2);
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                SaveAllRequest rq;
                rq.port = ports[i];
                rq.blocks = &tables[i];
                rq.programDir = dir.path();
                start.arrive_and_wait();
                out[i] = SaveAllSortResult(rq);
            });
        for (auto& t : threads)
            t.join();
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(out[i].folderWritten);
            const std::string serial = std::string("SN") + static_cast<char>('A' + i);
            EXPECT_TRUE(out[i].folder.filename().string().ends_with("_Port0" + std::to_string(i + 1) + "_" + serial))
                << out[i].folder;
            const std::string total = ReadAll(out[i].folder / (serial + "_TotalResult.ms1"));
            std::size_t rows = 0;
            for (std::size_t at = 0; (at = total.find("\nPass\t", at)) != std::string::npos; ++at)
                ++rows;
            EXPECT_EQ(rows, 8u);
            EXPECT_EQ(out[i].factoryNg, i == 1);
        }
    }
    for (const uint8_t p : ports)
        gPortDevInfo[p].nPortChipConnect = 0;
}

} // namespace
