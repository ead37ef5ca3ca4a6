/*
 * Builds the settings pages from their Designer forms and the window frame's controls from
 * PageControlSpec rows. CreatePageControl makes one Qt object of the row's kind, named after the
 * row. BuildSettingsPage runs the setupUi for one of nine pages into a new widget, completes it
 * with FinishForm and wraps it in a resizable, frameless scroll area. FinishForm supplies what the
 * forms leave to code: labelled edits' labels in their form rows, caption labels that follow their
 * buddy's visibility, and RadioGroup items read from an "items" property.
 */
#include "settings/pages/page_builder.h"

#include "settings/pages/labeled_edit.h"
#include "settings/pages/radio_group.h"
#include "ui_page_device_setting.h"
#include "ui_page_flash_setting.h"
#include "ui_page_identify_setting.h"
#include "ui_page_main.h"
#include "ui_page_port_sortresult.h"
#include "ui_page_rd_setting.h"
#include "ui_page_sort_setting.h"
#include "ui_page_sys_fw_setting.h"
#include "ui_page_test_items.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace settings::pages {

namespace {

QStringList Items(const PageControlSpec& spec) {
    const QString items = QString::fromUtf8(spec.items);
    // Splitting an empty string would give one empty item, so an empty spec yields no items;
    // "A\nB" yields {"A", "B"}.
    return items.isEmpty() ? QStringList{} : items.split('\n');
}

QWidget* Create(const PageControlSpec& spec, QWidget* parent) {
    const QString caption = QString::fromUtf8(spec.caption);
    switch (spec.kind) {
    case PageControlKind::Button:
        return new QPushButton(caption, parent);
    case PageControlKind::SpeedButton: {
        auto* b = new QToolButton(parent);
        b->setText(caption);
        return b;
    }
    case PageControlKind::CheckBox:
        return new QCheckBox(caption, parent);
    case PageControlKind::RadioButton:
        return new QRadioButton(caption, parent);
    case PageControlKind::CheckListBox:
        return new QListWidget(parent);
    case PageControlKind::ComboBox: {
        auto* c = new QComboBox(parent);
        c->addItems(Items(spec));
        return c;
    }
    case PageControlKind::Edit:
        return new QLineEdit(parent);
    case PageControlKind::LabeledEdit: {
        auto* e = new LabeledEdit(parent);
        e->SetLabelText(caption);
        return e;
    }
    case PageControlKind::SpinEdit:
        return new QSpinBox(parent);
    case PageControlKind::GroupBox:
        return new QGroupBox(caption, parent);
    case PageControlKind::RadioGroup: {
        auto* g = new RadioGroup(parent);
        g->setTitle(caption);
        g->SetItems(Items(spec));
        return g;
    }
    case PageControlKind::Label:
        return new QLabel(caption, parent);
    case PageControlKind::Memo:
        return new QPlainTextEdit(parent);
    case PageControlKind::PageControl:
        return new QTabWidget(parent);
    case PageControlKind::Panel: {
        auto* f = new QFrame(parent);
        f->setFrameShape(QFrame::StyledPanel);
        return f;
    }
    case PageControlKind::ProgressBar:
        return new QProgressBar(parent);
    case PageControlKind::ScrollBox:
        return new QScrollArea(parent);
    case PageControlKind::Shape: {
        auto* f = new QFrame(parent);
        f->setFrameShape(QFrame::Box);
        return f;
    }
    case PageControlKind::StatusBar:
        return new QStatusBar(parent);
    case PageControlKind::Timer:
        break;
    }
    // Timer rows never reach here, because CreatePageControl makes them first; any kind not
    // handled above becomes a plain QWidget.
    return new QWidget(parent);
}

} // namespace

QObject* CreatePageControl(const PageControlSpec& spec, QWidget* parent) {
    QObject* o = nullptr;
    // A timer is a QObject rather than a widget, so it is made here; parent still owns it.
    if (spec.kind == PageControlKind::Timer)
        o = new QTimer(parent);
    else
        o = Create(spec, parent);
    o->setObjectName(QString::fromUtf8(spec.name));
    // hint defaults to "" and is read without a null check; an empty hint sets no tool tip.
    if (auto* w = qobject_cast<QWidget*>(o); w != nullptr && spec.hint[0] != '\0')
        w->setToolTip(QString::fromUtf8(spec.hint));
    return o;
}

