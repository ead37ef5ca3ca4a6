/*
 * The options dialog: a tree of pages, one of which edits the background text and its two colours
 * in the MP-tool INI. Choosing a tree node by click or key release calls TreeViewItemSelected,
 * which shows the page titled like the node and, for the background page, loads the three values
 * from the INI and remembers the shown text. Edits and list clicks enable Apply; ApplyButtonClick
 * takes the station hold, writes the three keys together, then has the main window reload the INI
 * and redraw. The global pointer is cleared when its instance is destroyed.
 */
#include "dialogs/options_form.h"

#include "dialogs/dialog_place.h"
#include "dialogs/ini_tree.h"
#include "dialogs/main_form_services.h"
#include "dialogs/settings_change_hold.h"
#include "settings/colour_names.h"
#include "settings/pages/prompts.h"
#include "settings/profile_ini.h"
#include "settings/settings_save.h"
#include "ui_options_form.h"
#include "zavuv/log.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <cstring>

namespace pages = settings::pages;

TOptionsForm* OptionsForm = nullptr;

namespace {

// UserRole keeps the colour identifier, this role its numeric value.
constexpr int kColourRole = Qt::UserRole + 1;
// Both the tree node's text and the page's window title must equal this text.
constexpr const char* kBackgroundPage = "Background Text/Color";

// The on-screen colour of a stored one: 0x00BBGGRR, or a system colour 0xFF0000nn taken from
// the palette role that plays its part.
QColor SwatchColour(uint32_t value, const QPalette& palette) {
    // A top byte that is not all ones is an ordinary colour with red in the low byte: 0x00FF8000
    // is red 0x00, green 0x80, blue 0xFF.
    if ((value & 0xFF000000u) != 0xFF000000u)
        return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                      static_cast<int>((value >> 16) & 0xFF));
    static constexpr QPalette::ColorRole kSystemRoles[] = {QPalette::Button,
                                                           QPalette::Window,
                                                           QPalette::Highlight,
                                                           QPalette::Mid,
                                                           QPalette::Window,
                                                           QPalette::Base,
                                                           QPalette::Shadow,
                                                           QPalette::WindowText,
                                                           QPalette::Text,
                                                           QPalette::HighlightedText,
                                                           QPalette::Button,
                                                           QPalette::Button,
                                                           QPalette::Dark,
                                                           QPalette::Highlight,
                                                           QPalette::HighlightedText,
                                                           QPalette::Button,
                                                           QPalette::Dark,
                                                           QPalette::PlaceholderText,
                                                           QPalette::ButtonText,
                                                           QPalette::WindowText,
                                                           QPalette::Light,
                                                           QPalette::Shadow,
                                                           QPalette::Midlight,
                                                           QPalette::ToolTipText,
                                                           QPalette::ToolTipBase};
    // Only the low byte picks the role; an index of 25 or more falls back to Window.
    const uint32_t index = value & 0xFFu;
    return index < std::size(kSystemRoles) ? palette.color(kSystemRoles[index]) : palette.color(QPalette::Window);
}

// The standard, extended and system colours with a swatch each; the item keeps its identifier
// (display role shows it without its "cl") and its value.
void FillColourList(QListWidget* list) {
    for (const settings::NamedColour& c : settings::NamedColours()) {
        if (std::strcmp(c.name, "clNone") == 0 || std::strcmp(c.name, "clDefault") == 0)
            continue;
        QPixmap swatch(14, 14);
        swatch.fill(SwatchColour(c.value, list->palette()));
        // The temporary painter draws a 13-pixel outline with its default pen and ends with the
        // statement, before the pixmap goes into the icon.
        QPainter(&swatch).drawRect(0, 0, 13, 13);
        // name + 2 drops the first two characters, so an identifier "clXxx" is shown as "Xxx".
        auto* item = new QListWidgetItem(QIcon(swatch), QString::fromLatin1(c.name + 2), list);
        item->setData(Qt::UserRole, QString::fromLatin1(c.name));
        // Sign-extended through int32_t, so a system colour with its top byte set is the same
        // negative number rowOf compares with.
        item->setData(kColourRole, static_cast<qint64>(static_cast<int32_t>(c.value)));
    }
}

