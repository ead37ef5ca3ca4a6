/*
 * Engineering dialog that reads, writes and erases flash pages and blocks on the port held in
 * bInstanceAccessFlash, reads controller RAM and flash IDs, and runs a pattern sweep. Each button
 * handler first checks its typed values through Number, Address and Refused, which show a message
 * box and stop the action on a bad value. Only after that does an ActionScope disable the form,
 * take the port's device lock and cap GDP polling for the device commands. Results go to six hex
 * grids picked by View, three coloured lamps and three memos. Each showing loads an all-zero GDP
 * block when the drive is not in GDP mode.
 */
#include "dialogs/access_flash_form.h"

#include "dialogs/dialog_place.h"
#include "dialogs/flash_access_ops.h"
#include "dialogs/hex_view.h"
#include "dialogs/main_form_services.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "records/ap_flash.h"
#include "records/ap_inistate.h"
#include "settings/pages/prompts.h"
#include "ui_access_flash_form.h"
#include "zavuv/convert.h"
#include "zavuv/erase_ops.h"
#include "zavuv/firmware_load.h"
#include "zavuv/gdp_program.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/not_carried.h"
#include "zavuv/page_ops.h"
#include "zavuv/proc_wrappers.h"
#include "zavuv/str_printf.h"
#include "zavuv/vendor_cmd.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <cstdio>
#include <mutex>
#include <vector>

// Cleared by the destructor only while it still names that instance.
TAccessFlashForm* AccessFlashForm = nullptr;

namespace pages = settings::pages;

namespace {

// Read and write buffer size. A channel's page sits at channel x page bytes, so with 4 channels of
// 16-sector (8192-byte) pages the last slot ends at 32768.
constexpr std::size_t kReadBuffer = 64 * 1024;
// Both the number of pattern-file bytes the sweep reads and the span of controller RAM the grid
// shows.
constexpr std::size_t kPatternBytes = 16384;
// A pattern loop that stays busy longer than this is given up.
constexpr int kSweepBusyPolls = 600;
// Lamp colours as CSS hex strings; SetLamp stores them on the lamp and puts them into its style
// sheet.
constexpr const char* kSilver = "#C0C0C0";
constexpr const char* kGreen = "#008000";
constexpr const char* kRed = "#FF0000";

std::size_t PageBytes() {
    // Sectors per page from the flash record times 512; for example, 16 sectors give 8192 bytes.
    return static_cast<std::size_t>(AP_Flash.ucSectorPerPage) * 512;
}

// Holds the form disabled and the port's device lock for one action.
class ActionScope {
public:
    // Members are built in declaration order, so the device lock is taken before the poll limit
    // starts and released after it ends. The form is re-enabled in the destructor body, before
    // either member is destroyed, so it comes back while the lock is still held.
    ActionScope(QWidget* form, int port)
        : form_(form), lock_(Services().PortDeviceLock(port)), limit_(kDialogPollLimitMs) {
        form_->setEnabled(false);
        RepaintDuringAction();
    }
    ~ActionScope() { form_->setEnabled(true); }
    ActionScope(const ActionScope&) = delete;
    ActionScope& operator=(const ActionScope&) = delete;

private:
    QWidget* form_;
    std::lock_guard<platform::PortDeviceMutex> lock_;
    GdpPollLimitScope limit_;
};

} // namespace

