/*
 * Shows the details of the drive on the selected port in a tabbed dialog. FormShow runs on each
 * show: it resets the tabs and, under the port's lock, reads the IDENTIFY text, capacity, mode and
 * firmware info. PageChanged keeps the last page so a change can be handled as the page being
 * left. Leaving the info page reads the flash IDs of 32 chip positions into the list and the
 * per-channel memos; leaving the list or memo page clears them. The changing_ flag stops tab
 * changes made by the code itself from starting that work again.
 */
#include "dialogs/device_info_form.h"

#include "dialogs/dialog_place.h"
#include "dialogs/flash_id_rows.h"
#include "dialogs/main_form_services.h"
#include "flashtables/sysfw_table_checks.h"
#include "records/ap_fwset.h"
#include "records/ap_inistate.h"
#include "ui_device_info_form.h"
#include "zavuv/controller_ops.h"
#include "zavuv/firmware_load.h"
#include "zavuv/gdp_program.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/page_ops.h"
#include "zavuv/proc_wrappers.h"
#include "zavuv/text_helpers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

TDeviceInfoForm* DeviceInfoForm = nullptr;

namespace {

// Tab indexes in the page control's order.
constexpr int kInfoPage = 0;
constexpr int kListPage = 1;
constexpr int kMemoPage = 2;
constexpr int kDetailPage = 3;
constexpr int kFwInfoPage = 4;

// IDENTIFY bytes [from, from + n) as text: byte pairs swapped, up to the first zero byte.
QString IdentifyText(const uint8_t* id, std::size_t from, std::size_t n) {
    // The buffer is longer than the longest field read (40 bytes) and starts zeroed, so the text
    // always ends inside it.
    char text[80] = {};
    std::memcpy(text, id + from, n);
    // IDENTIFY strings hold two characters per 16-bit word with the first character in the high
    // byte; the swap restores reading order.
    SwapBytePairs(std::span<char>(text, n));
    return QString::fromLatin1(text, static_cast<qsizetype>(strnlen(text, sizeof text)));
}

// Every column of the Flash ID list as wide as its heading or its widest text ("Pass",
// "0xFF", a two-digit number), and the list as wide as all of them: a whole ID reads without
// scrolling sideways.
void FitFlashIdColumns(QTreeWidget* list) {
    const QFontMetrics headFont(list->header()->font());
    const QFontMetrics cellFont(list->font());
    // The cell width is the widest of the texts a cell can hold.
    const int cell = std::max(
        {cellFont.horizontalAdvance(QStringLiteral("0xFF")), cellFont.horizontalAdvance(QStringLiteral("Pass")),
         cellFont.horizontalAdvance(QStringLiteral("Fail")), cellFont.horizontalAdvance(QStringLiteral("32"))});
    const int padding = 3 * list->style()->pixelMetric(QStyle::PM_HeaderMargin) + 2 * cellFont.averageCharWidth();
    list->header()->setStretchLastSection(false);
    int total = 0;
    for (int c = 0; c < list->columnCount(); ++c) {
        const int width = std::max(headFont.horizontalAdvance(list->headerItem()->text(c)), cell) + padding;
        list->header()->resizeSection(c, width);
        total += width;
    }
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Both frame edges and a vertical scroll bar are added, so the columns still fit when the list
    // scrolls.
    list->setMinimumWidth(total + 2 * list->frameWidth() + scrollBar);
}

} // namespace

TDeviceInfoForm::TDeviceInfoForm(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TDeviceInfoForm>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    // ChannelMemo and the flash-ID read index these by channel, 0 to 3.
    channelMemos_ = {ui_->CH0_Memo, ui_->CH1_Memo, ui_->CH2_Memo, ui_->CH3_Memo};
    FitFlashIdColumns(ui_->FlashIDListView);
    connect(ui_->DeviceInfoPageControl, &QTabWidget::currentChanged, this, &TDeviceInfoForm::PageChanged);
    CentreOnScreen(this);
}

TDeviceInfoForm::~TDeviceInfoForm() {
    if (DeviceInfoForm == this)
        DeviceInfoForm = nullptr;
}

QTabWidget* TDeviceInfoForm::PageControl() const {
    return ui_->DeviceInfoPageControl;
}

QTreeWidget* TDeviceInfoForm::FlashIDListView() const {
    return ui_->FlashIDListView;
}

QPlainTextEdit* TDeviceInfoForm::ChannelMemo(int channel) const {
    // channel & 3 keeps any value in 0 to 3; for example 5 picks CH1_Memo.
    return channelMemos_[static_cast<std::size_t>(channel & 3)];
}

