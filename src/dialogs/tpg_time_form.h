#pragma once
// "tProgramTime": the page program times measured on each channel and bank of one port, the
// ones above the program-time threshold marked "Warning".
#include <QDialog>

#include <cstdint>
#include <memory>

class QTableWidget;
namespace Ui {
class TTPgTimeForm;
}

class TTPgTimeForm : public QDialog {
    Q_OBJECT
public:
    explicit TTPgTimeForm(QWidget* parent = nullptr);
    ~TTPgTimeForm() override;

    // The 0-based port whose times are listed (0 after construction; others are ignored).
    void SetInstance(uint8_t port);
    uint8_t Instance() const { return bInstance; }
    // Lists the port's measured times.
    void FormShow();
    // Keeps the rows until the next showing.
    void FormClose();

    QTableWidget* List() const;

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TTPgTimeForm> ui_;
    uint8_t bInstance = 0;
};

// The program's one instance, created at start-up (null before).
extern TTPgTimeForm* TPgTimeForm;