TAccessFlashForm::TAccessFlashForm(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TAccessFlashForm>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    // Shape3, the erase-all lamp, stays hidden until the first erase-all.
    ui_->Shape3->setVisible(false);
    connect(ui_->Read_Btn, &QPushButton::clicked, this, &TAccessFlashForm::Read_BtnClick);
    connect(ui_->Write_Btn, &QPushButton::clicked, this, &TAccessFlashForm::Write_BtnClick);
    connect(ui_->Erase_Btn, &QPushButton::clicked, this, &TAccessFlashForm::Erase_BtnClick);
    connect(ui_->EraseAll_Btn, &QPushButton::clicked, this, &TAccessFlashForm::EraseAll_BtnClick);
    connect(ui_->ReadSRAM_Btn, &QPushButton::clicked, this, &TAccessFlashForm::ReadSRAM_BtnClick);
    connect(ui_->GetID_btn, &QPushButton::clicked, this, &TAccessFlashForm::GetID_btnClick);
    connect(ui_->ClearReaddata_btn, &QPushButton::clicked, this, &TAccessFlashForm::ClearReaddata_btnClick);
    connect(ui_->ClearWritedata_btn, &QPushButton::clicked, this, &TAccessFlashForm::ClearWritedata_btnClick);
    connect(ui_->ClearErasedata_btn, &QPushButton::clicked, this, &TAccessFlashForm::ClearErasedata_btnClick);
    connect(ui_->Sweep_loadpattern_Btn, &QPushButton::clicked, this, &TAccessFlashForm::Sweep_loadpattern_BtnClick);
    connect(ui_->Sweep_start_Btn, &QPushButton::clicked, this, &TAccessFlashForm::Sweep_start_BtnClick);
    Grid_Init();
    CentreOnScreen(this);
}

TAccessFlashForm::~TAccessFlashForm() {
    if (AccessFlashForm == this)
        AccessFlashForm = nullptr;
}

QTableWidget* TAccessFlashForm::View(int target) const {
    // Targets 0 to 3 are the read grids of channels 0 to 3, 4 is the write grid and 5 the erase
    // grid; any other target gives null, which ShowData ignores.
    switch (target) {
    case 0:
        return ui_->CH0_StringGrid;
    case 1:
        return ui_->CH1_StringGrid;
    case 2:
        return ui_->CH2_StringGrid;
    case 3:
        return ui_->CH3_StringGrid;
    case 4:
        return ui_->Write_StringGrid;
    case 5:
        return ui_->Erase_StringGrid;
    default:
        return nullptr;
    }
}

QFrame* TAccessFlashForm::Lamp(int n) const {
    // Any number other than 1 or 2 selects the third shape; Memo follows the same rule.
    return n == 1 ? ui_->Shape1 : n == 2 ? ui_->Shape2 : ui_->Shape3;
}

QPlainTextEdit* TAccessFlashForm::Memo(int n) const {
    return n == 1 ? ui_->Memo1 : n == 2 ? ui_->Memo2 : ui_->Memo3;
}

QLineEdit* TAccessFlashForm::Edit(const char* objectName) const {
    // Looks the edit up by object name; a name without such a child gives null.
    return findChild<QLineEdit*>(QString::fromLatin1(objectName));
}

QTreeWidget* TAccessFlashForm::FlashIDView() const {
    return ui_->FlashID_View;
}

void TAccessFlashForm::Choose(const char* group, int index) {
    // Buttons are named group_index, for example "Channel_RG_2"; a missing button is ignored.
    if (auto* b = findChild<QRadioButton*>(QString::asprintf("%s_%d", group, index)))
        b->setChecked(true);
}

int TAccessFlashForm::Chosen(const char* group) const {
    // Scans group_0 to group_7 and stops at the first missing name; with nothing checked, or no
    // buttons found, the answer is 0.
    for (int i = 0; i < 8; ++i) {
        const auto* b = findChild<QRadioButton*>(QString::asprintf("%s_%d", group, i));
        if (b == nullptr)
            break;
        if (b->isChecked())
            return i;
    }
    return 0;
}

QString TAccessFlashForm::LampColour(int n) const {
    // Reads back the colour SetLamp stored in the dynamic property rather than parsing the style
    // sheet.
    return Lamp(n)->property("lampColour").toString();
}

void TAccessFlashForm::SetLamp(int n, const char* colour) {
    QFrame* lamp = Lamp(n);
    lamp->setProperty("lampColour", QString::fromLatin1(colour));
    lamp->setStyleSheet(QStringLiteral("background-color: %1;").arg(QString::fromLatin1(colour)));
}

