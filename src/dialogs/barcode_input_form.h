#pragma once
// The operator's prompt for one identifier (SN, WWN, PPID or PSID) of one drive, scanned and
// ended with Enter; after an SN it can ask the MES for the drive's WWN.
#include "dialogs/mes_client.h"

#include <QDialog>

#include <filesystem>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
namespace Ui {
class TBarcodeInputBoxForm;
}

class TBarcodeInputBoxForm : public QDialog {
    Q_OBJECT
public:
    explicit TBarcodeInputBoxForm(QWidget* parent = nullptr);
    ~TBarcodeInputBoxForm() override;

    // The 1-based port the prompt is for; 0: no port. Only the opener writes it.
    int m_SelectedPort = 0;

    // Empty edit with the focus, the Seq. panel, and the prompt of the services' kind.
    void FormShow();
    // Stores the text; for an SN with the lookup on, runs the MES lookup, which decides
    // whether the form closes.
    void OKButtonClick();
    // Enter runs OK (once).
    void BarcodeInputBoxLabeledEdit1KeyPress(int key);
    // Closes; nothing is stored.
    void CancelButtonClick();
    // The MES lookup of an SN; closes the form on a stored WWN.
    void MesWwnLookup(const std::string& sn);

    QLineEdit* Edit() const;
    QLabel* EditLabel() const;
    QLabel* DeviceNumberPanel() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MesClientRun RunMesClientAside(const std::filesystem::path& client, const std::string& argument,
                                   const std::filesystem::path& logFile);

    std::unique_ptr<Ui::TBarcodeInputBoxForm> ui_;
};

extern TBarcodeInputBoxForm* BarcodeInputBoxForm;
