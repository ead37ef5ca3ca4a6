#pragma once
// "Options": the background text and its two colours behind the main window's port panels,
// three keys of [Setting] in the MP-tool INI. Apply writes them and lets the main window
// re-read the INI and redraw its panels.
#include <QDialog>
#include <QString>

#include <memory>

class QListWidget;
class QLineEdit;
class QTreeWidget;
namespace Ui {
class TOptionsForm;
}

class TOptionsForm : public QDialog {
    Q_OBJECT
public:
    // Centred, the tree expanded, no node selected, no page shown.
    explicit TOptionsForm(QWidget* parent = nullptr);
    ~TOptionsForm() override;

    // Shows the selected node's page, loaded from the MP-tool INI; Apply disabled.
    void TreeViewItemSelected();
    void ApplyButtonClick();
    void OptionsTreeViewClick();
    void OptionsTreeViewKeyUp();
    void CancelButtonClick();
    void LabeledEditKeyPress();
    void EnableApplyButton();
    void FormShow();

    QTreeWidget* Tree() const;
    QLineEdit* TextEdit() const;
    QListWidget* TextColourList() const;
    QListWidget* BackgroundColourList() const;
    // The page shown, null when none.
    QWidget* ShownPage() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TOptionsForm> ui_;
    QString shownText_; // the background text as the page was loaded with it
};

// The program's one instance, created at start-up (null before).
extern TOptionsForm* OptionsForm;
