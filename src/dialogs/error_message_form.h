#pragma once
// The error viewer: one read-only memo. Mode 1 shows the pre-run warning lines its opener put
// in; mode 2 explains the failure of the selected port from its error code, the detail code
// of the failed step and its error-data block.
#include <QDialog>

#include <memory>

class QPlainTextEdit;
namespace Ui {
class TErrorMessageForm;
}

class TErrorMessageForm : public QDialog {
    Q_OBJECT
public:
    explicit TErrorMessageForm(QWidget* parent = nullptr);
    ~TErrorMessageForm() override;

    // Builds the memo for the services' g_ErrorFormMode.
    void FormShow();
    // Empties the memo, so every showing starts empty.
    void FormClose();

    QPlainTextEdit* ErrorMessageMemo() const;
    // Adds one entry as the viewer shows it (CR LF pairs become line breaks).
    void AddLine(const QString& line);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    std::unique_ptr<Ui::TErrorMessageForm> ui_;
};

extern TErrorMessageForm* ErrorMessageForm;