// A numeric edit as the framework converts it; a text that is no whole number ends the
// action with the framework's conversion message.
std::optional<int64_t> TAccessFlashForm::Number(const char* edit) {
    // StrToInt yields a 32-bit value, widened on return; a failed conversion shows its own message
    // with the error icon and returns nothing, which every caller treats as the end of the action.
    const Converted<int32_t> v = StrToInt(Edit(edit)->text().toStdString());
    if (!v.ok) {
        pages::MessageBox(this, windowTitle(), QString::fromStdString(v.error), pages::PromptIcon::Error);
        return std::nullopt;
    }
    return v.value;
}

// A typed channel, bank, block or page: a number its command field holds as typed, or the
// refusal's message and nothing.
std::optional<int64_t> TAccessFlashForm::Address(const char* edit, const char* what, int bits) {
    const auto v = Number(edit);
    if (!v)
        return std::nullopt;
    // AddressRefusal checks the value against the bit width of its command field: callers pass 8
    // for channel and bank, 16 for block and page. A refusal is shown as a warning and returns
    // nothing.
    if (const auto why = AddressRefusal(what, *v, bits)) {
        pages::MessageBox(this, windowTitle(), QString::fromStdString(*why), pages::PromptIcon::Warning);
        return std::nullopt;
    }
    return v;
}

bool TAccessFlashForm::Refused(int channel, int writePage) {
    // Checks against the configured channel count and sectors per page. Callers pass -1 where no
    // single channel or write page applies, and true means the warning has been shown and the
    // action must stop.
    const AccessGeometry g{AP_FlashSet.ucChannel, AP_Flash.ucSectorPerPage};
    const std::optional<std::string> why = AccessRefusal(g, channel, writePage);
    if (why)
        pages::MessageBox(this, windowTitle(), QString::fromStdString(*why), pages::PromptIcon::Warning);
    return why.has_value();
}

void TAccessFlashForm::Grid_Init() {
    // Each grid gets 33 rows: row 0 holds the column heads and rows 1 to 32 are 16-byte lines
    // labelled by offset, so row 5 reads (5-1) x 16 = 0x40. Grids 1 to 3 use eight hex digits, the
    // others six.
    for (int t = 0; t < 6; ++t) {
        QTableWidget* g = View(t);
        g->setColumnCount(kHexViewColumns);
        g->setRowCount(33);
        g->horizontalHeader()->setVisible(false);
        g->verticalHeader()->setVisible(false);
        g->horizontalHeader()->setDefaultSectionSize(22);
        g->verticalHeader()->setDefaultSectionSize(18);
        g->setColumnWidth(0, 80);
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        const bool wide = t >= 1 && t <= 3;
        for (int r = 1; r < 33; ++r)
            g->setItem(r, 0,
                       new QTableWidgetItem(wide ? QString::asprintf("0x%08X", (r - 1) * 16)
                                                 : QString::asprintf("0x%06X", (r - 1) * 16)));
        for (int i = 0; i < 16; ++i) {
            // Column heads run 1 to 16 as hex digits and 18 to 33 as decimal digits, leaving
            // column 17 without a head.
            g->setItem(0, 1 + i, new QTableWidgetItem(QString::asprintf("%X", i)));
            g->setItem(0, 18 + i, new QTableWidgetItem(QString::number(i)));
        }
    }
}

void TAccessFlashForm::ShowData(std::span<const uint8_t> data, int target) {
    QTableWidget* g = View(target);
    if (g == nullptr)
        return;
    // The row count becomes the number of cell rows HexViewCells gives, replacing the initial 33;
    // after clearContents, empty cells are left without an item.
    const auto cells = HexViewCells(data);
    g->clearContents();
    g->setRowCount(static_cast<int>(cells.size()));
    for (std::size_t r = 0; r < cells.size(); ++r)
        for (std::size_t c = 0; c < cells[r].size(); ++c)
            if (!cells[r][c].empty())
                g->setItem(static_cast<int>(r), static_cast<int>(c),
                           new QTableWidgetItem(QString::fromLatin1(cells[r][c].c_str())));
}

void TAccessFlashForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TAccessFlashForm::FormShow() {
    const uint8_t port = bInstanceAccessFlash;
    LogPrint("Access Flash bInstanceAccessFlash = %d \n", port);
    // The port is zero-based and shown one-based, so port 0 appears as "Port: 1".
    setWindowTitle(QString::asprintf("Access Flash (Port: %d)", port + 1));
    {
        // The lock and poll limit cover only the GDP check and load; they are released before the
        // lamps and memos are reset.
        const std::lock_guard<platform::PortDeviceMutex> lock(Services().PortDeviceLock(port));
        const GdpPollLimitScope limit(kDialogPollLimitMs);
        if (VP_IsGDPMode(port) == 0) {
            std::vector<uint8_t> init(kGdpInitBlockSize, 0);
            VP_LoadGDP(port, init, nullptr, 0);
            LogPrint("######### - GDP - link!");
        }
    }
    // Every showing resets all three lamps to silver and clears all three memos.
    for (int n = 1; n <= 3; ++n) {
        SetLamp(n, kSilver);
        Memo(n)->clear();
    }
}

void TAccessFlashForm::Read_BtnClick() {
    LogPrint("Read Click");
    SetLamp(1, kSilver);
    ui_->Memo1->clear();
    const int choice = Chosen("Channel_RG");
    m_bFlashType = static_cast<uint8_t>(Chosen("Read_FlashType_RG"));
    m_bScramble = ui_->ReadScramble_CBox->isChecked() ? 1 : 0;
    const auto bank = Address("ReadBank_LabEdit", "Bank", 8);
    if (!bank)
        return;
    const auto block = Address("ReadBlock_LabEdit", "Block", 16);
    if (!block)
        return;
    const auto page = Address("ReadPage_LabEdit", "Page", 16);
    // Choice 4 means every channel, so Refused gets -1 instead of a channel; this check runs only
    // after all three addresses passed.
    if (!page || Refused(choice == 4 ? -1 : choice, -1))
        return;
    m_bLDPCmode = AccessModeByte(Chosen("Read_RG"), m_bFlashType == 1);
    const auto bk = static_cast<uint8_t>(*bank);
    const auto blk = static_cast<uint16_t>(*block);
    const auto pg = static_cast<uint16_t>(*page);
    LogPrint("Access Flash Read_BtnClick ch = %d,bk0 = %d,blk0 = %d,pg0 = %d,m_bLDPCmode = %d \n", choice, bk, blk, pg,
             m_bLDPCmode);
    const uint8_t port = bInstanceAccessFlash;
    // Taken only after every check, so refused input never disables the form or takes the lock.
    const ActionScope scope(this, port);
    const std::size_t pageBytes = PageBytes();
    const auto sectors = static_cast<uint32_t>(AP_Flash.ucSectorPerPage);
    std::vector<uint8_t> buffer(kReadBuffer, 0);
    // With choice 4 and 4 configured channels, channels 0 to 3 are read in turn; choice 2 reads
    // only channel 2.
    const int first = choice == 4 ? 0 : choice;
    const int last = choice == 4 ? AP_FlashSet.ucChannel - 1 : choice;
    for (int c = first; c <= last; ++c) {
        // Each channel's read starts from a zeroed buffer.
        std::fill(buffer.begin(), buffer.end(), 0);
        if (VA_ReadPage(port, static_cast<uint8_t>(c), bk, blk, pg, m_bLDPCmode, m_bScramble, buffer, sectors,
                        static_cast<uint8_t>(sectors), false)) {
            LogPrint("Read Page OK !");
            // The channel's page is at c x page bytes; with 8192-byte pages, channel 2 starts at
            // 16384.
            const auto slot =
                std::span<const uint8_t>(buffer).subspan(static_cast<std::size_t>(c) * pageBytes, pageBytes);
            // The dump holds the channel's page (the slot never reaches past the buffer).
            WriteDumpFile(StrPrintf("Readtest_CH%02x_BK%02x", c, bk).c_str(), slot.data(), slot.size());
            ShowData(slot, c);
            // The lamp shows only the last channel's outcome, so a later success turns an earlier
            // red back to green, while the failure line stays in the memo.
            SetLamp(1, kGreen);
        } else {
            SetLamp(1, kRed);
            ui_->Memo1->appendPlainText(
                QString::asprintf("Fail!!!%sAccess Flash Read_BtnClick ch = %d,bk0 = %d,blk0 = %d,pg0 = %d,"
                                  "m_bLDPCmode = %d \n",
                                  choice == 4 ? " " : "  ", choice, bk, blk, pg, m_bLDPCmode));
            LogPrint("Read Page Fail !");
        }
    }
}