QLineEdit* TDeviceInfoForm::Field(const char* objectName) const {
    // Null when no line edit has that object name.
    return findChild<QLineEdit*>(QString::fromLatin1(objectName));
}

bool TDeviceInfoForm::NoticeShown() const {
    return noticeShown_;
}

void TDeviceInfoForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

// OnChanging: the page left is the one kept from the last change.
void TDeviceInfoForm::PageChanged(int index) {
    const int leaving = keptPage_;
    // keptPage_ is updated before the check, so the next change sees this page as the one being
    // left; changes made while changing_ is set, or back to the same page, do nothing.
    keptPage_ = index;
    if (!changing_ && index != leaving)
        DeviceInfoPageControlChanging(leaving);
}

void TDeviceInfoForm::FormShow() {
    const int selected = Services().SelectedPort();
    const int port = selected - 1;
    setWindowTitle(QString::asprintf("Device Info (Port: %d)", selected));
    // changing_ stays set until the end, so the tab showing and hiding below, which can move the
    // current page, starts no flash-ID read.
    changing_ = true;
    QTabWidget* pages = ui_->DeviceInfoPageControl;
    pages->setTabVisible(kInfoPage, true);
    pages->setCurrentIndex(kInfoPage);
    keptPage_ = kInfoPage;
    ui_->FlashIDListView->clear();
    pages->setTabVisible(kDetailPage, false);
    pages->setTabVisible(kFwInfoPage, false);
    for (QLineEdit* e : findChildren<QLineEdit*>())
        e->clear();
    for (QPlainTextEdit* m : findChildren<QPlainTextEdit*>())
        m->clear();

    bool otherMode = false;
    bool identified = false;
    // The selected port is 1-based; outside 1 to 128 nothing is read and the four identity fields
    // show Fail.
    if (port >= 0 && port < 128) {
        const auto p = static_cast<uint8_t>(port);
        // The lock and the poll limit last until this block ends, so they cover every device call
        // below.
        const std::lock_guard<platform::PortDeviceMutex> lock(Services().PortDeviceLock(port));
        const GdpPollLimitScope limit(kDialogPollLimitMs);
        std::vector<uint8_t> id(512, 0);
        identified = VP_Identify(p, id.data(), 1);
        if (identified) {
            // Serial number comes from bytes 20-39, firmware version from 46-53 and model from
            // 54-93.
            ui_->SerialNumLabeledEdit->setText(IdentifyText(id.data(), 20, 20));
            ui_->FWVerLabeledEdit->setText(IdentifyText(id.data(), 46, 8));
            ui_->ModelNumLabeledEdit->setText(IdentifyText(id.data(), 54, 40));
            // All three are asked, in this order.
            const int loader = VP_IsLoaderMode(p);
            const int gdp = VP_IsGDPMode(p);
            const int rdt = VP_IsRDTMode(p);
            otherMode = loader != 0 || gdp != 0 || rdt != 0;
            ui_->CapacityLabeledEdit->setText(
                QString::asprintf("%llu MB", static_cast<unsigned long long>(VP_GetCapacityMB(p))));
            // The code-block read runs only in normal mode; in loader, GDP or RDT mode the
            // firmware-info field stays empty and is hidden.
            if (!otherMode) {
                std::vector<uint8_t> block(128 * 1024, 0);
                // The drive's own text: the code-block read keeps it in the port's records.
                if (VP_SysGetCodeBlock(p, block)) {
                    const AP_FwSet_T& fw = SysFwPort(port).fwSet;
                    ui_->FWInfoLabeledEdit->setText(
                        QString::fromLatin1(fw.FwInfo, static_cast<qsizetype>(strnlen(fw.FwInfo, sizeof fw.FwInfo))));
                }
            }
        }
    }
    if (!identified)
        for (QLineEdit* e :
             {ui_->SerialNumLabeledEdit, ui_->FWVerLabeledEdit, ui_->ModelNumLabeledEdit, ui_->CapacityLabeledEdit})
            e->setText(QStringLiteral("Fail"));
    noticeShown_ = otherMode;
    ui_->Label1->setVisible(otherMode);
    ui_->Label1->setText(otherMode ? QStringLiteral("Device is in Loader/GDP/RDT Mode!") : QString());
    ui_->FWInfoLabeledEdit->setVisible(!otherMode);
    // IDPageType 0 shows the list page; any other value shows the memo page instead.
    const bool listPage = AP_INIState.IDPageType == 0;
    pages->setTabVisible(kListPage, listPage);
    pages->setTabVisible(kMemoPage, !listPage);
    changing_ = false;
}

