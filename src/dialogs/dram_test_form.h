#pragma once
// "Test Sequence Setting": the RDT DRAM test's pattern files and mode. The operator picks a
// folder, ticks pattern files (one box per file, up to 1000) into the selection labels (one
// per slot), and chooses Normal, Minute or Circle; Done stores the choice in the settings
// record, from where the next download writes it to the drive.
#include "dialogs/dram_selection.h"

#include <QDialog>
#include <QString>

#include <array>
#include <memory>

class QCheckBox;
class QLabel;
namespace Ui {
class TDRAMTestForm;
}

class TDRAMTestForm : public QDialog {
    Q_OBJECT
public:
    explicit TDRAMTestForm(QWidget* parent = nullptr);
    ~TDRAMTestForm() override;

    void FormShow();
    // Any of the three mode buttons: the enabling rule.
    void NormalBtnClick();
    // A file box was ticked or cleared, by the operator or by the program.
    void Sample_CkB_0Click(QCheckBox* box);
    // The folder's files were re-read, or another file was highlighted.
    void FileListBox1Change();
    void DreamTestDonebtnClick();
    void DreamTestCancelbtnClick();

    void UpdateUIBox();
    void ClearUI();
    void ClearParam();

    // The folder shown; moving elsewhere re-reads the file list.
    QString Folder() const { return folder_; }
    void ChangeFolder(const QString& folder);

    // The run-time controls (null where none was made).
    QCheckBox* FileBox(int position) const;
    QLabel* SelectionLabel(int slot) const;
    int SelectedCount() const { return selection_.Count(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillDrives();
    void FillDirectories();
    void ReadFiles();
    void ShowLabels();
    void EnablingRule();
    int LabelLimit() const;

    std::unique_ptr<Ui::TDRAMTestForm> ui_;
    QString folder_;
    std::array<QCheckBox*, kDramPatternBoxes> g_PatFileCkB{};
    std::array<QLabel*, kDramPatternSlots> g_SelectPatLab{};
    int labelsMade_ = 0;
    DramSelection selection_{0};
};

// The program's one instance, created at start-up (null before).
extern TDRAMTestForm* DRAMTestForm;