// Selects the stored colour: an empty text or one that names no listed colour selects the
// default (the latter logged).
void SelectColour(QListWidget* list, const std::string& key, const std::string& text, int32_t fallback) {
    // An empty text selects the fallback without a log; a text that does not convert gives no
    // value and so no row.
    std::optional<int32_t> colour = text.empty() ? std::optional<int32_t>(fallback) : settings::StringToColor(text);
    const auto rowOf = [list](int32_t value) {
        for (int r = 0; r < list->count(); ++r)
            if (list->item(r)->data(kColourRole).toLongLong() == value)
                return r;
        return -1;
    };
    int row = colour ? rowOf(*colour) : -1;
    // If even the fallback has no row, setCurrentRow(-1) leaves nothing selected, and
    // SelectedIdentifier then writes the fallback's name.
    if (row < 0) {
        LogPrint("Options: %s '%s' is no listed colour, the default is shown\n", key.c_str(), text.c_str());
        row = rowOf(fallback);
    }
    list->setCurrentRow(row);
}

std::string SelectedIdentifier(const QListWidget* list, int32_t fallback) {
    const QListWidgetItem* item = list->currentItem();
    // The stored identifier, "cl" included, not the shown text.
    return item != nullptr ? item->data(Qt::UserRole).toString().toStdString() : settings::ColorToString(fallback);
}

} // namespace

TOptionsForm::TOptionsForm(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TOptionsForm>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    FillColourList(ui_->BackgroundTextColorColorListBox);
    FillColourList(ui_->BackgroundColorListBox);
    // Digits only; an empty text is accepted.
    for (QLineEdit* e : ui_->TabSheet2->findChildren<QLineEdit*>())
        e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    ui_->OptionsTreeView->expandAll();
    ui_->OptionsPageControl->hide();
    connect(ui_->OptionsTreeView, &QTreeWidget::itemClicked, this, &TOptionsForm::OptionsTreeViewClick);
    // textEdited does not fire for the setText that loads the stored text, so loading the page
    // leaves Apply disabled.
    connect(ui_->BackgroundTextLabeledEdit, &QLineEdit::textEdited, this, &TOptionsForm::LabeledEditKeyPress);
    connect(ui_->BackgroundTextColorColorListBox, &QListWidget::itemClicked, this, &TOptionsForm::EnableApplyButton);
    connect(ui_->BackgroundColorListBox, &QListWidget::itemClicked, this, &TOptionsForm::EnableApplyButton);
    connect(ui_->ApplyButton, &QPushButton::clicked, this, &TOptionsForm::ApplyButtonClick);
    connect(ui_->CancelButton, &QPushButton::clicked, this, &TOptionsForm::CancelButtonClick);
    // Any key release in the tree reselects, so moving through it with the keyboard shows the page
    // too.
    ui_->OptionsTreeView->installEventFilter(this);
    CentreOnScreen(this);
}

TOptionsForm::~TOptionsForm() {
    if (OptionsForm == this)
        OptionsForm = nullptr;
}

QTreeWidget* TOptionsForm::Tree() const {
    return ui_->OptionsTreeView;
}
QLineEdit* TOptionsForm::TextEdit() const {
    return ui_->BackgroundTextLabeledEdit;
}
QListWidget* TOptionsForm::TextColourList() const {
    return ui_->BackgroundTextColorColorListBox;
}
QListWidget* TOptionsForm::BackgroundColourList() const {
    return ui_->BackgroundColorListBox;
}
QWidget* TOptionsForm::ShownPage() const {
    return ui_->OptionsPageControl->isHidden() ? nullptr : ui_->OptionsPageControl->currentWidget();
}