namespace {

// A widget shown and hidden with another one.
class VisibilityFollower : public QObject {
public:
    // Parenting the filter to the follower ties its lifetime to the follower; the filter itself
    // watches the leader.
    VisibilityFollower(QWidget* follower, QWidget* leader) : QObject(follower), follower_(follower) {
        leader->installEventFilter(this);
    }
    bool eventFilter(QObject* /*leader*/, QEvent* event) override {
        // ShowToParent and HideToParent follow the leader's own show/hide, not an ancestor being
        // hidden, so the follower mirrors the leader's explicit visibility.
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
            follower_->setVisible(event->type() == QEvent::ShowToParent);
        // Returning false lets the leader handle the event as usual.
        return false;
    }

private:
    QWidget* follower_;
};

bool LayoutHolds(QLayout* layout, QWidget* w) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w)
            return true;
        // The search recurses into nested layouts, so a control inside a row of several controls
        // is found.
        if (item->layout() != nullptr && LayoutHolds(item->layout(), w))
            return true;
    }
    return false;
}

// The form row whose field holds w (directly or in a row of several controls).
QFormLayout* FormRowOf(QWidget* w, int& row) {
    QWidget* parent = w->parentWidget();
    // Only the parent's top-level layout is searched, and only if it is a QFormLayout; row is
    // written only when a match is found.
    if (parent == nullptr || parent->layout() == nullptr)
        return nullptr;
    auto* form = qobject_cast<QFormLayout*>(parent->layout());
    if (form == nullptr)
        return nullptr;
    for (int r = 0; r < form->rowCount(); ++r) {
        QLayoutItem* field = form->itemAt(r, QFormLayout::FieldRole);
        if (field == nullptr)
            continue;
        if (field->widget() == w || (field->layout() != nullptr && LayoutHolds(field->layout(), w))) {
            row = r;
            return form;
        }
    }
    return nullptr;
}

// Page indices 0 to 8 match kSettingsPageCount; any other index gives an empty widget. Each Ui
// object is a temporary, because controls are later found by name.
QWidget* NewPageForm(int page, QWidget* parent) {
    auto* form = new QWidget(parent);
    switch (page) {
    case 0:
        Ui::MainPage().setupUi(form);
        break;
    case 1:
        Ui::FlashSettingPage().setupUi(form);
        break;
    case 2:
        Ui::TestItemsPage().setupUi(form);
        break;
    case 3:
        Ui::DeviceSettingPage().setupUi(form);
        break;
    case 4:
        Ui::SysFwSettingPage().setupUi(form);
        break;
    case 5:
        Ui::SortSettingPage().setupUi(form);
        break;
    case 6:
        Ui::PortSortResultPage().setupUi(form);
        break;
    case 7:
        Ui::RdSettingPage().setupUi(form);
        break;
    case 8:
        Ui::IdentifySettingPage().setupUi(form);
        break;
    default:
        break;
    }
    return form;
}

} // namespace

void FillGroupBackground(QWidget* group, QPalette::ColorRole role) {
    QPalette p = group->palette();
    // A default-constructed QPalette supplies the colours instead of the group's current palette,
    // so repeated calls with different roles do not build on each other.
    const QPalette base;
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Window, base.color(g, role));
        // The tool-tip background is paired with the tool-tip text colour so that text stays
        // readable on it.
        if (role == QPalette::ToolTipBase)
            p.setColor(g, QPalette::WindowText, base.color(g, QPalette::ToolTipText));
    }
    p.setColor(QPalette::Disabled, QPalette::Window, base.color(QPalette::Disabled, QPalette::Window));
    group->setPalette(p);
    // Without autoFillBackground, the Window colour set above would not be painted.
    group->setAutoFillBackground(true);
}

void FollowVisibility(QWidget* follower, QWidget* leader) {
    new VisibilityFollower(follower, leader);
    // isHidden reads the leader's own flag, the same state the show/hide events report, so the
    // follower starts in step with it.
    follower->setVisible(!leader->isHidden());
}

void FinishForm(QWidget* form) {
    for (auto* e : form->findChildren<LabeledEdit*>()) {
        e->SetLabelInLayout(true);
        e->SetLabelText(e->property("labelText").toString());
        int row = 0;
        if (QFormLayout* layout = FormRowOf(e, row);
            layout != nullptr && layout->itemAt(row, QFormLayout::LabelRole) == nullptr)
            layout->setWidget(row, QFormLayout::LabelRole, e->EditLabel());
        e->EditLabel()->setVisible(!e->isHidden());
    }
    for (auto* caption : form->findChildren<QLabel*>()) {
        // Labelled edits are skipped here because their labels were already tied to them in the
        // loop above.
        if (auto* buddy = caption->buddy(); buddy != nullptr && qobject_cast<LabeledEdit*>(buddy) == nullptr) {
            FollowVisibility(caption, buddy);
        }
    }
    // The items come from a string-list "items" property set on each RadioGroup in the form.
    for (auto* group : form->findChildren<RadioGroup*>())
        group->SetItems(group->property("items").toStringList());
}

QWidget* BuildSettingsPage(int page, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    QWidget* form = NewPageForm(page, scroll);
    FinishForm(form);
    // setWidget gives the scroll area ownership of the form; widgetResizable lets the form stretch
    // to the area's width.
    scroll->setWidget(form);
    return scroll;
}

} // namespace settings::pages