void TAccessFlashForm::Write_BtnClick() {
    LogPrint("Write Click");
    SetLamp(2, kSilver);
    m_bFlashType = static_cast<uint8_t>(Chosen("Write_FlashType_"));
    m_bScramble = ui_->WriteScramble_CBox->isChecked() ? 1 : 0;
    const auto channel = Address("WriteChannel_LabEdit", "Channel", 8);
    if (!channel)
        return;
    const auto bank = Address("WriteBank_LabEdit", "Bank", 8);
    if (!bank)
        return;
    const auto block = Address("WriteBlock_LabEdit", "Block", 16);
    if (!block)
        return;
    const auto page = Address("WritePage_LabEdit", "Page", 16);
    if (!page)
        return;
    // Parsed as a number but only its low byte is used: 421 (0x1A5) becomes 0xA5.
    const auto pattern = Number("Writepattern_LabEdit");
    if (!pattern)
        return;
    const int ch = static_cast<uint8_t>(*channel);
    const int typedPage = static_cast<uint16_t>(*page);
    // Channel and typed page are checked before the page is looked up in wPageMap.
    if (Refused(ch, typedPage))
        return;
    m_bLDPCmode = AccessModeByte(Chosen("Write_RG"), m_bFlashType == 1);
    // The typed page is mapped to the physical page that both the write and the read-back use.
    const uint16_t physical = wPageMap[typedPage];
    const auto bk = static_cast<uint8_t>(*bank);
    const auto blk = static_cast<uint16_t>(*block);
    const uint8_t port = bInstanceAccessFlash;
    const ActionScope scope(this, port);
    const std::size_t pageBytes = PageBytes();
    const auto sectors = static_cast<uint32_t>(AP_Flash.ucSectorPerPage);
    std::vector<uint8_t> buffer(kReadBuffer, 0);
    const std::vector<uint8_t> image =
        WritePageImage(m_bLDPCmode, static_cast<uint8_t>(*pattern), pageBytes, AP_FlashSet.ucChannel);
    // The built image is placed at the start of the 64 KB buffer, the rest stays zero.
    std::copy(image.begin(), image.end(), buffer.begin());
    if (!VA_WritePage(port, static_cast<uint8_t>(ch), bk, blk, physical, m_bLDPCmode, m_bScramble, buffer, sectors,
                      static_cast<uint8_t>(sectors))) {
        SetLamp(2, kRed);
        return;
    }
    LogPrint("Program STATUS_PASS");
    if (!VA_ReadPage(port, static_cast<uint8_t>(ch), bk, blk, physical, m_bLDPCmode, m_bScramble, buffer, sectors,
                     static_cast<uint8_t>(sectors), false)) {
        SetLamp(2, kRed);
        LogPrint("Read Page Fail !");
        return;
    }
    uint8_t status = 0, extra = 0;
    // Success needs GetReturn to answer 1 with a non-zero status; only then is the channel's slot
    // of the read-back shown in the write grid.
    if (VC_GDP_GetReturn(port, &status, &extra) == 1 && status != 0) {
        LogPrint("Read Page OK !");
        ShowData(std::span<const uint8_t>(buffer).subspan(static_cast<std::size_t>(ch) * pageBytes, pageBytes), 4);
        SetLamp(2, kGreen);
    } else {
        LogPrint("Access Flash Program ch = %d,bk0 = %d,blk0 = %d,pg0 = %d,m_bLDPCmode = %d \n", ch, bk, blk, physical,
                 m_bLDPCmode);
        SetLamp(2, kRed);
    }
}

