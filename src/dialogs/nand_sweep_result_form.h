#pragma once
// The NAND sweep result view: the interface the sweep ran in, the summary of best steps and
// safe windows, and a grade (or an out-of-range mark) for each of the eight strobe lanes.
// The caller clears it, fills the result fields it inherits and shows it modally.
#include "mprun/nand_sweep_action.h"

#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
namespace Ui {
class TNandSweepResultForm;
}

class TNandSweepResultForm : public QDialog, public mprun::NandSweepResult {
    Q_OBJECT
public:
    explicit TNandSweepResultForm(QWidget* parent = nullptr);
    ~TNandSweepResultForm() override;

    // Flags cleared; the mismatch label and the eight error labels hidden; the memo emptied.
    // Widths, texts and range labels stay.
    void ClearResult();
    // Puts the texts in, marks the flagged lanes and grades the others by their widths.
    void FormShow();
    // The caller's part of a showing: cleared, result copied in, the mismatch label shown when
    // the interfaces differ.
    void Fill(const mprun::NandSweepResult& result);

    QLabel* ErrorLabel(int lane) const;
    QLabel* RangeLabel(int lane) const;
    QLabel* MismatchLabel() const;
    QLineEdit* InterfaceEdit() const;
    QPlainTextEdit* Memo() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TNandSweepResultForm> ui_;
};

// The program's one instance, created at start-up (null before).
extern TNandSweepResultForm* NandSweepResultForm;
