#pragma once
// Code-block recovery of one drive: backs its code block up into a folder of page files and
// writes such a folder back, optionally with the selected system firmware.
#include <QDialog>

#include <memory>
#include <string>

class QCheckBox;
class QFileSystemModel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeView;
namespace Ui {
class TRDT_INISettingForm;
}

class TRDT_INISettingForm : public QDialog {
    Q_OBJECT
public:
    explicit TRDT_INISettingForm(QWidget* parent = nullptr);
    ~TRDT_INISettingForm() override;

    // Reads the info page and fills the device fields; without it both actions are hidden.
    void FormShow();
    // "BackUp Data".
    void Button1Click();
    // "Download Data".
    void Button2Click();
    void FormClose();

    QLineEdit* Field(const char* objectName) const;
    QPushButton* BackupButton() const;
    QPushButton* DownloadButton() const;
    QCheckBox* ChangeFW() const;
    // The folder list the backups go under (folders only), and the folder chosen in it.
    QTreeView* Folder() const;
    QString BackupFolder() const;
    // Chooses a folder in the list (shown, its parents opened); false when it is no folder.
    bool SelectBackupFolder(const QString& path);
    QProgressBar* Gauge(int n) const;

    std::string m_RawDirName;
    std::string m_RawFileName;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    std::unique_ptr<Ui::TRDT_INISettingForm> ui_;
    QFileSystemModel* folders_ = nullptr;
};

extern TRDT_INISettingForm* RDT_INISettingForm;
