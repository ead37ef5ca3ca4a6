// The NAND index form offscreen: the channels of the flash decide which edits take text, OK
// stores "xx" for empty edits, Cancel and Clear keep the stored texts.
#include "app/main_form.h"
#include "dialogs/pattern_form.h"
#include "records/ap_flash.h"
#include "results/nand_index.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

std::array<std::string, 4> Stored() {
    return {NandIndexText(0), NandIndexText(1), NandIndexText(2), NandIndexText(3)};
}

TEST(PatternForm, ChannelsOkClearAndCancel) {
    const uint8_t channels = AP_FlashSet.ucChannel;
    AP_FlashSet.ucChannel = 2;
    TPatternForm form;
    EXPECT_EQ(form.windowTitle(), "Please input Nand index ");
    EXPECT_EQ(Stored(), (std::array<std::string, 4>{"", "", "", ""}));
    ASSERT_NE(form.findChild<QLineEdit*>("NandIndex3_LabEdit"), nullptr);
    ASSERT_NE(form.findChild<QPushButton*>("Clear_Button"), nullptr);

    // Two channels: only No.0 and No.1 take text; OK stores "xx" for the others.
    form.FormShow();
    EXPECT_TRUE(form.Edit(1)->isEnabled());
    EXPECT_FALSE(form.Edit(2)->isEnabled());
    form.Edit(0)->setText("ABCD"); // four characters are stored whole
    form.Edit(0)->insert("E");     // a fifth does not fit the edit
    form.Edit(1)->setText("b2");
    form.OK_ButtonClick();
    EXPECT_EQ(Stored(), (std::array<std::string, 4>{"ABCD", "b2", "xx", "xx"}));
    EXPECT_TRUE(form.Edit(0)->text().isEmpty());

    // Clear empties the edits only; Cancel closes without storing.
    form.FormShow();
    form.Edit(0)->setText("zz");
    form.Clear_ButtonClick();
    EXPECT_TRUE(form.Edit(0)->text().isEmpty());
    form.Edit(1)->setText("yy");
    form.Cancel_ButtonClick();
    EXPECT_EQ(Stored(), (std::array<std::string, 4>{"ABCD", "b2", "xx", "xx"}));

    // OK with every edit empty.
    form.FormShow();
    form.OK_ButtonClick();
    EXPECT_EQ(Stored(), (std::array<std::string, 4>{"xx", "xx", "xx", "xx"}));
    AP_FlashSet.ucChannel = channels;
}

} // namespace
