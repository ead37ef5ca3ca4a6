/*
 * Shows the INI file as a tree built by ReadIniTree, with each section and key node keeping its
 * name's exact bytes so that later reads, writes and deletes name that line. Selecting a key reads
 * its value from the file through ProfileIni. Apply, Add and Delete each first take a station hold
 * through HoldStationForChange, then check their input and write through EditSettingsFile, and
 * finally have the main window re-read the file through Services(). An empty m_IniFileName means
 * there is no file to change, and every change handler then returns early. An event filter on the
 * tree and its viewport routes key releases and right presses to the handlers.
 */
#include "dialogs/ini_setting_form.h"

#include "dialogs/dialog_place.h"
#include "dialogs/ini_tree.h"
#include "dialogs/main_form_services.h"
#include "dialogs/settings_change_hold.h"
#include "settings/delay_setting.h"
#include "settings/pages/prompts.h"
#include "settings/profile_ini.h"
#include "settings/settings_save.h"
#include "ui_ini_setting_form.h"
#include "zavuv/log.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>

namespace pages = settings::pages;

// The destructor resets this only while it still points at the instance being destroyed.
TINISettingForm* INISettingForm = nullptr;

namespace {

// A node keeps its section or key name as the file's bytes, which need not be UTF-8 (a file
// saved by another station's code page) and may hold a NUL: reads, writes and deletes name the
// line the node shows, whatever its text looks like.
constexpr int kNameRole = Qt::UserRole + 1;

// c_str() ends the conversion at the first NUL, so this is used for values, paths and refusals,
// not for node names.
QString Q(const std::string& s) {
    return QString::fromLocal8Bit(s.c_str());
}

// Turns typed text back into the local code page's bytes, the form that is checked and then
// written to the file.
std::string S(const QString& s) {
    return s.toLocal8Bit().toStdString();
}

// The node of a name: bytes that are no UTF-8 show as replacement signs, a NUL as its sign.
QTreeWidgetItem* NameNode(const std::string& name, QTreeWidgetItem* parent = nullptr) {
    // Built from the size rather than c_str(), so a NUL inside the name is kept in both the shown
    // text and the stored bytes.
    const QByteArray bytes(name.data(), static_cast<qsizetype>(name.size()));
    QString text = QString::fromLocal8Bit(bytes);
    text.replace(QChar(0), QChar(0x2400));
    auto* node =
        parent != nullptr ? new QTreeWidgetItem(parent, QStringList{text}) : new QTreeWidgetItem(QStringList{text});
    // NameOf reads these bytes back, so the shown text, with its replacement signs, is never used
    // as a name.
    node->setData(0, kNameRole, bytes);
    return node;
}

std::string NameOf(const QTreeWidgetItem* node) {
    return node->data(0, kNameRole).toByteArray().toStdString();
}

// Red where a node repeats the one drawn above it. Only the nodes whose colour changes are
// touched: a change to a node in the tree has Qt search its siblings for it, so touching every
// node of a section of many keys would cost the square of their number.
void ColourRepeats(const QList<QTreeWidgetItem*>& sections) {
    // Flattens the sections and their keys in drawn order, at levels 0 and 1, which is the list
    // RepeatMarks expects.
    std::vector<QTreeWidgetItem*> items;
    std::vector<int> levels;
    for (QTreeWidgetItem* section : sections) {
        items.push_back(section);
        levels.push_back(0);
        for (int k = 0; k < section->childCount(); ++k) {
            items.push_back(section->child(k));
            levels.push_back(1);
        }
    }
    // The names are shared with the nodes, not copied.
    std::vector<QByteArray> names;
    std::vector<IniTreeNode> nodes;
    // Reserving first means names never reallocates, so each string_view taken from names.back()
    // stays valid while nodes is filled.
    names.reserve(items.size());
    nodes.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        names.push_back(items[i]->data(0, kNameRole).toByteArray());
        nodes.push_back({levels[i], std::string_view(names.back().constData(), names.back().size())});
    }
    const std::vector<bool> red = RepeatMarks(nodes);
    const QBrush redBrush(Qt::red);
    for (std::size_t i = 0; i < items.size(); ++i)
        if ((items[i]->foreground(0) == redBrush) != red[i])
            items[i]->setForeground(0, red[i] ? redBrush : QBrush());
}

} // namespace

