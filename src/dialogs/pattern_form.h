#pragma once
// The NAND index form: one text per flash channel (up to four) for the result folder's name,
// kept in g_NandIndex when the operator presses OK.
#include <QDialog>

#include <memory>

class QLineEdit;
namespace Ui {
class TPatternForm;
}

class TPatternForm : public QDialog {
    Q_OBJECT
public:
    explicit TPatternForm(QWidget* parent = nullptr);
    ~TPatternForm() override;

    // Empty, disabled edits; then the edits of the selected flash's channels enabled.
    void FormShow();
    // Empty edits become "xx"; every edit's text goes to its slot; the edits are emptied and
    // the form closes.
    void OK_ButtonClick();
    // Empties the edits; the form stays open and the stored texts stay.
    void Clear_ButtonClick();
    // Empties the edits and closes without storing.
    void Cancel_ButtonClick();

    QLineEdit* Edit(int channel) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void EmptyEdits();
    std::unique_ptr<Ui::TPatternForm> ui_;
};

// The program's one instance, created at start-up (null before).
extern TPatternForm* PatternForm;