void TAccessFlashForm::Erase_BtnClick() {
    LogPrint("Erase Click");
    // The verifying read uses the read section's mode and scramble controls, with the flash-type
    // flag false.
    m_bLDPCmode = AccessModeByte(Chosen("Read_RG"), false);
    m_bScramble = ui_->ReadScramble_CBox->isChecked() ? 1 : 0;
    const auto channel = Address("EraseChannel_LabEdit", "Channel", 8);
    if (!channel)
        return;
    const auto bank = Address("EraseBank_LabEdit", "Bank", 8);
    if (!bank)
        return;
    const auto block = Address("EraseBlock_LabEdit", "Block", 16);
    if (!block)
        return;
    const int ch = static_cast<uint8_t>(*channel);
    if (Refused(ch, -1))
        return;
    const auto bk = static_cast<uint8_t>(*bank);
    const auto blk = static_cast<uint16_t>(*block);
    const uint8_t port = bInstanceAccessFlash;
    const ActionScope scope(this, port);
    // Only a return of 1 counts as an erased block; anything else stops before the read-back.
    if (VC_LDR_EraseBlock(port, static_cast<uint8_t>(ch), bk, blk, 0, 0) != 1) {
        LogPrint("Erase STATUS_FAIL");
        return;
    }
    LogPrint("Erase STATUS_PASS");
    const std::size_t pageBytes = PageBytes();
    const auto sectors = static_cast<uint32_t>(AP_Flash.ucSectorPerPage);
    std::vector<uint8_t> buffer(kReadBuffer, 0);
    // Page 0 of the erased block is read back and shown in the erase grid; the erase lamp is not
    // changed here.
    if (VA_ReadPage(port, static_cast<uint8_t>(ch), bk, blk, 0, m_bLDPCmode, m_bScramble, buffer, sectors,
                    static_cast<uint8_t>(sectors), false)) {
        LogPrint("Read Page OK !");
        ShowData(std::span<const uint8_t>(buffer).subspan(static_cast<std::size_t>(ch) * pageBytes, pageBytes), 5);
    } else {
        LogPrint("Read Page Fail !");
        LogPrint("Erase STATUS_FAIL");
    }
}

void TAccessFlashForm::EraseAll_BtnClick() {
    LogPrint("EraseAll Click");
    const uint8_t port = bInstanceAccessFlash;
    const ActionScope scope(this, port);
    uint32_t failed = 0;
    // The command reports its failure count through the pointer, which starts at 0.
    VP_EraseAllBlocks(port, 0, 0, &failed);
    // Shown from the first erase-all on, whatever the result.
    ui_->Shape3->setVisible(true);
    if (failed != 0) {
        LogPrint("EraseAllBlocks STATUS_FAIL (%d)", static_cast<int>(failed));
        SetLamp(3, kRed);
        return;
    }
    LogPrint("EraseAllBlocks STATUS_PASS");
    SetLamp(3, kGreen);
}

void TAccessFlashForm::ReadSRAM_BtnClick() {
    if (Refused(-1, -1))
        return;
    const uint8_t port = bInstanceAccessFlash;
    const ActionScope scope(this, port);
    // At least the 16 KB the view shows; the drive fills the first 4 KB, the rest stays zero.
    std::vector<uint8_t> buffer(std::max<std::size_t>(AP_FlashSet.ucChannel * PageBytes(), kPatternBytes), 0);
    // Vendor commands are enabled before the RAM read on every click.
    VP_EnableVendorCmd(port, true);
    if (VC_LDR_ReadRAM(port, 3, 0, buffer.data(), 8) == 1) {
        LogPrint("Read RAM OK !");
        // Only the first 16 KB go to the channel 0 read grid.
        ShowData(std::span<const uint8_t>(buffer).first(kPatternBytes), 0);
    } else {
        LogPrint("Read RAM Fail !");
    }
}

