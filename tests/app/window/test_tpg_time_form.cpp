// The program time viewer: rows bank by bank, zeros left out, "Warning" only above the
// threshold, and the port's table listed in the window.
#include "dialogs/program_time_rows.h"
#include "dialogs/tpg_time_form.h"
#include "records/ap_flash.h"
#include "records/records.h"
#include "support/settled_layout.h"
#include "zavuv/ap_instance.h"

#include <QTableWidget>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

struct Cell {
    int ch, bk;
    int32_t t;
};

// Zeroes the whole table first, so times from an earlier case or test do not carry over, then
// writes each cell's time into slot 0 of its channel and bank entry.
void Fill(TimingTable& table, const std::vector<Cell>& cells) {
    std::memset(table, 0, sizeof(TimingTable));
    for (const Cell& c : cells)
        table[c.ch][c.bk][0] = c.t;
}

// Each row becomes "no ch/bk time verdict", so a case's expected rows read as one string per row,
// for example "3 0/1 7 Warning".
std::vector<std::string> Texts(const std::vector<ProgramTimeRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(std::to_string(r.no) + " " + std::to_string(r.ch) + "/" + std::to_string(r.bk) + " " +
                      std::to_string(r.time) + " " + r.verdict);
    return out;
}

TEST(ProgramTimeRows, OrderZerosAndThreshold) {
    static TimingTable table;
    struct Case {
        const char* what;
        std::vector<Cell> cells;
        int channels, banks;
        uint32_t threshold;
        std::vector<std::string> rows;
    };
    // In the 2 x 2 case with threshold 6, rows run bank 0 first and then bank 1, numbered from 1;
    // 5 and 6 are not above 6 and get "--", while 7 and 8 warn; -1 stored in the signed cell reads
    // back as 4294967295.
    const Case cases[] = {
        {"all zeros", {}, 4, 8, 100, {}},
        {"2 x 2, bank by bank",
         {{0, 0, 5}, {1, 0, 6}, {0, 1, 7}, {1, 1, 8}},
         2,
         2,
         6,
         {"1 0/0 5 --", "2 1/0 6 --", "3 0/1 7 Warning", "4 1/1 8 Warning"}},
        {"threshold 0 warns every time", {{0, 0, 1}, {3, 7, 2}}, 4, 8, 0, {"1 0/0 1 Warning", "2 3/7 2 Warning"}},
        {"zeros left out, outside the flash left out", {{1, 0, 9}, {2, 0, 9}, {0, 1, 0}}, 2, 1, 100, {"1 1/0 9 --"}},
        {"unsigned times and counts past 4 x 8",
         {{0, 0, -1}, {0, 8, 5}},
         9,
         16,
         0xFFFFFFFEu,
         {"1 0/0 4294967295 Warning"}},
    };
    for (const Case& c : cases) {
        Fill(table, c.cells);
        EXPECT_EQ(Texts(ProgramTimeRows(table, c.channels, c.banks, c.threshold)), c.rows) << c.what;
    }
}

TEST(TPgTimeForm, ListsThePortsTimes) {
    // The flash set and the threshold are globals, saved here and restored at the end so later
    // tests see them unchanged.
    const auto flash = AP_FlashSet;
    const uint32_t threshold = AP_INIState.TProgramTimeThreshold;
    AP_FlashSet.ucChannel = 2;
    AP_FlashSet.ucBank = 2;
    AP_INIState.TProgramTimeThreshold = 1500;
    Fill(AP_Instance[0].ProgramTime, {{0, 0, 1200}, {1, 0, 1500}, {1, 1, 1800}});
    Fill(AP_Instance[3].ProgramTime, {{0, 0, 900}});

    TTPgTimeForm form;
    EXPECT_EQ(form.windowTitle(), "tProgramTime");
    EXPECT_EQ(form.Instance(), 0);
    form.show();
    QTableWidget* list = form.List();
    // Port 0's three non-zero cells lie inside 2 x 2; port 3's time is not listed because the form
    // starts on port 0.
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->horizontalHeaderItem(5)->text(), "FP");
    EXPECT_EQ(list->item(1, 3)->text(), "1500");
    EXPECT_EQ(list->item(1, 5)->text(), "--");
    // 1800 is above 1500 and warns, while the 1500 in row 1 equals the threshold and does not.
    EXPECT_EQ(list->item(2, 5)->text(), "Warning");
    EXPECT_EQ(list->item(2, 4)->text(), "");
    const std::filesystem::path shots(VORLANE_SCREENSHOT_DIR);
    std::filesystem::create_directories(shots);
    ASSERT_TRUE(testsupport::SaveSettledPicture(form, shots / "tpg_time_form.png"));

    // Closing keeps the rows; the next showing lists the port set then.
    form.close();
    EXPECT_EQ(list->rowCount(), 3);
    // Port 200 is ignored, so port 3 stays set and the next show lists its single time.
    form.SetInstance(3);
    form.SetInstance(200); // no such port: ignored
    form.show();
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->item(0, 3)->text(), "900");

    // Clears the shared tables so their times do not reach other tests.
    Fill(AP_Instance[0].ProgramTime, {});
    Fill(AP_Instance[3].ProgramTime, {});
    AP_FlashSet = flash;
    AP_INIState.TProgramTimeThreshold = threshold;
}

} // namespace
