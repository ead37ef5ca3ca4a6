/*
 * A notice that runs a caller-set partition action one second after it is shown. Showing starts a
 * repeating one-second timer; its first tick stops the timer, runs the action, logs the result,
 * removes the script file and closes. Each close reaches done, which stops the timer, so an early
 * close leaves the action unrun. The global pointer is cleared when its instance is destroyed.
 */
#include "dialogs/message_form.h"

#include "ui_message_form.h"
#include "zavuv/log.h"
#include "zavuv/volume.h"

#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <system_error>

TMessageForm* MessageForm = nullptr;

PartitionAction DeleteLayoutAction(const std::string& diskPath) {
    // diskPath is captured by value, so the action outlives the caller's string; nothing touches
    // the disk until it is called.
    return [diskPath] { return DeleteDriveLayout(diskPath); };
}

TMessageForm::TMessageForm(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TMessageForm>()), timer_(new QTimer(this)) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    QFont big(QStringLiteral("Tahoma"));
    big.setPixelSize(16);
    ui_->Label1->setFont(big);
    // 272 x 34, wider only when the font in use needs it for the whole text.
    const int textWidth = ui_->Label1->fontMetrics().horizontalAdvance(ui_->Label1->text());
    // A label at x 8 whose text needs 300 pixels gives a 316-pixel window and a 300-pixel label;
    // any text narrower than 256 pixels keeps 272.
    const int width = std::max(272, ui_->Label1->x() * 2 + textWidth);
    ui_->Label1->resize(width - ui_->Label1->x() * 2, ui_->Label1->height());
    setFixedSize(width, 34);
    move(10, 10);
    timer_->setObjectName(QStringLiteral("WM_Timer1"));
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &TMessageForm::WM_Timer1Timer);
}

TMessageForm::~TMessageForm() {
    if (MessageForm == this)
        MessageForm = nullptr;
}

void TMessageForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TMessageForm::FormShow() {
    LogPrint("TMessageForm       \n");
    timer_->start();
}

void TMessageForm::WM_Timer1Timer() {
    // Stopped first because the timer repeats, and a slow action must not meet a second tick.
    timer_->stop();
    if (action) {
        const bool cleared = action();
        LogPrint("Delete Partition: %s\n", cleared ? "partition table cleared" : "FAILED(DeleteDriveLayout)");
    } else {
        LogPrint("######### - Delete Partition: no action given\n");
    }
    if (!sScriptFile.empty()) {
        std::error_code ec;
        // remove gives false without an error for a file that is not there, which is logged as "no
        // such file".
        if (!std::filesystem::remove(sScriptFile, ec) || ec)
            LogPrint("######### - Delete Partition: %s not removed (%s)\n", sScriptFile.c_str(),
                     ec ? ec.message().c_str() : "no such file");
    }
    close();
}

void TMessageForm::FormClose() {
    timer_->stop(); // closed early: the action does not run later
    LogPrint("Close WM windows \n");
}

// Every way out (the tick, the window's close button, Escape) passes here once.
void TMessageForm::done(int result) {
    FormClose();
    QDialog::done(result);
}
