#include "results/window/rdt_detail_form.h"

#include "records/ap_flash.h"
#include "records/ap_rdt_param.h"
#include "records/run_state.h"
#include "results/flash_id_list.h"
#include "results/uart_log.h"
#include "ui_rdt_detail_form.h"
#include "zavuv/gdp_program.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"

#include <QApplication>
#include <QTreeWidget>

namespace {

// What the engineer reads when the drive is held: the action, who holds the port, the port.
std::string RefusedText(const char* action, bool retrieving, int port) {
    return StrPrintf("%s refused: %s is working on port %d", action,
                     retrieving ? "the result retrieval" : "another action", port);
}

} // namespace

void TRDTDetailForm::RDTResultPCtrlChange() {
    QTabWidget* tabs = ui_->RDTResultPCtrl;
    if (tabs->currentWidget() != ui_->FlashID_TabSheet)
        return;
    const QString kept = windowTitle();
    setWindowTitle("Waiting...!");
    QWidget* others[] = {ui_->RDTBad_Sheet, ui_->FactoryBad_TabSheet, ui_->SortingResult_TabSheet,
                         ui_->ECCInfo_TabSheet_new};
    for (QWidget* w : others)
        tabs->setTabVisible(tabs->indexOf(w), false);
    QApplication::processEvents();
    ui_->FlashID_View->clear();
    // The drive answers one command at a time: while the retrieval reads, the list waits.
    if (deviceLock != nullptr && !retrieving_ && deviceLock->try_lock()) {
        std::lock_guard lock(*deviceLock, std::adopt_lock);
        GdpPollLimitScope limit(kRetrievalPollLimitMs);
        const auto rows = ReadFlashIdList(static_cast<uint8_t>(g_nSelectedPort - 1), RunINIState(),
                                          AP_FlashSet.ucChannel, AP_FlashSet.ucBank, AP_FlashSet.ucDiePerCE);
        for (const auto& r : rows) {
            auto* item = new QTreeWidgetItem(ui_->FlashID_View);
            const auto cells = r.Cells();
            for (std::size_t i = 0; i < cells.size(); ++i)
                item->setText(static_cast<int>(i), QString::fromStdString(cells[i]));
        }
    } else {
        LogPrint("Flash ID: the port is busy, nothing read\n");
        Message(RefusedText("Flash ID", retrieving_, g_nSelectedPort));
    }
    QApplication::processEvents();
    setWindowTitle(kept);
    for (QWidget* w : {ui_->RDTBad_Sheet, ui_->FactoryBad_TabSheet, ui_->SortingResult_TabSheet})
        tabs->setTabVisible(tabs->indexOf(w), true);
    tabs->setTabVisible(tabs->indexOf(ui_->ECCInfo_TabSheet_new), AP_RDT_Param.EnECCInfo != 0);
    tabs->setTabVisible(tabs->indexOf(ui_->RDTDetail_TabSheet), false);
    tabs->setTabVisible(tabs->indexOf(ui_->ECCInfo_TabSheet), false);
}

void TRDTDetailForm::GetUartLog_btnClick() {
    if (deviceLock == nullptr || retrieving_ || !deviceLock->try_lock()) {
        LogPrint("GetUartLog: the port is busy\n");
        Message(RefusedText("Get Uart Log", retrieving_, g_DetailPort + 1));
        return;
    }
    std::lock_guard lock(*deviceLock, std::adopt_lock);
    GdpPollLimitScope limit(kRetrievalPollLimitMs);
    UartLogRequest rq;
    rq.port = static_cast<uint8_t>(g_DetailPort);
    rq.channel = ui_->UartLog_CH->text().toStdString();
    rq.bank = ui_->UartLog_BK->text().toStdString();
    rq.block = ui_->UartLog_BLK->text().toStdString();
    rq.logPath = model_->LogPath;
    rq.found = model_->Mode();
    GetUartLog(rq, [this](const std::string& text) { Message(text); });
}

void TRDTDetailForm::DBGMessage(const QString& text) {
    ui_->RRT_Memo->appendPlainText(text);
}