void TAccessFlashForm::GetID_btnClick() {
    ui_->FlashID_View->clear();
    const uint8_t port = bInstanceAccessFlash;
    const ActionScope scope(this, port);
    std::vector<uint8_t> buffer(128 * 1024, 0);
    // The ID read's last argument comes from the INI state: 1 when the UI flag is set, else 0.
    const uint8_t flag = AP_INIState.bEnSDML_UI != 0 ? 1 : 0;
    if (!VP_PROC_ReadFlashModule(port, buffer.data(), 0)) {
        LogPrint("######### - Read Flash Module Command Fail!");
        return;
    }
    std::array<uint8_t, 512> record{};
    // The first 512 bytes are kept as the module record, because the buffer is reused for each ID
    // read.
    std::copy_n(buffer.begin(), record.size(), record.begin());
    // At most 4 channels of 8 CE positions: the record has no more CE numbers.
    const int channels = std::min<int>(record[7], 4);
    // Byte 7 gives the channel count, byte 8 the CE count, and bytes 10 onward the CE numbers.
    // With 2 channels and 4 CEs, 8 reads give rows numbered 1 to 8.
    const int ces = std::min<int>(record[8], 8);
    int n = 0;
    for (int c = 0; c < channels; ++c)
        for (int j = 0; j < ces; ++j) {
            std::fill(buffer.begin(), buffer.end(), 0);
            if (!VA_ReadFlashID(port, static_cast<uint8_t>(c), record[static_cast<std::size_t>(10 + j)], buffer.data(),
                                1, 0, flag)) {
                LogPrint("Command Error");
                return;
            }
            auto* row = new QTreeWidgetItem(ui_->FlashID_View);
            row->setText(0, QString::number(++n));
            row->setText(1, QString::number(j));
            row->setText(2, QString::number(c));
            // The first seven ID bytes fill columns 3 to 9 as two-digit hex.
            for (int k = 0; k < 7; ++k)
                row->setText(3 + k, QString::asprintf("0x%02X", buffer[static_cast<std::size_t>(k)]));
        }
}

void TAccessFlashForm::ClearReaddata_btnClick() {
    const std::vector<uint8_t> zero(PageBytes(), 0);
    // A zero page goes to the read grids of at most 4 channels, since only four exist.
    for (int c = 0; c < std::min<int>(AP_FlashSet.ucChannel, 4); ++c)
        ShowData(zero, c);
    SetLamp(1, kSilver);
    ui_->Memo1->clear();
}

void TAccessFlashForm::ClearWritedata_btnClick() {
    ShowData(std::vector<uint8_t>(PageBytes(), 0), 4);
    SetLamp(2, kSilver);
    ui_->Memo1->clear();
}

void TAccessFlashForm::ClearErasedata_btnClick() {
    ShowData(std::vector<uint8_t>(PageBytes(), 0), 5);
    SetLamp(3, kSilver);
}

void TAccessFlashForm::Sweep_loadpattern_BtnClick() {
    const std::optional<QString> file =
        pages::OpenFileDialog(this, QStringLiteral("Open"), QString::fromStdString(platform::ProgramDir().string()),
                              QStringLiteral("BIN file(*.bin)|*.bin"));
    if (!file)
        return;
    const std::string path = file->toLocal8Bit().toStdString();
    // The length is measured on the local 8-bit form of the path that fopen later receives.
    if (path.size() > 259) {
        pages::MessageBox(this, windowTitle(), QStringLiteral("The pattern file's path is longer than 259 characters."),
                          pages::PromptIcon::Warning);
        return;
    }
    m_PatternPath = path;
    LogPrint("#########sCachePattern Bin - Find %s file\n", path.c_str());
    // From now on every sweep uses this file instead of DAT/Pattern.bin.
    g_LoadPattern = true;
}

