#include "settings/pages/page_builder.h"

#include "settings/pages/labeled_edit.h"
#include "settings/pages/radio_group.h"

#include <QCheckBox>
#include <QComboBox>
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
    return items.isEmpty() ? QStringList{} : items.split('\n');
}

QWidget* Create(const PageControlSpec& spec, QWidget* parent) {
    const QString caption = QString::fromUtf8(spec.caption);
    switch (spec.kind) {
    case PageControlKind::Button:
        return new QPushButton(caption, parent);
    case PageControlKind::SpeedButton: {
        auto* b = new QToolButton(parent);
        b->setText(caption.isEmpty() ? QString::fromUtf8(spec.name) : caption);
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
    return new QWidget(parent);
}

} // namespace

QObject* CreatePageControl(const PageControlSpec& spec, QWidget* parent) {
    QObject* o = nullptr;
    if (spec.kind == PageControlKind::Timer)
        o = new QTimer(parent);
    else
        o = Create(spec, parent);
    o->setObjectName(QString::fromUtf8(spec.name));
    return o;
}

QWidget* BuildSettingsPage(int page, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* grid = new QGridLayout(content);
    grid->setHorizontalSpacing(12);
    constexpr int kColumns = 3;
    int cell = 0;
    for (const PageControlSpec& spec : ControlsOfPage(page)) {
        QObject* o = CreatePageControl(spec, content);
        auto* w = qobject_cast<QWidget*>(o);
        if (w == nullptr)
            continue;
        const int row = cell / kColumns;
        const int col = (cell % kColumns) * 2;
        if (auto* e = qobject_cast<LabeledEdit*>(w)) {
            e->SetLabelInLayout(true);
            e->EditLabel()->setText(e->EditLabel()->text().isEmpty() ? w->objectName() : e->EditLabel()->text());
            grid->addWidget(e->EditLabel(), row, col);
            grid->addWidget(e, row, col + 1);
        } else {
            if (w->property("text").toString().isEmpty() &&
                (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w) || qobject_cast<QPushButton*>(w)))
                w->setProperty("text", w->objectName());
            if (auto* g = qobject_cast<QGroupBox*>(w); g && g->title().isEmpty())
                g->setTitle(w->objectName());
            grid->addWidget(w, row, col, 1, 2);
        }
        ++cell;
    }
    grid->setRowStretch(cell / kColumns + 1, 1);
    scroll->setWidget(content);
    return scroll;
}

} // namespace settings::pages