// The pop-up and its actions exist before EnableChanges sets their state; with no file loaded yet,
// Add and Delete start disabled.
TINISettingForm::TINISettingForm(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TINISettingForm>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    popup_ = new QMenu(this);
    popup_->setObjectName("INISettingTreeViewPopupMenu");
    addAction_ = popup_->addAction("Add");
    addAction_->setObjectName("INISettingAdd");
    deleteAction_ = popup_->addAction("Delete");
    deleteAction_->setObjectName("INISettingDelete");
    EnableChanges(false);
    // The value row shows only while a key is selected; TreeViewItemSelected shows and hides it.
    ui_->INIValueLabel->hide();
    ui_->INIValueLabeledEdit->hide();
    connect(addAction_, &QAction::triggered, this, &TINISettingForm::INISettingAddClick);
    connect(deleteAction_, &QAction::triggered, this, &TINISettingForm::INISettingDeleteClick);
    connect(ui_->ApplyButton, &QPushButton::clicked, this, &TINISettingForm::ApplyButtonClick);
    connect(ui_->CancelButton, &QPushButton::clicked, this, &TINISettingForm::CancelButtonClick);
    connect(ui_->INISettingTreeView, &QTreeWidget::itemClicked, this, &TINISettingForm::INISettingTreeViewClick);
    connect(ui_->INIValueLabeledEdit, &QLineEdit::textEdited, this, &TINISettingForm::INIValueLabeledEditKeyPress);
    // Key releases arrive at the tree itself and mouse presses at its viewport, so both need the
    // filter.
    ui_->INISettingTreeView->installEventFilter(this);
    ui_->INISettingTreeView->viewport()->installEventFilter(this);
    CentreOnScreen(this);

    // A missing or non-regular path leaves both the tree and m_IniFileName empty, so Apply, Add
    // and Delete stay inert.
    const std::string path = Services().MPToolIni();
    std::error_code ec;
    if (!path.empty() && std::filesystem::is_regular_file(path, ec))
        LoadINIToTreeView(path);
    else
        LogPrint("Can't find default INI file, tool will not build INI setting TreeView!\n");
}

TINISettingForm::~TINISettingForm() {
    if (INISettingForm == this)
        INISettingForm = nullptr;
}

QTreeWidget* TINISettingForm::Tree() const {
    return ui_->INISettingTreeView;
}

QLineEdit* TINISettingForm::ValueEdit() const {
    return ui_->INIValueLabeledEdit;
}

// Returns the first selected node, or null when nothing is selected.
QTreeWidgetItem* TINISettingForm::SelectedNode() const {
    const auto selected = ui_->INISettingTreeView->selectedItems();
    return selected.isEmpty() ? nullptr : selected.front();
}

// Apply waits for a typed key; Add and Delete need a key node and a file to work on.
void TINISettingForm::EnableChanges(bool keySelected) {
    ui_->ApplyButton->setEnabled(false);
    const bool haveFile = !m_IniFileName.empty();
    addAction_->setEnabled(keySelected && haveFile);
    deleteAction_->setEnabled(keySelected && haveFile);
}

void TINISettingForm::LoadINIToTreeView(const std::string& path) {
    QTreeWidget* tree = ui_->INISettingTreeView;
    tree->clear();
    ui_->ItemLabel->setText("Setting");
    ui_->INIValueLabel->hide();
    ui_->INIValueLabeledEdit->hide();
    m_IniFileName = path;
    EnableChanges(false);
    const IniTree read = ReadIniTree(path);
    // The reader's lines about repeated sections are passed to the log as they are.
    for (const std::string& line : read.log)
        LogPrint("%s", line.c_str());
    if (!read.refusal.empty()) {
        // Its changes would be written over a text read as empty: none is taken.
        LogPrint("######### - INI Setting: %s\n", read.refusal.c_str());
        // The nodes are still built below, but with no file name every change handler returns and
        // a selected key shows N/A.
        m_IniFileName.clear();
        pages::MessageBox(this, "Error", Q(read.refusal), pages::PromptIcon::Error);
    }
    // The nodes are built and coloured apart, and handed to the tree at once.
    QList<QTreeWidgetItem*> sections;
    sections.reserve(static_cast<qsizetype>(read.sections.size()));
    for (const IniTreeSection& section : read.sections) {
        QTreeWidgetItem* node = NameNode(section.name);
        QList<QTreeWidgetItem*> keys;
        keys.reserve(static_cast<qsizetype>(section.keys.size()));
        for (const std::string& key : section.keys)
            keys.append(NameNode(key));
        node->addChildren(keys);
        sections.append(node);
    }
    // Colouring happens before the nodes join the tree, so no change to a node costs Qt a sibling
    // search.
    ColourRepeats(sections);
    tree->addTopLevelItems(sections);
}

