#pragma once
// The "INI Setting" dialog: the MP-tool INI as a tree of sections and their keys. A key's
// value is read from the file on each selection; Apply, Add and Delete write the file at
// once and let the main window re-read its settings from it.
#include <QDialog>

#include <memory>
#include <string>

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QLineEdit;
namespace Ui {
class TINISettingForm;
}

class TINISettingForm : public QDialog {
    Q_OBJECT
public:
    // Centred; the tree is built from the main window's MP-tool INI when that file exists.
    explicit TINISettingForm(QWidget* parent = nullptr);
    ~TINISettingForm() override;

    // Rebuilds the tree from the INI at path and works on that file from now on.
    void LoadINIToTreeView(const std::string& path);
    // Shows the selected node: a section's name, or a key's name and its value from the file.
    void TreeViewItemSelected();
    void ApplyButtonClick();
    void INISettingAddClick();
    void INISettingDeleteClick();
    void INISettingTreeViewClick();
    void INISettingTreeViewKeyUp();
    // A right press selects the node under pos (none over empty space), shows it and opens the
    // pop-up menu at the cursor; other buttons do nothing here.
    void INISettingTreeViewMouseDown(Qt::MouseButton button, const QPoint& pos);
    // Colours every node: red where it repeats the node drawn above it.
    void INISettingTreeViewAdvancedCustomDrawItem();
    void INIValueLabeledEditKeyPress();
    void FormShow();
    void CancelButtonClick();

    const std::string& IniFileName() const { return m_IniFileName; }
    QTreeWidget* Tree() const;
    QLineEdit* ValueEdit() const;
    QMenu* PopupMenu() const { return popup_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidgetItem* SelectedNode() const;
    void ShowWriteFailure(const std::string& path);
    void EnableChanges(bool keySelected);

    std::unique_ptr<Ui::TINISettingForm> ui_;
    QMenu* popup_ = nullptr;
    QAction* addAction_ = nullptr;
    QAction* deleteAction_ = nullptr;
    std::string m_IniFileName;
};

// The program's one instance, created at start-up (null before).
extern TINISettingForm* INISettingForm;