void TAccessFlashForm::Sweep_start_BtnClick() {
    LogPrint("######### Sweep_start_BtnClick \n");
    ui_->Memo2->clear();
    ui_->Memo3->clear();
    // The memos are cleared and redrawn, then a 200 ms pause passes before the inputs are read.
    RepaintDuringAction();
    platform::SleepMs(200);
    const auto block = Address("Sweep_blk_LE", "Block", 16);
    if (!block)
        return;
    const auto page = Address("Sweep_pg_LE", "Page", 16);
    if (!page)
        return;
    const auto loops = Number("Sweep_Loop_LE");
    if (!loops)
        return;
    const auto mode = static_cast<uint8_t>(Chosen("Sweep_RG"));
    // A missing file or one shorter than 16 KB leaves zeros in the rest, and the sweep still runs.
    std::vector<uint8_t> pattern(kPatternBytes, 0);
    std::string path = m_PatternPath;
    if (g_LoadPattern) {
        LogPrint("#########sCachePattern Bin g_LoadPattern - Find %s file\n", path.c_str());
    } else {
        path = (platform::ProgramDir() / "DAT" / "Pattern.bin").string();
        LogPrint("#########sCachePattern Bin default - Find %s file\n", path.c_str());
    }
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        (void)std::fread(pattern.data(), 1, pattern.size(), f);
        platform::SleepMs(200);
        std::fclose(f);
    } else {
        LogPrint("Read File fail \n");
    }
    const uint8_t port = bInstanceAccessFlash;
    const ActionScope scope(this, port);
    // On a bridge path the loop would answer success unsent and its report read clean.
    if (RefuseNotCarried(port, "Nand Sweep", {kCmdPatternLoop})) {
        // The reason the command is not carried is shown in the memo and the sweep stops.
        ui_->Memo2->appendPlainText(QString::fromStdString("Nand Sweep " + TakeNotCarriedWhy(port)));
        return;
    }
    if (VC_GDP_PatternLoop(port, static_cast<uint16_t>(*block), static_cast<uint16_t>(*page),
                           static_cast<uint32_t>(*loops), mode, pattern.data(), 32) != 1)
        return;
    int failed = 0, busy = 0;
    // Polls once a second: an interrupted sleep ends at once, and a return of 1 with a status
    // other than busy leaves the loop. Busy answers count toward kSweepBusyPolls (600 x 1 s = 10
    // minutes), a return of 3 ends at once, and any other return counts as a failure, ending after
    // more than 60. Neither count is reset.
    while (true) {
        if (!platform::SleepMs(1000))
            return;
        uint8_t status = 0, extra = 0;
        const int ret = VC_GDP_GetReturn(port, &status, &extra);
        if (ret == 1 && status != kGdpBusy)
            break;
        if (ret == 1) {
            if (++busy >= kSweepBusyPolls) {
                LogPrint("FileName = %s, Function = %s, Line = %d, nRet = %d\r\n", "AccessFlash",
                         "TAccessFlashForm::Sweep_start_BtnClick", 880, ret);
                ui_->Memo2->appendPlainText(
                    QStringLiteral("The pattern loop is still busy after 10 minutes; given up."));
                return;
            }
            continue;
        }
        if (ret == 3) {
            LogPrint("FileName = %s, Function = %s, Line = %d, nRet = %d\r\n", "AccessFlash",
                     "TAccessFlashForm::Sweep_start_BtnClick", 870, 3);
            return;
        }
        if (++failed > 60) {
            LogPrint("FileName = %s, Function = %s, Line = %d, nRet = %d\r\n", "AccessFlash",
                     "TAccessFlashForm::Sweep_start_BtnClick", 880, ret);
            return;
        }
    }
    std::vector<uint8_t> sector(512, 0);
    // A result that did not arrive is no report of zero errors.
    if (VC_GDP_GetLoopResult(port, sector.data()) != 1) {
        ui_->Memo2->appendPlainText(QStringLiteral("The pattern loop's result could not be read."));
        return;
    }
    // The report comes from the 512-byte result sector together with the configured channel and
    // bank counts.
    const std::vector<std::string> lines = SweepReportLines(sector, AP_FlashSet.ucChannel, AP_FlashSet.ucBank);
    for (const std::string& line : lines)
        ui_->Memo2->appendPlainText(QString::fromStdString(line));
    ui_->Memo3->clear();
    // The third memo holds only the report's second-to-last line.
    ui_->Memo3->appendPlainText(QString::fromStdString(lines[lines.size() - 2]));
}