void TINISettingForm::TreeViewItemSelected() {
    QTreeWidgetItem* node = SelectedNode();
    if (node == nullptr)
        return;
    QTreeWidgetItem* parent = node->parent();
    // For a section node only its name is shown, and Apply, Add and Delete are all turned off
    // because each of them needs a key.
    if (parent == nullptr) {
        ui_->ItemLabel->setText(node->text(0));
        ui_->INIValueLabel->hide();
        ui_->INIValueLabeledEdit->hide();
        ui_->ApplyButton->setEnabled(false);
        addAction_->setEnabled(false);
        deleteAction_->setEnabled(false);
        return;
    }
    ui_->ItemLabel->setText(parent->text(0) + " - " + node->text(0));
    ui_->INIValueLabel->show();
    ui_->INIValueLabeledEdit->show();
    // The value is read from the file on every selection and never cached; with no file loaded,
    // N/A is shown.
    std::string value = "N/A";
    if (!m_IniFileName.empty()) {
        const settings::ProfileIni ini(m_IniFileName);
        // Both names are the stored bytes, so a section saved in another code page is still found.
        value = ini.ReadString(NameOf(parent), NameOf(node), "N/A");
    }
    ui_->INIValueLabeledEdit->setText(Q(value));
    // EnableChanges also turns Apply off, so a freshly selected value must be typed in before it
    // can be applied.
    EnableChanges(true);
}

void TINISettingForm::ShowWriteFailure(const std::string& path) {
    LogPrint("INI Setting: can't write %s\n", path.c_str());
    pages::MessageBox(this, QString(), QString("Can't write %1 !").arg(Q(path)), pages::PromptIcon::None);
}

void TINISettingForm::ApplyButtonClick() {
    QTreeWidgetItem* node = SelectedNode();
    if (node == nullptr || node->parent() == nullptr || m_IniFileName.empty())
        return;
    // Without a claim nothing is written; the claim stays held until this method returns, across
    // the write and the re-read.
    const std::optional<platform::OwnerClaim> hold = HoldStationForChange(this, platform::Action::IniSetting);
    if (!hold)
        return;
    const std::string value = S(ui_->INIValueLabeledEdit->text());
    // A value holding CR or LF would split into several lines and not read back, so it is refused
    // before writing.
    if (const std::string refusal = ValueRefusal(value); !refusal.empty()) {
        pages::MessageBox(this, QString(), Q(refusal), pages::PromptIcon::None);
        return;
    }
    const std::string section = NameOf(node->parent());
    const std::string key = NameOf(node);
    // The section name is compared exactly, while the key is compared without case or surrounding
    // blanks; "delay" in [Setting] gets the Delay range check.
    if (section == "Setting" && SameKeyName(key, "Delay"))
        if (const std::string refusal = settings::DelayRefusal(value); !refusal.empty()) {
            pages::MessageBox(this, QString(), Q(refusal), pages::PromptIcon::None);
            return;
        }
    // The lambda's WriteString result decides success, and on failure the main window is not asked
    // to re-read.
    if (!settings::EditSettingsFile(m_IniFileName,
                                    [&](settings::ProfileIni& ini) { return ini.WriteString(section, key, value); })) {
        ShowWriteFailure(m_IniFileName);
        return;
    }
    // The main window re-reads the file before CheckBeforeExecute and FlashInfoChange run on the
    // new values.
    Services().ReadINI(m_IniFileName);
    ui_->ApplyButton->setEnabled(false);
    Services().CheckBeforeExecute();
    Services().FlashInfoChange();
}

void TINISettingForm::INISettingAddClick() {
    QTreeWidgetItem* node = SelectedNode();
    if (node == nullptr || node->parent() == nullptr || m_IniFileName.empty())
        return;
    const std::optional<platform::OwnerClaim> hold = HoldStationForChange(this, platform::Action::IniSetting);
    if (!hold)
        return;
    const auto name = pages::InputBox(this, "Please Input the Parameter", "Parameter", QString());
    // A cancelled or empty input ends the method without any change.
    if (!name || name->isEmpty())
        return;
    QTreeWidgetItem* section = node->parent();
    const std::string sectionName = NameOf(section);
    const std::string key = S(*name);
    // The check is made on the bytes to be written: for example, " ;x" is refused because its
    // first non-blank byte is ';'.
    if (!IsUsableKeyName(key)) {
        pages::MessageBox(this, QString(), QString("Invalid parameter name: %1").arg(*name), pages::PromptIcon::None);
        return;
    }
    bool exists = false;
    // The existence test and the write happen in one edit of the file, and an existing key makes
    // the lambda return false without writing.
    const bool written = settings::EditSettingsFile(m_IniFileName, [&](settings::ProfileIni& ini) {
        exists = ini.ValueExists(sectionName, key);
        return !exists && ini.WriteString(sectionName, key, "");
    });
    // exists is tested before written because a duplicate also leaves written false and would
    // otherwise be reported as a write failure.
    if (exists) {
        pages::MessageBox(this, QString(), QString("The parameter %1 already exists!").arg(*name),
                          pages::PromptIcon::None);
        return;
    }
    if (!written) {
        ShowWriteFailure(m_IniFileName);
        return;
    }
    // The new node is appended at the end of its section rather than at its sorted place, and it
    // is recoloured because it may repeat the node above it.
    NameNode(key, section);
    INISettingTreeViewAdvancedCustomDrawItem();
    Services().ReadINI(m_IniFileName);
}

