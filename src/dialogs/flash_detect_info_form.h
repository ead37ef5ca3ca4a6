#pragma once
// "Flash Auto Detect Result": the candidates of the last flash detection, one line each; the
// operator selects one or more, and closing applies the one with the most LUNs per CE to the
// main window's flash choice, the selected IDs to SelectIDList.
#include "dialogs/flash_candidates.h"

#include <QDialog>
#include <memory>
#include <vector>

class QListWidget;
namespace Ui {
class TFlashDetectInfoForm;
}

class TFlashDetectInfoForm : public QDialog {
    Q_OBJECT
public:
    explicit TFlashDetectInfoForm(QWidget* parent = nullptr);
    ~TFlashDetectInfoForm() override;

    // Fills the vendor, channel / bank, part number and the candidate list; the candidate the
    // part number names is current and selected.
    void FormShow();
    // The main window's vendor follows the clicked line.
    void FlashTypeListBoxClick();
    void CloseButtonClick();
    // Applies the choice (every way the window closes).
    void FormClose();

    QListWidget* List() const;

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFlashDetectInfoForm> ui_;
    std::vector<FlashCandidateRow> rows_;
};

// The program's one instance, created at start-up (null before).
extern TFlashDetectInfoForm* FlashDetectInfoForm;
