#pragma once
// The engineer's raw NAND tool for one port: page reads into hex views, a pattern write with
// read-back, block erases, controller memory, the flash IDs and the NAND pattern loop.
#include <QDialog>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class QTreeWidget;
namespace Ui {
class TAccessFlashForm;
}

class TAccessFlashForm : public QDialog {
    Q_OBJECT
public:
    explicit TAccessFlashForm(QWidget* parent = nullptr);
    ~TAccessFlashForm() override;

    // The 0-based port every action addresses; set by the opener.
    uint8_t bInstanceAccessFlash = 0;
    // The ECC mode byte of the last read, write or erase.
    uint8_t m_bLDPCmode = 0;
    uint8_t m_bScramble = 1;
    uint8_t m_bFlashType = 0;
    // The pattern file the operator chose for the sweep (the tool's own, shared with nothing).
    std::string m_PatternPath;
    bool g_LoadPattern = false;

    void Grid_Init();
    // Shows length bytes as hex in a view: 0-3 the channel views, 4 write, 5 erase.
    void ShowData(std::span<const uint8_t> data, int target);
    void FormShow();
    void Read_BtnClick();
    void Write_BtnClick();
    void Erase_BtnClick();
    void EraseAll_BtnClick();
    void ReadSRAM_BtnClick();
    void GetID_btnClick();
    void ClearReaddata_btnClick();
    void ClearWritedata_btnClick();
    void ClearErasedata_btnClick();
    void Sweep_loadpattern_BtnClick();
    void Sweep_start_BtnClick();

    QTableWidget* View(int target) const;
    QFrame* Lamp(int n) const;
    QPlainTextEdit* Memo(int n) const;
    QLineEdit* Edit(const char* objectName) const;
    QTreeWidget* FlashIDView() const;
    // Chooses item `index` of a radio group (Channel_RG, Read_RG, ...).
    void Choose(const char* group, int index);
    // The colour a lamp shows (silver, green, red).
    QString LampColour(int n) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    int Chosen(const char* group) const;
    std::optional<int64_t> Number(const char* edit);
    std::optional<int64_t> Address(const char* edit, const char* what, int bits);
    bool Refused(int channel, int writePage);
    void SetLamp(int n, const char* colour);
    std::unique_ptr<Ui::TAccessFlashForm> ui_;
};

extern TAccessFlashForm* AccessFlashForm;
