#include "results/window/rdt_detail_form.h"

#include "records/ap_flash.h"
#include "records/ap_rdt_param.h"
#include "records/run_state.h"
#include "results/flash_id_list.h"
#include "results/uart_log.h"
#include "results/window/rdt_detail_internal.h"
#include "ui_rdt_detail_form.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"

#include <QTreeWidget>

#include <memory>

namespace {

// The names of the window's drive work, as the engineer reads them in a refusal.
const char* ActionName(bool flashId) {
    return flashId ? "Flash ID" : "Get Uart Log";
}

// True when no other command stream holds the lock now (it is not kept).
bool FreeNow(platform::PortDeviceMutex& lock) {
    if (!lock.try_lock())
        return false;
    lock.unlock();
    return true;
}

} // namespace

bool TRDTDetailForm::StartDriveWork(DriveWork kind, int port, const std::function<std::function<void()>()>& prepare) {
    // The drive answers one command stream at a time: while the retrieval, the flash ID list or
    // the UART log reads it, or another action holds its device lock, the newcomer is refused.
    if (work_ != DriveWork::None) {
        RefuseDriveWork(kind, port,
                        work_ == DriveWork::Retrieval ? "the result retrieval"
                                                      : ActionName(work_ == DriveWork::FlashId));
        return false;
    }
    // A work that told its end only lets its lock go now.
    worker_.Join();
    driveWorker_.Join();
    if (deviceLock == nullptr || !FreeNow(*deviceLock)) {
        RefuseDriveWork(kind, port, "another action");
        return false;
    }
    work_ = kind;
    setCursor(Qt::BusyCursor);
    std::function<void()> work = prepare();
    driveWorker_.Start(
        static_cast<uint8_t>(port), *deviceLock, PortWorker::LockWait::Refuse,
        [this, kind, port, work = std::move(work)](bool held) {
            if (held)
                work();
            else
                PostToForm(this, [kind, port](TRDTDetailForm& w) { w.RefuseDriveWork(kind, port, "another action"); });
            PostToForm(this, [kind](TRDTDetailForm& w) { w.DriveWorkEnded(kind); });
        });
    return true;
}

void TRDTDetailForm::RefuseDriveWork(DriveWork kind, int port, const char* holder) {
    const bool flashId = kind == DriveWork::FlashId;
    LogPrint(flashId ? "Flash ID: the port is busy, nothing read\n" : "GetUartLog: the port is busy\n");
    Message(StrPrintf("%s refused: %s is working on port %d", ActionName(flashId), holder, port + 1));
}

void TRDTDetailForm::DriveWorkEnded(DriveWork kind) {
    if (work_ == kind)
        work_ = DriveWork::None;
    unsetCursor();
    if (kind == DriveWork::FlashId)
        RestoreAfterFlashId();
}

void TRDTDetailForm::RDTResultPCtrlChange() {
    QTabWidget* tabs = ui_->RDTResultPCtrl;
    if (tabs->currentWidget() != ui_->FlashID_TabSheet)
        return;
    flashIdCaption_ = windowTitle();
    setWindowTitle("Waiting...!");
    QWidget* others[] = {ui_->RDTBad_Sheet, ui_->FactoryBad_TabSheet, ui_->SortingResult_TabSheet,
                         ui_->ECCInfo_TabSheet_new};
    for (QWidget* w : others)
        tabs->setTabVisible(tabs->indexOf(w), false);
    ui_->FlashID_View->clear();
    ui_->FlashID_End_Label->clear();
    // The list is read on the drive worker from the settings as they are now; its rows come
    // back to the window, which then puts back the caption and the tabs.
    const int port = g_nSelectedPort - 1;
    const bool started = StartDriveWork(DriveWork::FlashId, port, [this, port]() -> std::function<void()> {
        auto ini = std::make_shared<const AP_INIState_T>(RunINIState());
        const int channels = AP_FlashSet.ucChannel, banks = AP_FlashSet.ucBank, luns = AP_FlashSet.ucDiePerCE;
        return [this, port, ini, channels, banks, luns] {
            const FlashIdList list = ReadFlashIdList(static_cast<uint8_t>(port), *ini, channels, banks, luns);
            PostToForm(this, [list](TRDTDetailForm& w) {
                for (const auto& r : list.rows) {
                    auto* item = new QTreeWidgetItem(w.ui_->FlashID_View);
                    const auto cells = r.Cells();
                    for (std::size_t i = 0; i < cells.size(); ++i)
                        item->setText(static_cast<int>(i), QString::fromStdString(cells[i]));
                }
                // A list cut short says so under it.
                w.ui_->FlashID_End_Label->setText(QString::fromStdString(list.cut));
            });
        };
    });
    if (!started)
        RestoreAfterFlashId();
}

void TRDTDetailForm::RestoreAfterFlashId() {
    QTabWidget* tabs = ui_->RDTResultPCtrl;
    setWindowTitle(flashIdCaption_);
    for (QWidget* w : {ui_->RDTBad_Sheet, ui_->FactoryBad_TabSheet, ui_->SortingResult_TabSheet})
        tabs->setTabVisible(tabs->indexOf(w), true);
    tabs->setTabVisible(tabs->indexOf(ui_->ECCInfo_TabSheet_new), AP_RDT_Param.EnECCInfo != 0);
    tabs->setTabVisible(tabs->indexOf(ui_->RDTDetail_TabSheet), false);
    tabs->setTabVisible(tabs->indexOf(ui_->ECCInfo_TabSheet), false);
}

void TRDTDetailForm::GetUartLog_btnClick() {
    // The request takes the result folder and the firmware the retrieval found, which it no
    // longer writes once the drive is free.
    StartDriveWork(DriveWork::UartLog, g_DetailPort, [this]() -> std::function<void()> {
        UartLogRequest rq;
        rq.port = static_cast<uint8_t>(g_DetailPort);
        rq.channel = ui_->UartLog_CH->text().toStdString();
        rq.bank = ui_->UartLog_BK->text().toStdString();
        rq.block = ui_->UartLog_BLK->text().toStdString();
        rq.logPath = model_->LogPath;
        rq.found = model_->Mode();
        // Each box of the log (a page refused by a drive that still answers, the lost drive's
        // one message) waits for the operator on the worker, as it held the window before.
        return [this, rq] {
            GetUartLog(
                rq, [this](const std::string& text) { AskForm(this, [text](TRDTDetailForm& w) { w.Message(text); }); });
        };
    });
}

void TRDTDetailForm::DBGMessage(const QString& text) {
    ui_->RRT_Memo->appendPlainText(text);
}