void TINISettingForm::INISettingDeleteClick() {
    QTreeWidgetItem* node = SelectedNode();
    if (node == nullptr || node->parent() == nullptr || m_IniFileName.empty())
        return;
    const std::optional<platform::OwnerClaim> hold = HoldStationForChange(this, platform::Action::IniSetting);
    if (!hold)
        return;
    QTreeWidgetItem* section = node->parent();
    const std::string sectionName = NameOf(section);
    const std::string key = NameOf(node);
    // DeleteKey's result decides success; when it fails, the tree is left unchanged.
    if (!settings::EditSettingsFile(m_IniFileName,
                                    [&](settings::ProfileIni& ini) { return ini.DeleteKey(sectionName, key); })) {
        ShowWriteFailure(m_IniFileName);
        return;
    }
    // The file loses every line of the key, so the section loses every node of it.
    for (int k = section->childCount() - 1; k >= 0; --k)
        if (SameKeyName(NameOf(section->child(k)), key))
            delete section->takeChild(k);
    INISettingTreeViewAdvancedCustomDrawItem();
    Services().ReadINI(m_IniFileName);
}

void TINISettingForm::INISettingTreeViewClick() {
    TreeViewItemSelected();
}

void TINISettingForm::INISettingTreeViewKeyUp() {
    TreeViewItemSelected();
}

void TINISettingForm::INISettingTreeViewMouseDown(Qt::MouseButton button, const QPoint& pos) {
    if (button != Qt::RightButton)
        return;
    QTreeWidget* tree = ui_->INISettingTreeView;
    QTreeWidgetItem* node = tree->itemAt(pos);
    // The selection is set here because the event filter swallows the right press, so the tree
    // never sees it.
    tree->clearSelection();
    tree->setCurrentItem(node);
    if (node != nullptr)
        node->setSelected(true);
    TreeViewItemSelected();
    if (node == nullptr) {
        // Nothing selected: the pop-up's items do nothing, so they show as disabled.
        addAction_->setEnabled(false);
        deleteAction_->setEnabled(false);
    }
    // The pop-up opens at the global cursor position; pos is in viewport coordinates.
    popup_->popup(QCursor::pos());
}

// Recolours the tree in place after Add or Delete.
void TINISettingForm::INISettingTreeViewAdvancedCustomDrawItem() {
    QTreeWidget* tree = ui_->INISettingTreeView;
    QList<QTreeWidgetItem*> sections;
    sections.reserve(tree->topLevelItemCount());
    for (int s = 0; s < tree->topLevelItemCount(); ++s)
        sections.append(tree->topLevelItem(s));
    ColourRepeats(sections);
}

void TINISettingForm::INIValueLabeledEditKeyPress() {
    // Any edit enables Apply, but only when there is a file to write to.
    ui_->ApplyButton->setEnabled(!m_IniFileName.empty());
}

void TINISettingForm::showEvent(QShowEvent* event) {
    // FormShow runs before the base show, so the selected key's value is re-read from the file
    // each time the dialog opens.
    FormShow();
    QDialog::showEvent(event);
}

void TINISettingForm::FormShow() {
    if (SelectedNode() != nullptr)
        TreeViewItemSelected();
}

void TINISettingForm::CancelButtonClick() {
    reject();
}

bool TINISettingForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->INISettingTreeView && event->type() == QEvent::KeyRelease) {
        // This runs on release, after the key press has already moved the selection, and the event
        // still passes on to the tree.
        INISettingTreeViewKeyUp();
    } else if (watched == ui_->INISettingTreeView->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            INISettingTreeViewMouseDown(mouse->button(), mouse->position().toPoint());
            // Returning true keeps the tree from also acting on the right press.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
