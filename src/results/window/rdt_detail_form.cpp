/*
 * Runs the sorting-result dialog. The constructor wires the .ui and builds the ECC pages. Each
 * show resets the controls, rebuilds the die tiles and starts the result retrieval on worker_. The
 * retrieval reaches the window only through QueuedView, which posts each call to the window in
 * order; its final Finished call clears work_. work_ is the state shared with the drive work in
 * the flash-ID file, so only one command stream runs at a time. Closing stops both workers and
 * applies what they already posted. It then stores the tile order and destroys the tiles.
 * ShowRDTDetail keeps one global instance and runs it modally with the port's device lock.
 */
#include "results/window/rdt_detail_form.h"

#include "platform/paths.h"
#include "platform/stop.h"
#include "records/ap_flash.h"
#include "records/ap_inistate.h"
#include "records/ap_rdt_param.h"
#include "records/run_state.h"
#include "results/window/ecc_grid_model.h"
#include "results/window/rdt_detail_internal.h"
#include "settings/pages/prompts.h"
#include "ui_rdt_detail_form.h"
#include "zavuv/log.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTreeWidget>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// The single window instance. ShowRDTDetail creates it and the destructor clears it.
TRDTDetailForm* RDTDetailForm = nullptr;
int g_DetailPort = 0;

namespace pages = settings::pages;

