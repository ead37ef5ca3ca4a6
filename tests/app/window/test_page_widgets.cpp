// The settings pages' own controls: the radio group by index, the labelled edit's label, and
// the prompts on a platform without an operator.
#include "settings/pages/labeled_edit.h"
#include "settings/pages/prompts.h"
#include "settings/pages/radio_group.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace settings::pages;

TEST(PageWidgets, RadioGroupIndexOutsideItemsChoosesNone) {
    RadioGroup g;
    g.SetItems({"Factory Defect BB", "Inherit FW BB", "Erase Search"});
    EXPECT_EQ(g.ItemIndex(), -1);
    g.SetItemIndex(2);
    EXPECT_EQ(g.ItemIndex(), 2);
    g.SetItemIndex(7); // a record value the items do not have
    EXPECT_EQ(g.ItemIndex(), -1);
    g.SetItemIndex(0);
    EXPECT_EQ(g.ItemIndex(), 0);
    g.SetItemTop(1, 86);
    EXPECT_EQ(g.Item(1)->y(), 86);
    EXPECT_EQ(g.Item(3), nullptr);
}

TEST(PageWidgets, LabelFollowsItsEditEvenWhileTheParentIsHidden) {
    QWidget parent;
    auto* e = new LabeledEdit(&parent);
    e->SetLabelText("Port:1  SN");
    e->setGeometry(415, 1, 180, 22);
    EXPECT_EQ(e->EditLabel()->parentWidget(), &parent);
    EXPECT_LT(e->EditLabel()->geometry().right(), 415);
    e->setVisible(false); // the parent has never been shown
    parent.show();
    EXPECT_FALSE(e->EditLabel()->isVisible());
    e->setVisible(true);
    EXPECT_TRUE(e->EditLabel()->isVisible());
    QWidget other;
    e->setParent(&other);
    EXPECT_EQ(e->EditLabel()->parentWidget(), &other);
}

TEST(PageWidgets, OffscreenPromptsTakeTheCancelAnswer) {
    // No answerer installed: on the offscreen platform nobody can click.
    EXPECT_FALSE(Question(nullptr, "Warning", "Are you sure you want to delete all log files?"));
    EXPECT_FALSE(InputBox(nullptr, "Please Input the Password", "Password", "").has_value());
    EXPECT_FALSE(OpenFileDialog(nullptr, "", "", "INI file(*.ini)|*.ini").has_value());
    ScopedPromptRecorder answered(PromptAnswer{true, QString("kelpy")});
    EXPECT_TRUE(Question(nullptr, "Warning", "Sure?"));
    EXPECT_EQ(InputBox(nullptr, "c", "p", "").value(), "kelpy");
    ASSERT_EQ(answered.Requests().size(), 2u);
    EXPECT_EQ(answered.Requests()[1].kind, PromptRequest::Kind::Input);
}