void TDeviceInfoForm::DeviceInfoPageControlChanging(int leaving) {
    const int port = Services().SelectedPort() - 1;
    QTabWidget* pages = ui_->DeviceInfoPageControl;
    LogPrint("######### - Start to read flash ID\n");
    const QString caption = windowTitle();
    setWindowTitle(caption + QStringLiteral(" - Detecting..."));
    changing_ = true;
    // IDs are read only when the info page is left with a valid port; the info page stays hidden
    // while they are read and is shown again at the end.
    if (leaving == kInfoPage && port >= 0 && port < 128) {
        LogPrint("TabSheet1 \n");
        pages->setTabVisible(kInfoPage, false);
        // The lambda lets a failed loader jump return early while the title, the info tab and
        // changing_ are still restored after it.
        [&] {
            const auto p = static_cast<uint8_t>(port);
            const std::lock_guard<platform::PortDeviceMutex> lock(Services().PortDeviceLock(port));
            const GdpPollLimitScope limit(kDialogPollLimitMs);
            // The straps read non-zero when high.
            if (VA_GetGPIO(p, 6) != 0 && VA_GetGPIO(p, 7) != 0 && VA_GetGPIO(p, 15) != 0 && VA_GetGPIO(p, 16) != 0) {
                LogPrint("######### - SPI mode \n");
                // In SPI mode the drive is sent to the loader unless it is already there; a jump
                // answer other than 1 ends the read.
                if (VP_IsLoaderMode(p) == 0 && VA_JumpToLoader(p, 3) != 1)
                    return;
            }
            // When GDP is not already running, it is loaded from a zeroed init block before the
            // flash module is read.
            if (VP_IsGDPMode(p) == 0) {
                std::vector<uint8_t> init(kGdpInitBlockSize, 0);
                VP_LoadGDP(p, init, nullptr, 0);
            }
            // The window repaints here so the Detecting caption is visible while the reads run.
            RepaintDuringAction();
            std::vector<uint8_t> reply(128 * 1024, 0);
            ui_->FlashIDListView->clear();
            for (QPlainTextEdit* m : channelMemos_)
                m->clear();
            AnsweringCEs answering;
            // A failed module read leaves answering at its default, and PositionFailed judges each
            // position from that default.
            if (VP_PROC_ReadFlashModule(p, reply.data(), 0))
                answering = AnsweringFromModuleRecord(std::span<const uint8_t>(reply).first(512));
            const int channels = AP_FlashSet.ucChannel;
            const int banks = AP_FlashSet.ucBank;
            int number = 0;
            // 32 rows numbered 1 to 32: j from 0 to 7 on the outside, channel c from 0 to 3
            // inside; for example j 1, c 2 is row 7.
            for (int j = 0; j < 8; ++j)
                for (int c = 0; c < 4; ++c) {
                    auto* row = new QTreeWidgetItem(ui_->FlashIDListView);
                    row->setText(0, QString::number(++number));
                    // A failed position gets only its number and Fail, and no ID is read for it.
                    if (PositionFailed(answering, j, c, channels, banks)) {
                        row->setText(1, QStringLiteral("Fail"));
                        continue;
                    }
                    row->setText(1, QStringLiteral("Pass"));
                    row->setText(2, QString::number(c));
                    row->setText(3, QString::number(j));
                    // The buffer is zeroed for each position, so a failed or short read shows none
                    // of the previous position's bytes.
                    std::fill(reply.begin(), reply.end(), 0);
                    if (!VA_ReadFlashID(p, static_cast<uint8_t>(c), static_cast<uint8_t>(j), reply.data(), 1, 1,
                                        AP_INIState.bEnSDML_UI)) {
                        LogPrint("ERROR");
                        // A failed ID read leaves the row as Pass with its channel and index but
                        // no ID bytes, and adds no memo line.
                        continue;
                    }
                    // Columns 4 to 10 hold the first seven ID bytes in hex.
                    for (int k = 0; k < 7; ++k)
                        row->setText(4 + k, QString::asprintf("0x%02X", reply[static_cast<std::size_t>(k)]));
                    channelMemos_[static_cast<std::size_t>(c)]->appendPlainText(
                        QString::fromStdString(FlashIdMemoLine(j, reply)));
                }
        }();
    } else if (leaving == kListPage || leaving == kMemoPage) {
        LogPrint("#########\n");
        LogPrint("TabSheet2 , 5");
        // Leaving the list or memo page clears both views, so they hold nothing until the info
        // page is left again.
        ui_->FlashIDListView->clear();
        for (QPlainTextEdit* m : channelMemos_)
            m->clear();
    }
    RepaintDuringAction();
    setWindowTitle(caption);
    pages->setTabVisible(kInfoPage, true);
    changing_ = false;
    LogPrint("######### - Read flash ID end\n");
}
