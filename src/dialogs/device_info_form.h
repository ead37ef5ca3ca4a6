#pragma once
// What a connected drive reports about itself: IDENTIFY texts, capacity, the firmware
// information of its code block, and on request the flash ID of every channel and CE.
#include <QDialog>

#include <array>
#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QTreeWidget;
namespace Ui {
class TDeviceInfoForm;
}

class TDeviceInfoForm : public QDialog {
    Q_OBJECT
public:
    explicit TDeviceInfoForm(QWidget* parent = nullptr);
    ~TDeviceInfoForm() override;

    // Fills the Info page for the services' selected port.
    void FormShow();
    // The page change from page `leaving`: leaving Info reads the flash IDs, leaving a Flash
    // ID page empties them.
    void DeviceInfoPageControlChanging(int leaving);

    QTabWidget* PageControl() const;
    QTreeWidget* FlashIDListView() const;
    QPlainTextEdit* ChannelMemo(int channel) const;
    QLineEdit* Field(const char* objectName) const;
    bool NoticeShown() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void PageChanged(int index);
    std::unique_ptr<Ui::TDeviceInfoForm> ui_;
    std::array<QPlainTextEdit*, 4> channelMemos_{};
    int keptPage_ = 0;
    bool changing_ = false;
    bool noticeShown_ = false;
};

extern TDeviceInfoForm* DeviceInfoForm;