void TOptionsForm::TreeViewItemSelected() {
    const auto selected = ui_->OptionsTreeView->selectedItems();
    if (selected.isEmpty())
        return;
    const QTreeWidgetItem* node = selected.front();
    ui_->ApplyButton->setEnabled(false);
    if (node->parent() == nullptr) {
        ui_->OptionsLabel->setText(node->text(0));
        ui_->OptionsPageControl->hide();
        return;
    }
    ui_->OptionsLabel->setText(node->parent()->text(0) + " - " + node->text(0));
    QWidget* page = nullptr;
    // Matched by window title; with several matches the last wins, and with none nothing further
    // changes.
    for (int i = 0; i < ui_->OptionsPageControl->count(); ++i)
        if (ui_->OptionsPageControl->widget(i)->windowTitle() == node->text(0))
            page = ui_->OptionsPageControl->widget(i);
    if (page == nullptr)
        return;
    ui_->OptionsPageControl->setCurrentWidget(page);
    ui_->OptionsPageControl->show();
    if (node->text(0) == kBackgroundPage) {
        // Read from the file on each selection, so unapplied edits are dropped when the page is
        // chosen again.
        const settings::ProfileIni ini(Services().MPToolIni());
        ui_->BackgroundTextLabeledEdit->setText(
            QString::fromLocal8Bit(ini.ReadString("Setting", "BackGroundText", "").c_str()));
        SelectColour(ui_->BackgroundTextColorColorListBox, "BackGroundTextColor",
                     ini.ReadString("Setting", "BackGroundTextColor", ""), settings::kClWindowText);
        SelectColour(ui_->BackgroundColorListBox, "BackGroundColor", ini.ReadString("Setting", "BackGroundColor", ""),
                     settings::kClWindow);
        // Kept so that Apply can tell whether the operator changed the text.
        shownText_ = ui_->BackgroundTextLabeledEdit->text();
    }
    ui_->ApplyButton->setEnabled(false);
}

void TOptionsForm::ApplyButtonClick() {
    // Without a claim nothing is written; the claim is held in hold until this method returns.
    const std::optional<platform::OwnerClaim> hold = HoldStationForChange(this, platform::Action::Options);
    if (!hold)
        return;
    const std::string path = Services().MPToolIni();
    QWidget* page = ShownPage();
    // Other pages write nothing but still lead to the reload and redraw below.
    if (page != nullptr && page->windowTitle() == kBackgroundPage) {
        // The text keeps the file's bytes (they need not be UTF-8: a file saved by a station in
        // another code page) unless the operator changed it in the edit.
        const bool textChanged = ui_->BackgroundTextLabeledEdit->text() != shownText_;
        const std::string text = ui_->BackgroundTextLabeledEdit->text().toLocal8Bit().toStdString();
        // An unchanged text is not checked, since it is the file's own.
        if (const std::string refusal = textChanged ? ValueRefusal(text) : std::string(); !refusal.empty()) {
            pages::MessageBox(this, QString(), QString::fromStdString(refusal), pages::PromptIcon::None);
            return;
        }
        // The three keys land together, in the file a link at the path names.
        const bool written = settings::EditSettingsFile(path, [&](settings::ProfileIni& ini) {
            // An unchanged text that the file already holds is left as it is; a missing key is
            // written from the edit.
            const bool keepText = !textChanged && ini.ValueExists("Setting", "BackGroundText");
            // The && chain stops at the first failed write and makes the whole edit report false.
            return (keepText || ini.WriteString("Setting", "BackGroundText", text)) &&
                   ini.WriteString("Setting", "BackGroundTextColor",
                                   SelectedIdentifier(ui_->BackgroundTextColorColorListBox, settings::kClWindowText)) &&
                   ini.WriteString("Setting", "BackGroundColor",
                                   SelectedIdentifier(ui_->BackgroundColorListBox, settings::kClWindow));
        });
        // On failure the main window is not reloaded and Apply stays enabled for another try.
        if (!written) {
            LogPrint("Options: can't write %s\n", path.c_str());
            pages::MessageBox(this, QString(), QString("Can't write %1 !").arg(QString::fromLocal8Bit(path.c_str())),
                              pages::PromptIcon::None);
            return;
        }
    }
    Services().ReadINI(path);
    Services().UpdateDrawPanel();
    ui_->ApplyButton->setEnabled(false);
}

void TOptionsForm::OptionsTreeViewClick() {
    TreeViewItemSelected();
}

void TOptionsForm::OptionsTreeViewKeyUp() {
    TreeViewItemSelected();
}

void TOptionsForm::CancelButtonClick() {
    // Closes without writing anything.
    reject();
}

void TOptionsForm::LabeledEditKeyPress() {
    ui_->ApplyButton->setEnabled(true);
}

void TOptionsForm::EnableApplyButton() {
    ui_->ApplyButton->setEnabled(true);
}

void TOptionsForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TOptionsForm::FormShow() {
    // Each showing reloads the selected page, so the background page shows the file as it now
    // stands.
    if (!ui_->OptionsTreeView->selectedItems().isEmpty())
        TreeViewItemSelected();
}

bool TOptionsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->OptionsTreeView && event->type() == QEvent::KeyRelease)
        OptionsTreeViewKeyUp();
    // The event is passed on, so the tree still handles the key itself.
    return QDialog::eventFilter(watched, event);
}