// Posts f to the window and blocks the calling worker until f has run. It also returns if the
// thread is asked to stop. Waits are 20 ms long so the stop flag is checked. The shared Answer
// outlives an early return, so the posted call can still mark it done.
void AskForm(TRDTDetailForm* form, std::function<void(TRDTDetailForm&)> f) {
    struct Answer {
        std::mutex mutex;
        std::condition_variable given;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    PostToForm(form, [answer, f = std::move(f)](TRDTDetailForm& w) {
        f(w);
        // done is set under the mutex, so the waiter cannot check it and start waiting between the
        // set and the notify.
        std::lock_guard lock(answer->mutex);
        answer->done = true;
        answer->given.notify_all();
    });
    std::unique_lock lock(answer->mutex);
    while (!answer->done && !platform::ThreadStopRequested())
        answer->given.wait_for(lock, std::chrono::milliseconds(20));
}

namespace {

// The retrieval's calls, posted to the window in the order they were made.
class QueuedView : public RetrievalView {
public:
    // Each call captures its arguments by value ([=]), so the posted call does not depend on the
    // worker's strings and vectors after the call returns.
    explicit QueuedView(TRDTDetailForm* form) : form_(form) {}
    template <typename F> void Post(F f) { PostToForm(form_, std::move(f)); }
    void SetText(ResultField f, const std::string& t) override {
        Post([=](TRDTDetailForm& w) { w.SetText(f, t); });
    }
    void ClearMemo(ResultMemo m) override {
        Post([=](TRDTDetailForm& w) { w.ClearMemo(m); });
    }
    void AddMemoLine(ResultMemo m, const std::string& l) override {
        Post([=](TRDTDetailForm& w) { w.AddMemoLine(m, l); });
    }
    void ClearList(ResultList l) override {
        Post([=](TRDTDetailForm& w) { w.ClearList(l); });
    }
    void AddListRow(ResultList l, const std::vector<std::string>& c) override {
        Post([=](TRDTDetailForm& w) { w.AddListRow(l, c); });
    }
    void SetDriveShapes(ShapeColour c) override {
        Post([=](TRDTDetailForm& w) { w.SetDriveShapes(c); });
    }
    void SetTileShape(uint8_t ch, uint8_t bk, ShapeColour c) override {
        Post([=](TRDTDetailForm& w) { w.SetTileShape(ch, bk, c); });
    }
    void SetTileLabel(uint8_t ch, uint8_t bk, TileLabel l, const std::string& t, bool red) override {
        Post([=](TRDTDetailForm& w) { w.SetTileLabel(ch, bk, l, t, red); });
    }
    void ShowEccDie(int i, const std::string& c, const std::vector<uint8_t>& v, int n,
                    const std::array<uint16_t, 256>& h, const std::string& a, const std::string& b) override {
        Post([=](TRDTDetailForm& w) { w.ShowEccDie(i, c, v, n, h, a, b); });
    }
    void ClearCompareGrids(int n) override {
        Post([=](TRDTDetailForm& w) { w.ClearCompareGrids(n); });
    }
    // The worker waits for the operator's answer, as the retrieval's own message box would
    // make it: boxes come one at a time, in the order of their causes, and the window's
    // failure after them.
    void Message(const std::string& t) override {
        // Unlike the other calls, Message blocks the worker until the box is closed.
        AskForm(form_, [t](TRDTDetailForm& w) { w.Message(t); });
    }
    void Finished(bool ok) override {
        Post([=](TRDTDetailForm& w) { w.Finished(ok); });
    }

private:
    TRDTDetailForm* form_;
};

void StyleList(QTreeWidget* t) {
    t->setAlternatingRowColors(false);
    t->header()->setDefaultSectionSize(60);
    t->header()->setMinimumSectionSize(20);
}

} // namespace

TRDTDetailForm::TRDTDetailForm(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TRDTDetailForm>()), model_(std::make_unique<SortingResultModel>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    queued_ = std::make_unique<QueuedView>(this);
    // The hidden template tile from the .ui is what CreateDieTile copies for each die.
    template_.group = ui_->SR_GB_00;
    template_.panel = ui_->SR_Sample_Panel00;
    template_.shape = ui_->SR_Sample_Shape00;
    template_.label100 = ui_->SR_Sample_Label100;
    template_.label200 = ui_->SR_Sample_Label200;
    template_.label300 = ui_->SR_Sample_Label300;
    template_.label400 = ui_->SR_Sample_Label400;
    template_.label500 = ui_->SR_Sample_Label500;
    template_.label600 = ui_->SR_Sample_Label600;
    template_.button = ui_->SR_Sample_BitBtn;
    template_.planes = {ui_->SR_Sample_P0, ui_->SR_Sample_P1, ui_->SR_Sample_P2, ui_->SR_Sample_P3};
    template_.tbb = ui_->SR_Sample_TBB;
    template_.ef = ui_->SR_Sample_EF;
    template_.pf = ui_->SR_Sample_PF;
    template_.ecc = ui_->SR_Sample_ECC;
    template_.fbb = ui_->SR_Sample_FBB;
    for (QTreeWidget* t : {ui_->RDT_View, ui_->Factory_View, ui_->ALLBB_View, ui_->BB_infoView, ui_->FlashID_View})
        StyleList(t);
    // The scroll area is sized for 8 tiles across and 4 rows down at the tile pitch, plus margins.
    ui_->All_ScrollBox->setMinimumSize(4 + 8 * kTilePitchX, kTileTop + 4 * kTilePitchY + 4);
    ui_->All_ScrollBox->resize(ui_->All_ScrollBox->minimumSize());
    BuildEccPages();
    ui_->DiffVR_LE->setText("3");
    for (int i = 0; i < 8; ++i)
        findChild<QLabel*>(QString("Die%1_Panel").arg(i + 1))->installEventFilter(this);
    connect(ui_->SR_Return_Btn, &QPushButton::clicked, this, &TRDTDetailForm::SR_Return_BtnClick);
    connect(ui_->BBinfo_AllLun_RB, &QRadioButton::clicked, this, &TRDTDetailForm::BBinfo_AllLun_RBClick);
    for (int i = 0; i < 8; ++i)
        connect(findChild<QRadioButton*>(QString("BBinfo_Lun%1_RB").arg(i)), &QRadioButton::clicked, this,
                &TRDTDetailForm::BBinfo_AllLun_RBClick);
    connect(ui_->BBinfo_RG_All, &QRadioButton::clicked, this, &TRDTDetailForm::BBinfo_RGClick);
    connect(ui_->BBinfo_RG_Factory, &QRadioButton::clicked, this, &TRDTDetailForm::BBinfo_RGClick);
    connect(ui_->Save_location_CBox, &QCheckBox::clicked, this, &TRDTDetailForm::Save_location_CBoxClick);
    connect(ui_->RDTResultPCtrl, &QTabWidget::currentChanged, this, &TRDTDetailForm::RDTResultPCtrlChange);
    connect(ui_->GetUartLog_btn, &QPushButton::clicked, this, &TRDTDetailForm::GetUartLog_btnClick);
    connect(ui_->ReflashTable_btn, &QPushButton::clicked, this, &TRDTDetailForm::ReflashTable_btnClick);
    connect(ui_->LoadTable1_btn, &QPushButton::clicked, this, [this] { LoadTableClick(0); });
    connect(ui_->LoadTable2_btn, &QPushButton::clicked, this, [this] { LoadTableClick(1); });
    // Each edit of the range text repaints both compare grids at once.
    connect(ui_->DiffVR_LE, &QLineEdit::textChanged, this, &TRDTDetailForm::ReflashTable_btnClick);
    ui_->BBinfo_RG_All->setChecked(true);
    // Fit to the screen.
    if (const QScreen* s = QApplication::primaryScreen()) {
        const QRect avail = s->availableGeometry();
        if (avail.width() < width() || avail.height() < height()) {
            if (parent != nullptr)
                move(parent->pos());
            resize(static_cast<int>(width() * 0.8), static_cast<int>(height() * 0.8));
            ui_->SR_ScrollBox->resize(static_cast<int>(width() * 0.98), static_cast<int>(height() * 0.93));
        }
    }
}

TRDTDetailForm::~TRDTDetailForm() {
    // Both workers are stopped before the members they use are destroyed. The global is cleared
    // only if it still points here.
    worker_.Stop();
    driveWorker_.Stop();
    if (RDTDetailForm == this)
        RDTDetailForm = nullptr;
}

int TRDTDetailForm::ShownTiles() const {
    return static_cast<int>(tiles_.size());
}

bool TRDTDetailForm::RetrievalRunning() const {
    return work_ == DriveWork::Retrieval;
}

// The waits sleep between events: the work ends by a call its worker posts to the window.
void TRDTDetailForm::WaitRetrieval() {
    // WaitForMoreEvents sleeps until an event arrives instead of spinning. The loop ends once the
    // posted Finished clears work_.
    while (RetrievalRunning())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool TRDTDetailForm::DriveWorkRunning() const {
    return work_ == DriveWork::FlashId || work_ == DriveWork::UartLog;
}

void TRDTDetailForm::WaitDriveWork() {
    while (DriveWorkRunning())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TRDTDetailForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show while results are still loaded (tiles present) or while work runs does not restart
    // the retrieval. FormClose destroys the tiles, so the next show reloads.
    if (work_ == DriveWork::None && tiles_.empty())
        FormShow();
}

// accept, reject and close all pass through done, so FormClose always runs before the dialog ends.
void TRDTDetailForm::done(int r) {
    FormClose();
    QDialog::done(r);
}

void TRDTDetailForm::FormShow() {
    // g_nSelectedPort counts from 1 and port from 0. A selected port of 0 gives -1, which ends in
    // Finished(false) below.
    const int port = g_nSelectedPort - 1;
    const AP_INIState_T& ini = RunINIState();
    for (auto* e : findChildren<QPlainTextEdit*>())
        e->clear();
    for (auto* e : findChildren<QLineEdit*>())
        e->clear();
    for (auto* t : findChildren<QTreeWidget*>())
        t->clear();
    PaintShape(ui_->RDT_Bad_Shape, ShapeColour::Silver);
    PaintShape(ui_->SR_Total_Shape, ShapeColour::Silver);
    for (int i = 0; i < kEccDies; ++i)
        ui_->PageControl1->setTabVisible(EccTabIndex(i), false);
    ui_->DiffVR_LE->setText("3");
    ui_->UartLog_CH->setText("0");
    ui_->UartLog_BK->setText("0");
    ui_->UartLog_BLK->setText("0");
    ui_->GetUartLog_GP->setVisible(AP_RDT_Param.EnableUartLog != 0);
    ui_->RRT_Memo->clear();
    caption_ = QString("%1 Sorting Result (Port: %2)").arg(TitlePrefix).arg(g_nSelectedPort);
    setWindowTitle(caption_);
    // Signals are blocked so that returning to tab 0 does not run RDTResultPCtrlChange.
    ui_->RDTResultPCtrl->blockSignals(true);
    ui_->RDTResultPCtrl->setCurrentIndex(0);
    ui_->RDTResultPCtrl->blockSignals(false);
    ui_->Label9->hide();
    ui_->Label14->hide();
    ui_->SR_Detail_Memo->hide();
    const int luns = AP_FlashSet.ucDiePerCE;
    ui_->Multi_LUN_GB->setVisible(luns >= 2);
    const auto shown = LunPanelsShown(luns);
    for (int i = 0; i < 8; ++i)
        findChild<QLabel*>(QString("Die%1_Panel").arg(i + 1))->setVisible(shown[static_cast<std::size_t>(i)]);
    ui_->SR_Note_GB->setTitle("Log Description");
    ui_->Multi_LUN_GB->setTitle("Multi LUN");
    ui_->SR_Total_GB->setTitle("Total Status");
    QTabWidget* tabs = ui_->RDTResultPCtrl;
    for (QWidget* w :
         {ui_->RDTDetail_TabSheet, ui_->ECCInfo_TabSheet, ui_->ALLBBTable_TabSheet, ui_->TestReault_TabSheet})
        tabs->setTabVisible(tabs->indexOf(w), false);
    tabs->setTabVisible(tabs->indexOf(ui_->ECCInfo_TabSheet_new), AP_RDT_Param.EnECCInfo != 0);
    ui_->RRT_Memo->setVisible(ini.En_FWUI != 0);

    // The previous tiles are destroyed before tiles_ is replaced with the new layout.
    DestroyTiles();
    const int channels = AP_FlashSet.ucChannel, banks = AP_FlashSet.ucBank;
    tiles_ = BuildTiles(ini, channels, banks, ui_->SR_GB_00->x());
    // With saving enabled, the stored die order moves the tiles built from the INI state.
    if (AP_RDT_Param.EnSaveLocation != 0) {
        ui_->Save_location_CBox->setChecked(true);
        ApplySavedOrder(tiles_, AP_RDT_Param.DieLocation, kDieLocationEntries, channels, banks, ui_->SR_GB_00->x());
    } else {
        ui_->Save_location_CBox->setChecked(false);
    }
    for (const TilePlace& place : tiles_) {
        LogPrint("#new GB");
        const TileControls c = CreateDieTile(template_, ui_->All_ScrollBox, place);
        // TileControls_ is indexed by control, then channel, then bank.
        for (int k = 0; k < kTileControlCount; ++k)
            TileControls_[k][place.ch][place.bk] = c[static_cast<std::size_t>(k)];
        c[kTileGroup]->installEventFilter(this);
        c[kTilePanel]->installEventFilter(this);
        QWidget* button = c[kTileInfoButton];
        // The button pointer is captured so the handler knows which tile's button was pressed.
        connect(static_cast<QPushButton*>(button), &QPushButton::clicked, this,
                [this, button] { SR_Sample_BitBtnClick(button); });
    }
    std::array<bool, 8> radios{};
    for (int i = 0; i < 8; ++i)
        radios[static_cast<std::size_t>(i)] = findChild<QRadioButton*>(QString("BBinfo_Lun%1_RB").arg(i))->isEnabled();
    // LunRadiosEnabled gets the radios' current enabled states and the LUN count, and returns the
    // new states.
    radios = LunRadiosEnabled(luns, radios);
    for (int i = 0; i < 8; ++i)
        findChild<QRadioButton*>(QString("BBinfo_Lun%1_RB").arg(i))->setEnabled(radios[static_cast<std::size_t>(i)]);

    g_DetailPort = port;
    model_->g_bSortByDrive = 0;
    // Without a device lock or a valid port the retrieval fails at once, showing "Get Result Fail"
    // and its box.
    if (deviceLock == nullptr || port < 0) {
        Finished(false);
        return;
    }
    // work_ is set before the worker starts, so StartDriveWork refuses flash-ID and UART-log work
    // from now on.
    work_ = DriveWork::Retrieval;
    worker_.Start({static_cast<uint8_t>(port), true, platform::ProgramDir()}, *deviceLock, *model_, *queued_);
}

void TRDTDetailForm::FormClose() {
    // Whatever reads the drive stops at once (the port's stop flag); what it saved stays.
    worker_.Stop();
    driveWorker_.Stop();
    // Calls the workers posted before they stopped are applied (without message boxes), then
    // the tiles go.
    closing_ = true;
    // The workers' posted calls are applied now, while closing_ suppresses the message boxes in
    // Message and Finished.
    QApplication::sendPostedEvents(this);
    closing_ = false;
    // A stopped retrieval may never have posted Finished, so work_ and the busy cursor are reset
    // here.
    work_ = DriveWork::None;
    unsetCursor();
    // The order is stored before DestroyTiles, because StoreOrder reads tiles_.
    if (AP_RDT_Param.EnSaveLocation != 0)
        StoreOrder(tiles_, AP_RDT_Param.DieLocation, kDieLocationEntries, AP_FlashSet.ucChannel, AP_FlashSet.ucBank);
    DestroyTiles();
}

void TRDTDetailForm::Message(const std::string& text) {
    if (closing_)
        return;
    pages::MessageBox(this, QApplication::applicationName(), Latin1(text), pages::PromptIcon::None);
}

void TRDTDetailForm::Finished(bool ok) {
    // work_ is cleared on success and on failure alike, which lets drive work and a later show
    // proceed.
    work_ = DriveWork::None;
    if (!ok) {
        ui_->RDT_Result_View->setText("Get Result Fail");
        if (!closing_)
            pages::MessageBox(this, QApplication::applicationName(), "Get Result Fail!", pages::PromptIcon::None);
        return;
    }
    ui_->BBinfo_AllLun_RB->setChecked(true);
    ui_->BBinfo_RG_All->setChecked(true);
    const int highlighted = LunPanelHighlighted(model_->ucDiePerCE);
    // A negative result leaves the LUN panel colours unchanged.
    if (highlighted >= 0)
        SetLunPanelColours(highlighted);
    DiePanelClick(1);
    LogPrint("Form show end \n");
}

void ShowRDTDetail(QWidget* owner, int port, const QString& titlePrefix, platform::PortDeviceMutex& deviceLock) {
    // The window is created on first use and reused afterwards, so owner matters only the first
    // time.
    if (RDTDetailForm == nullptr)
        RDTDetailForm = new TRDTDetailForm(owner);
    TRDTDetailForm* form = RDTDetailForm;
    form->TitlePrefix = titlePrefix;
    form->g_nSelectedPort = port + 1;
    form->deviceLock = &deviceLock;
    form->exec();
    // The lock pointer is valid only during exec. After it is cleared, drive work and retrieval
    // refuse to start.
    form->deviceLock = nullptr;
}
