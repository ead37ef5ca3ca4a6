/*
 * Adapts the settings pages' Qt widgets to the named-control interface that the transfers use.
 * QtPageControls looks each name up in a NameIndex built over the root widget, casts the result to
 * the widget kind each call expects, and writes under a QSignalBlocker, so handlers run only when
 * RunHandler asks for them. Names that find nothing are logged once and kept in missing_.
 * InstallPageBindings prepares the same widgets beforehand: typing-limit validators from the
 * binding table, the serial-length range, checkable tool buttons, and exclusive QButtonGroups for
 * the radio sets.
 */
#include "settings/pages/page_bindings.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QValidator>

#include "settings/page_binding_table.h"
#include "settings/pages/radio_group.h"
#include "settings/serial_mask.h"
#include "zavuv/log.h"

namespace settings::pages {

namespace {

// The explicit length means the view needs no terminating NUL, and embedded NULs are kept.
QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Radio buttons that are one choice each (their other buttons share a page with them).
constexpr const char* kRadioSets[][4] = {
    {"RadioButton1", "RadioButton2", "RadioButton3", nullptr},
    {"RadioButton4", "RadioButton5", "RadioButton6", nullptr},
    {"RadioButton7", "RadioButton8", "RadioButton9", nullptr},
    {"RadioButton10", "RadioButton11", nullptr, nullptr},
    {"SNBarcodeRadioButton", "SNPatternRadioButton", "SNBarcodeAndPatternRadioButton", nullptr},
    {"WWNBarcodeRadioButton", "WWNPatternRadioButton", "WWNBarcodeAndPatternRadioButton", nullptr},
    {"Gen1RadioButton", "Gen2RadioButton", "Gen3RadioButton", nullptr},
    {"Default_thermal_RB", "Internal_thermal_RB", "External_thermal_RB", nullptr},
    {"None_CPP_RB", "OBJ_ConsecutiveRBtn", "OBJ_AssignRBtn", "Rand_CPP_RB"},
    {"RDT_RB", "Tool_RB", nullptr, nullptr},
};

// What the refresh gave an edit: the record's bytes and the text shown for them. The window
// shows record text as UTF-8; a code-page text does not survive that round trip, so while
// the edit still shows what it was given, the transfer back stores the bytes it came from.
constexpr const char* kRecordBytes = "recordBytes";
// Text hands back kRecordBytes only while the edit's text still equals kRecordShown. For example,
// a record byte that is not valid UTF-8 shows as a replacement character, and it comes back as the
// original byte as long as nobody has changed the text.
constexpr const char* kRecordShown = "recordShown";

// The typing limit of an edit. A text the program sets (the edit is not modified then) is
// always taken whole; what the operator types may not make the text longer than the limit,
// or longer than it already was when it came longer from the program.
class TypingLimitValidator : public QValidator {
public:
    // The edit is the validator's QObject parent, so the validator is deleted with it; last_
    // starts from the text the edit holds now.
    TypingLimitValidator(QLineEdit* edit, int limit) : QValidator(edit), edit_(edit), limit_(limit) {
        last_ = edit->text();
    }
    int Limit() const { return limit_; }
    State validate(QString& input, int& /*pos*/) const override {
        // Example with limit 8: the program sets 12 characters and the operator deletes one,
        // giving 11. That is not longer than the last 12, so it is accepted and last_ becomes 11.
        // Typing one more then gives 12, which is more than both 8 and 11, so it is rejected.
        if (edit_->isModified() && input.size() > limit_ && input.size() > last_.size())
            return Invalid;
        // Every accepted text, including one the program sets, becomes the new baseline; last_ is
        // mutable because validate is const.
        last_ = input;
        return Acceptable;
    }

private:
    QLineEdit* edit_;
    int limit_;
    mutable QString last_; // the text as it stood after the last change
};

// These buttons are made checkable so that they can stay pressed.
constexpr const char* kDownButtons[] = {"AlignmentSpeedButton", "PortMappingButton", "PowerMappingButton",
                                        "PinSpeedButton", "LockSpeedButton"};

} // namespace

QtPageControls::QtPageControls(QWidget* root, HandlerRunner runHandler)
    : root_(root), runHandler_(std::move(runHandler)), index_(root) {}

QObject* QtPageControls::Find(std::string_view name) const {
    const QString key = Q(name);
    QObject* o = index_.Find(key);
    // A missing name is still looked up on each call; only the log line is limited to once per
    // name.
    if (o == nullptr && !missing_.contains(key)) {
        missing_.append(key);
        LogPrint("######### - settings page control %s not found\n", key.toUtf8().constData());
    }
    return o;
}

bool QtPageControls::Checked(std::string_view name) const {
    if (auto* b = qobject_cast<QAbstractButton*>(Find(name)))
        return b->isChecked();
    // A missing name, or a control that is not a button, reads as unchecked.
    return false;
}

void QtPageControls::SetChecked(std::string_view name, bool on) {
    auto* b = qobject_cast<QAbstractButton*>(Find(name));
    // Returning early when the state already matches spares the exclusive-group juggling below.
    if (b == nullptr || b->isChecked() == on)
        return;
    const QSignalBlocker block(b);
    // Both QButtonGroup exclusivity and autoExclusive ignore setChecked(false) on the checked
    // button, so both are switched off around the call and restored afterwards. The group is then
    // left with no button checked.
    if (!on) {
        // An exclusive group never lets its checked button go by itself.
        QButtonGroup* group = b->group();
        const bool exclusive = group != nullptr && group->exclusive();
        const bool autoExclusive = b->autoExclusive();
        if (exclusive)
            group->setExclusive(false);
        b->setAutoExclusive(false);
        b->setChecked(false);
        b->setAutoExclusive(autoExclusive);
        if (exclusive)
            group->setExclusive(true);
        return;
    }
    b->setChecked(true);
}

std::string QtPageControls::Text(std::string_view name) const {
    QObject* o = Find(name);
    if (auto* e = qobject_cast<QLineEdit*>(o)) {
        const QVariant bytes = e->property(kRecordBytes);
        // The stored bytes win only if the text is exactly what SetText left; any other text is
        // returned as UTF-8.
        if (bytes.isValid() && e->text() == e->property(kRecordShown).toString())
            return bytes.toByteArray().toStdString();
        return e->text().toStdString();
    }
    if (auto* s = qobject_cast<QSpinBox*>(o))
        return s->text().toStdString();
    return {};
}

void QtPageControls::SetText(std::string_view name, std::string_view text) {
    QObject* o = Find(name);
    if (auto* e = qobject_cast<QLineEdit*>(o)) {
        const QSignalBlocker block(e);
        e->setText(Q(text));
        e->setProperty(kRecordBytes, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
        // The shown text is read back after setText rather than taken from the input, so the
        // comparison in Text matches what the edit actually holds.
        e->setProperty(kRecordShown, e->text());
    } else if (auto* s = qobject_cast<QSpinBox*>(o)) {
        const QSignalBlocker block(s);
        bool ok = false;
        // Text that is not an integer leaves the value as it was.
        const int v = Q(text).toInt(&ok);
        if (ok)
            s->setValue(v);
    }
}

int QtPageControls::Index(std::string_view name) const {
    QObject* o = Find(name);
    if (auto* c = qobject_cast<QComboBox*>(o))
        return c->currentIndex();
    if (auto* g = qobject_cast<RadioGroup*>(o))
        return g->ItemIndex();
    // -1 means either no selection or a name that is not a combo box or a RadioGroup.
    return -1;
}

void QtPageControls::SetIndex(std::string_view name, int index) {
    QObject* o = Find(name);
    if (auto* c = qobject_cast<QComboBox*>(o)) {
        const QSignalBlocker block(c);
        // An out-of-range index clears the selection: with 3 items, index 5 becomes -1.
        c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
    } else if (auto* g = qobject_cast<RadioGroup*>(o)) {
        const QSignalBlocker block(g);
        g->SetItemIndex(index);
    }
}

void QtPageControls::SetItems(std::string_view name, const std::vector<std::string>& items) {
    if (auto* c = qobject_cast<QComboBox*>(Find(name))) {
        const QSignalBlocker block(c);
        c->clear();
        for (const auto& i : items)
            c->addItem(Q(i));
        // After a refill nothing is selected, so the caller picks the entry afterwards with
        // SetIndex.
        c->setCurrentIndex(-1);
    }
}

void QtPageControls::SetCheckedItems(std::string_view name, const std::vector<std::string>& items,
                                     const std::vector<bool>& checks) {
    auto* list = qobject_cast<QListWidget*>(Find(name));
    if (list == nullptr)
        return;
    const QSignalBlocker block(list);
    list->clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto* item = new QListWidgetItem(Q(items[i]), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // If checks is shorter than items, the remaining items stay unchecked; each new item is
        // owned by the list.
        item->setCheckState(i < checks.size() && checks[i] ? Qt::Checked : Qt::Unchecked);
    }
}

void QtPageControls::SetEnabled(std::string_view name, bool on) {
    if (auto* w = qobject_cast<QWidget*>(Find(name)))
        w->setEnabled(on);
}

// Only widgets are affected; a QTimer found by this name is ignored.
void QtPageControls::SetVisible(std::string_view name, bool on) {
    if (auto* w = qobject_cast<QWidget*>(Find(name)))
        w->setVisible(on);
}

void QtPageControls::SetCaption(std::string_view name, std::string_view caption) {
    QObject* o = Find(name);
    if (auto* g = qobject_cast<QGroupBox*>(o)) {
        g->setTitle(Q(caption));
    } else if (auto* w = qobject_cast<QWidget*>(o)) {
        // A panel shows its caption in a label of its own.
        auto* label = w->findChild<QLabel*>(QStringLiteral("Caption"), Qt::FindDirectChildrenOnly);
        if (label == nullptr) {
            label = new QLabel(w);
            label->setObjectName(QStringLiteral("Caption"));
        }
        label->setText(Q(caption));
        label->adjustSize();
        w->setToolTip(Q(caption));
    }
}

void QtPageControls::RunHandler(std::string_view handler) {
    // Without a runner, asking for a handler does nothing.
    if (runHandler_)
        runHandler_(handler);
}

void InstallPageBindings(QWidget* root) {
    for (const auto& row : settings::PageBindings()) {
        // Only Text rows with a positive maxLength get a limit; rows whose edit is not found are
        // skipped.
        if (row.kind != settings::PageKind::Text || row.maxLength <= 0)
            continue;
        if (auto* e = root->findChild<QLineEdit*>(Q(row.objectName)))
            e->setValidator(new TypingLimitValidator(e, row.maxLength));
    }
    // A finished serial number fits the drive's 20-byte IDENTIFY field.
    if (auto* spin = root->findChild<QSpinBox*>(QStringLiteral("SNLengthSpinEdit")))
        spin->setRange(0, kMaxSerialChars);
    for (const char* name : kDownButtons)
        if (auto* b = root->findChild<QAbstractButton*>(QString::fromUtf8(name)))
            b->setCheckable(true);
    // Each set gets its own QButtonGroup, parented to root and exclusive by default. A null entry
    // ends a set shorter than four names.
    for (const auto& set : kRadioSets) {
        auto* group = new QButtonGroup(root);
        for (const char* name : set) {
            if (name == nullptr)
                break;
            if (auto* b = root->findChild<QRadioButton*>(QString::fromUtf8(name))) {
                // autoExclusive is turned off so that radio buttons sharing a parent but belonging
                // to different sets no longer uncheck each other; the group alone keeps each set
                // exclusive.
                b->setAutoExclusive(false);
                group->addButton(b);
            }
        }
    }
}

int TypingLimit(const QLineEdit* edit) {
    // dynamic_cast tells this file's validator apart from any other; a null edit, no validator or
    // another validator type all give 0.
    const auto* v = edit != nullptr ? dynamic_cast<const TypingLimitValidator*>(edit->validator()) : nullptr;
    return v != nullptr ? v->Limit() : 0;
}

} // namespace settings::pages
