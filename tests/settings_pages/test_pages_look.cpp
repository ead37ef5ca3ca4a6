// How the pages read at the line's screen size: the LUN map labelled and spaced like the die
// map, the serial-number preview whole, a highlighted group on a disabled page as readable as
// any disabled group, and the bar-code lamp a round light.
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QTabWidget>

#include "app/window/window_fixture.h"
#include "support/settled_layout.h"

namespace {

class PagesLookTest : public WindowTest {
protected:
    std::unique_ptr<TMainForm> ShownAt1366() {
        auto form = StartedForm();
        form->setWindowState(Qt::WindowNoState);
        form->resize(1366, 768);
        return form;
    }
    static void Front(TMainForm& form, const char* control) {
        auto* tabs = form.findChild<QTabWidget*>("SettingPageControl");
        for (int n = 0; n < tabs->count(); ++n)
            if (tabs->widget(n)->isAncestorOf(form.findChild<QWidget*>(control))) {
                tabs->setTabVisible(n, true);
                tabs->setCurrentIndex(n);
            }
        testsupport::SettleLayout(form);
    }
};

TEST_F(PagesLookTest, LunMapBoxesAreLabelledAndApart) {
    auto form = ShownAt1366();
    Front(*form, "Unbalance_GB");
    auto* map = form->findChild<QWidget*>("Unbalance_GB");
    std::vector<QRect> boxes;
    for (int c = 0; c < 4; ++c)
        for (int b = 0; b < 8; ++b)
            for (int l = 0; l < 4; ++l) {
                auto* box = form->findChild<QCheckBox*>(QString::asprintf("Lun_CB_C%dB%dL%d", c, b, l));
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->text(), QString::asprintf("L%d", l));
                EXPECT_GE(box->width(), box->sizeHint().width()) << c << b << l; // its label whole
                boxes.push_back(testsupport::RectIn(*box, *map));
            }
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
            ASSERT_FALSE(boxes[i].intersects(boxes[j])) << i << " and " << j;
    // Channels left to right, CEs down.
    const auto at = [&](int c, int b) { return boxes[static_cast<std::size_t>((c * 8 + b) * 4)]; };
    EXPECT_LT(at(0, 0).right(), at(1, 0).left());
    EXPECT_LT(at(0, 0).bottom(), at(0, 1).top());
}

TEST_F(PagesLookTest, SerialNumberPreviewShowsWhole) {
    auto form = ShownAt1366();
    auto* preview = form->findChild<QLineEdit*>("CurrentSetting_SN");
    ASSERT_NE(preview, nullptr);
    preview->setText("000000001");
    Front(*form, "CurrentSetting_SN");
    EXPECT_EQ(preview->cursorPosition(), 0);
    EXPECT_GE(preview->width(), preview->fontMetrics().horizontalAdvance("000000001") + 8);
}

// A disabled page's highlighted group shows the greyed text on the window's colour, as any
// disabled group does; enabled, the highlight is back.
TEST_F(PagesLookTest, HighlightedGroupOnADisabledPageKeepsItsContrast) {
    auto form = ShownAt1366();
    auto* group = form->findChild<QWidget*>("GroupBox8"); // highlighted without partial good
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(group->autoFillBackground());
    const QPalette plain;
    EXPECT_EQ(group->palette().color(QPalette::Active, QPalette::Window), plain.color(QPalette::ToolTipBase));
    EXPECT_EQ(group->palette().color(QPalette::Disabled, QPalette::Window),
              plain.color(QPalette::Disabled, QPalette::Window));
}

TEST_F(PagesLookTest, BarcodeLampIsARoundLight) {
    auto form = ShownAt1366();
    auto* lamp = form->findChild<QWidget*>("ScanUSB_Shape");
    ASSERT_NE(lamp, nullptr);
    // As the tool bar shows it: lit in the middle, the tool bar's own colour in its corners.
    QWidget* bar = lamp->parentWidget();
    const QImage image = testsupport::SettledGrab(*bar);
    ASSERT_EQ(lamp->size(), QSize(14, 14));
    const QPoint at = lamp->pos();
    EXPECT_EQ(QColor(image.pixel(at + QPoint(7, 7))), QColor(255, 0, 0));
    EXPECT_NE(QColor(image.pixel(at)), QColor(255, 0, 0));
    EXPECT_TRUE(lamp->mask().contains(QPoint(7, 7)));
    EXPECT_FALSE(lamp->mask().contains(QPoint(0, 0)));
}

} // namespace
