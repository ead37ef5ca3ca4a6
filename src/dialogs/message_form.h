#pragma once
// The partition notice: "Delete Partition! Please waitting.....". Shown by a caller that has
// set the action (clearing a disk's partition table) and the script file of the job; one
// second later it runs the action, logs its result, removes the script file and closes.
// Nothing is run through a shell.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QTimer;
namespace Ui {
class TMessageForm;
}

// What the notice runs: true when the partition table was cleared.
using PartitionAction = std::function<bool()>;
// Clears the partition table of the disk behind diskPath through the volume layer.
PartitionAction DeleteLayoutAction(const std::string& diskPath);

class TMessageForm : public QDialog {
    Q_OBJECT
public:
    explicit TMessageForm(QWidget* parent = nullptr);
    ~TMessageForm() override;

    // The job's script file, removed after the action (empty: nothing is removed).
    std::string sScriptFile;
    PartitionAction action;

    void FormShow();
    // Runs the action, removes the script file, closes.
    void WM_Timer1Timer();
    void FormClose();

    QTimer* WM_Timer1() const { return timer_; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    std::unique_ptr<Ui::TMessageForm> ui_;
    QTimer* timer_ = nullptr;
};

// The program's one instance, created at start-up (null before).
extern TMessageForm* MessageForm;
