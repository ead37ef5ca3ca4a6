#include "results/window/rdt_detail_form.h"

#include "platform/paths.h"
#include "records/ap_flash.h"
#include "records/ap_inistate.h"
#include "records/ap_param.h"
#include "records/ap_rdt_param.h"
#include "records/run_state.h"
#include "results/ecc_views.h"
#include "results/flash_id_list.h"
#include "results/result_names.h"
#include "results/uart_log.h"
#include "results/window/ecc_grid_model.h"
#include "settings/pages/prompts.h"
#include "ui_rdt_detail_form.h"
#include "zavuv/gdp_program.h"
#include "zavuv/log.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <sstream>

TRDTDetailForm* RDTDetailForm = nullptr;
int g_DetailPort = 0;

namespace pages = settings::pages;

namespace {

QString Latin1(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// The retrieval's calls, posted to the window in the order they were made.
class QueuedView : public RetrievalView {
public:
    explicit QueuedView(TRDTDetailForm* form) : form_(form) {}
    template <typename F> void Post(F f) {
        QPointer<TRDTDetailForm> form(form_);
        QMetaObject::invokeMethod(
            form_,
            [form, f] {
                if (form)
                    f(*form);
            },
            Qt::QueuedConnection);
    }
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
    void Message(const std::string& t) override {
        Post([=](TRDTDetailForm& w) { w.Message(t); });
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

void StyleGrid(QTableView* v, int rowHeight, int colWidth, int col0Width) {
    v->horizontalHeader()->hide();
    v->verticalHeader()->hide();
    v->verticalHeader()->setDefaultSectionSize(rowHeight);
    v->horizontalHeader()->setDefaultSectionSize(colWidth);
    if (col0Width > 0)
        v->setColumnWidth(0, col0Width);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

} // namespace

struct TRDTDetailForm::EccPage {
    QWidget* sheet = nullptr;
    QTableView* grid = nullptr;
    QTableView* histogramGrid = nullptr;
    EccGridModel* blocks = nullptr;
    EccGridModel* histogram = nullptr;
    QLineEdit *maxEB = nullptr, *maxEBC = nullptr;
    QPlainTextEdit* memo = nullptr;
    std::array<QLineEdit*, 3> value{};
};

TRDTDetailForm::TRDTDetailForm(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TRDTDetailForm>()), model_(std::make_unique<SortingResultModel>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    queued_ = std::make_unique<QueuedView>(this);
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
    worker_.Stop();
    if (RDTDetailForm == this)
        RDTDetailForm = nullptr;
}

void TRDTDetailForm::BuildEccPages() {
    const uint8_t* th = &AP_RDT_Param.ErrorBit_TH;
    for (int i = 0; i < kEccDies; ++i) {
        auto p = std::make_unique<EccPage>();
        const int n = i + 1;
        p->sheet = new QWidget;
        p->sheet->setObjectName(QString("ECC_TabSheet%1").arg(n));
        p->grid = new QTableView(p->sheet);
        p->grid->setObjectName(QString("ECCGrid%1").arg(n));
        p->grid->setGeometry(4, 4, 580, 650);
        p->blocks = new EccGridModel(EccGridModel::Kind::Ecc, this);
        p->blocks->SetThreshold([th] { return *th; });
        p->grid->setModel(p->blocks);
        StyleGrid(p->grid, 18, 30, 63);
        auto* gb = new QGroupBox(p->sheet);
        gb->setObjectName(QString("GroupBox%1").arg(n));
        gb->setGeometry(590, 4, 570, 650);
        auto edit = [&](const QString& name, const QString& caption, int y, bool readOnly) {
            auto* l = new QLabel(caption, gb);
            l->setGeometry(8, y + 2, 150, 16);
            auto* e = new QLineEdit(gb);
            e->setObjectName(name);
            e->setGeometry(160, y, 80, 20);
            e->setReadOnly(readOnly);
            e->setProperty("Tag", i);
            return e;
        };
        p->maxEB = edit(QString("MaxEB_edit%1").arg(n), "Max Error Bit ", 14, true);
        p->maxEBC = edit(QString("MaxEBC_edit%1").arg(n), "Max Error Bit Count ", 38, true);
        p->histogramGrid = new QTableView(gb);
        p->histogramGrid->setObjectName(QString("TotalECC_Grid%1").arg(n));
        p->histogramGrid->setGeometry(8, 64, 554, 420);
        p->histogram = new EccGridModel(EccGridModel::Kind::Histogram, this);
        p->histogramGrid->setModel(p->histogram);
        StyleGrid(p->histogramGrid, 24, 31, 0);
        const char* kinds[3][3] = {{"EB_greater_Edit%1", "Error Bit Greater then (>) ", "EB_greater_btn%1"},
                                   {"EB_less_Edit%1", "Error Bit Less then (<) ", "EB_less_btn%1"},
                                   {"EB_equal_Edit%1", "Error Bit Equal to (=) ", "EB_equal_btn%1"}};
        const char* buttons[3] = {"Set(>)", "Set(<)", "Set(=)"};
        for (int k = 0; k < 3; ++k) {
            p->value[static_cast<std::size_t>(k)] = edit(QString(kinds[k][0]).arg(n), kinds[k][1], 490 + 24 * k, false);
            auto* b = new QPushButton(buttons[k], gb);
            b->setObjectName(QString(kinds[k][2]).arg(n));
            b->setGeometry(250, 488 + 24 * k, 70, 22);
            b->setProperty("Tag", i);
            connect(b, &QPushButton::clicked, this, [this, i, k] { EccCounterClick(i, k); });
        }
        p->memo = new QPlainTextEdit(gb);
        p->memo->setObjectName(QString("ECC_Memo%1").arg(n));
        p->memo->setGeometry(330, 488, 232, 150);
        p->memo->setReadOnly(true);
        if (i == 0) {
            auto* e = edit("ErrorBitTh_Edit1", "ErrorBit Th ", 570, false);
            errorBitThEdit_ = e;
            auto* b = new QPushButton("Reflash", gb);
            b->setObjectName("ECC_Reflash_btn1");
            b->setGeometry(250, 568, 70, 22);
            connect(b, &QPushButton::clicked, this, &TRDTDetailForm::ECC_Reflash_btn1Click);
        }
        ui_->PageControl1->insertTab(i, p->sheet, QString("C/ B(%1)").arg(i));
        ui_->PageControl1->setTabVisible(i, false);
        eccPages_.push_back(std::move(p));
    }
    for (int g = 0; g < 2; ++g) {
        compare_[g] = new EccGridModel(EccGridModel::Kind::Compare, this);
        compare_[g]->SetRange([this] { return ui_->DiffVR_LE->text().toStdString(); });
        compareTables_[static_cast<std::size_t>(g)].assign(kEccTableEntries, 0);
    }
    compare_[0]->SetPartner(compare_[1]);
    compare_[1]->SetPartner(compare_[0]);
    ui_->Compare_table1_SG->setModel(compare_[0]);
    ui_->Compare_table2_SG->setModel(compare_[1]);
    StyleGrid(ui_->Compare_table1_SG, 18, 30, 63);
    StyleGrid(ui_->Compare_table2_SG, 18, 30, 63);
}

QWidget* TRDTDetailForm::Tile(int ch, int bk, int control) const {
    if (ch < 0 || ch >= kTileChannels || bk < 0 || bk >= kTileBanks || control < 0 || control >= kTileControlCount)
        return nullptr;
    return TileControls_[control][ch][bk];
}

QTableView* TRDTDetailForm::EccGrid(int index) const {
    return eccPages_.at(static_cast<std::size_t>(index))->grid;
}
QTableView* TRDTDetailForm::HistogramGrid(int index) const {
    return eccPages_.at(static_cast<std::size_t>(index))->histogramGrid;
}
QPlainTextEdit* TRDTDetailForm::EccMemo(int index) const {
    return eccPages_.at(static_cast<std::size_t>(index))->memo;
}
QLineEdit* TRDTDetailForm::EccEdit(int index, int kind) const {
    return eccPages_.at(static_cast<std::size_t>(index))->value.at(static_cast<std::size_t>(kind));
}
int TRDTDetailForm::EccTabIndex(int index) const {
    return ui_->PageControl1->indexOf(eccPages_.at(static_cast<std::size_t>(index))->sheet);
}
int TRDTDetailForm::ShownTiles() const {
    return static_cast<int>(tiles_.size());
}

bool TRDTDetailForm::RetrievalRunning() const {
    return retrieving_;
}

void TRDTDetailForm::WaitRetrieval() {
    while (retrieving_)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void TRDTDetailForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!retrieving_ && tiles_.empty())
        FormShow();
}

void TRDTDetailForm::done(int r) {
    FormClose();
    QDialog::done(r);
}

void TRDTDetailForm::FormShow() {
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

    DestroyTiles();
    const int channels = AP_FlashSet.ucChannel, banks = AP_FlashSet.ucBank;
    tiles_ = BuildTiles(ini, channels, banks, ui_->SR_GB_00->x());
    if (AP_RDT_Param.EnSaveLocation != 0) {
        ui_->Save_location_CBox->setChecked(true);
        ApplySavedOrder(tiles_, AP_RDT_Param.DieLocation, kDieLocationEntries, channels, banks, ui_->SR_GB_00->x());
    } else {
        ui_->Save_location_CBox->setChecked(false);
    }
    for (const TilePlace& place : tiles_) {
        LogPrint("#new GB");
        const TileControls c = CreateDieTile(template_, ui_->All_ScrollBox, place);
        for (int k = 0; k < kTileControlCount; ++k)
            TileControls_[k][place.ch][place.bk] = c[static_cast<std::size_t>(k)];
        c[kTileGroup]->installEventFilter(this);
        c[kTilePanel]->installEventFilter(this);
        QWidget* button = c[kTileInfoButton];
        connect(static_cast<QPushButton*>(button), &QPushButton::clicked, this,
                [this, button] { SR_Sample_BitBtnClick(button); });
    }
    std::array<bool, 8> radios{};
    for (int i = 0; i < 8; ++i)
        radios[static_cast<std::size_t>(i)] = findChild<QRadioButton*>(QString("BBinfo_Lun%1_RB").arg(i))->isEnabled();
    radios = LunRadiosEnabled(luns, radios);
    for (int i = 0; i < 8; ++i)
        findChild<QRadioButton*>(QString("BBinfo_Lun%1_RB").arg(i))->setEnabled(radios[static_cast<std::size_t>(i)]);

    g_DetailPort = port;
    model_->g_bSortByDrive = 0;
    if (deviceLock == nullptr || port < 0) {
        Finished(false);
        return;
    }
    retrieving_ = true;
    worker_.Start({static_cast<uint8_t>(port), true, platform::ProgramDir()}, *deviceLock, *model_, *queued_);
}

void TRDTDetailForm::FormClose() {
    worker_.Stop();
    // Calls the worker posted before it stopped are applied (without message boxes), then
    // the tiles go.
    closing_ = true;
    QApplication::sendPostedEvents(this);
    closing_ = false;
    retrieving_ = false;
    if (AP_RDT_Param.EnSaveLocation != 0)
        StoreOrder(tiles_, AP_RDT_Param.DieLocation, kDieLocationEntries, AP_FlashSet.ucChannel, AP_FlashSet.ucBank);
    DestroyTiles();
}

void TRDTDetailForm::DestroyTiles() {
    for (int c = 0; c < kTileChannels; ++c)
        for (int b = 0; b < kTileBanks; ++b) {
            if (QWidget* gb = TileControls_[kTileGroup][c][b]) {
                gb->hide();
                delete gb; // its children with it
            }
            for (int k = 0; k < kTileControlCount; ++k)
                TileControls_[k][c][b] = nullptr;
        }
    tiles_.clear();
}

bool TRDTDetailForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        for (int i = 0; i < 8; ++i)
            if (watched->objectName() == QString("Die%1_Panel").arg(i + 1)) {
                DiePanelClick(i + 1);
                return true;
            }
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (qobject_cast<QGroupBox*>(watched) != nullptr)
            SR_GB_00Click(watched);
        else if (qobject_cast<QFrame*>(watched) != nullptr)
            SR_Sample_Panel00Click(watched);
    }
    return QDialog::eventFilter(watched, event);
}

void TRDTDetailForm::SR_GB_00Click(QObject* sender) {
    LogPrint("SR_GB_00Click");
    if (qobject_cast<QGroupBox*>(sender) == nullptr)
        return;
    for (int c = 0; c < kTileChannels; ++c)
        for (int b = 0; b < kTileBanks; ++b)
            if (TileControls_[kTileGroup][c][b] == sender) {
                ShowSortingDetail(c, b);
                return;
            }
}

void TRDTDetailForm::SR_Sample_Panel00Click(QObject* sender) {
    for (int c = 0; c < kTileChannels; ++c)
        for (int b = 0; b < kTileBanks; ++b)
            if (TileControls_[kTilePanel][c][b] == sender) {
                ShowSortingDetail(c, b);
                return;
            }
}

void TRDTDetailForm::SR_Sample_BitBtnClick(QObject* sender) {
    for (int c = 0; c < kTileChannels; ++c)
        for (int b = 0; b < kTileBanks; ++b)
            if (TileControls_[kTileInfoButton][c][b] == sender) {
                LogPrint("Name = OK %s ", sender->objectName().toLatin1().constData());
                ShowSortingDetail(c, b);
                return;
            }
}

void TRDTDetailForm::SR_Return_BtnClick() {
    ui_->SR_Detail_Memo->hide();
}

void TRDTDetailForm::ShowSortingDetail(int ch, int bk) {
    LogPrint("ShowSortingDetail");
    LogPrint("Detail = CH%dBK%d ", ch, bk);
    QPlainTextEdit* memo = ui_->SR_Detail_Memo;
    memo->setGeometry(3, 111, 1147, 400);
    memo->clear();
    memo->show();
    memo->raise();
    if (retrieving_ || model_->g_ResultFolder.empty())
        return;
    const std::string name =
        SortingLogName(model_->g_ResultSN, static_cast<uint8_t>(bk), model_->g_CurrentDie, static_cast<uint8_t>(ch));
    const std::filesystem::path ok = model_->g_ResultFolder / "Sorting_OK" / "SortingLog_OK" / name;
    const std::filesystem::path ng = model_->g_ResultFolder / "Sorting_NG" / "SortingLog_NG" / name;
    const std::filesystem::path& path = std::filesystem::exists(ok) ? ok : ng;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        pages::MessageBox(this, QApplication::applicationName(),
                          QString("Cannot open file %1.").arg(QString::fromStdString(path.string())),
                          pages::PromptIcon::Error);
        return;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    memo->setPlainText(Latin1(ss.str()));
}

void TRDTDetailForm::DiePanelClick(int n) {
    if (retrieving_)
        return;
    if (model_->g_CurrentDie == n - 1) {
        LogPrint("CurrentDie = %d\n", model_->g_CurrentDie);
        return;
    }
    SetLunPanelColours(n - 1);
    model_->g_CurrentDie = static_cast<uint8_t>(n - 1);
    ShowLunTiles(n - 1);
    LogPrint("TargetDie = %d\n", model_->g_CurrentDie);
}

void TRDTDetailForm::SetLunPanelColours(int highlighted) {
    for (int i = 0; i < 8; ++i) {
        auto* p = findChild<QLabel*>(QString("Die%1_Panel").arg(i + 1));
        p->setStyleSheet(QString("background-color: %1;").arg(i == highlighted ? "#ffff00" : "#c0c0c0"));
    }
}

void TRDTDetailForm::ShowLunTiles(int lun) {
    std::array<std::array<bool, 8>, 4> has{};
    for (int c = 0; c < kTileChannels; ++c)
        for (int b = 0; b < kTileBanks; ++b)
            has[static_cast<std::size_t>(c)][static_cast<std::size_t>(b)] = TileControls_[kTileGroup][c][b] != nullptr;
    const auto paints = LunTilePaints(*model_, RunINIState(), static_cast<uint8_t>(lun), has, LoadSortThresholds());
    for (const TilePaint& p : paints) {
        PaintShape(TileControls_[kTileShape][p.ch][p.bk], p.shape);
        for (const auto& l : p.labels)
            SetTileLabel(p.ch, p.bk, l.label, l.text, l.red);
        if (p.hasResult)
            SetTileLabel(p.ch, p.bk, TileLabel::Centre, p.centre, false);
        if (auto* b = static_cast<QPushButton*>(TileControls_[kTileInfoButton][p.ch][p.bk]))
            b->setText("Info");
    }
}

void TRDTDetailForm::FillBBInfo(bool factory, int layer) {
    ui_->BB_infoView->clear();
    for (const auto& row : BBInfoRows(*model_, factory, layer))
        AddListRow(ResultList::BB_infoView, row);
}

void TRDTDetailForm::BBinfo_AllLun_RBClick() {
    if (retrieving_)
        return;
    const bool factory = ui_->BBinfo_RG_Factory->isChecked();
    int layer = -1;
    if (ui_->BBinfo_AllLun_RB->isChecked())
        layer = 8;
    for (int i = 0; i < 8 && layer < 0; ++i)
        if (findChild<QRadioButton*>(QString("BBinfo_Lun%1_RB").arg(i))->isChecked())
            layer = i;
    ui_->BB_infoView->clear();
    if (layer >= 0)
        FillBBInfo(factory, layer);
}

void TRDTDetailForm::BBinfo_RGClick() {
    if (retrieving_)
        return;
    ui_->BBinfo_AllLun_RB->setChecked(true);
    FillBBInfo(ui_->BBinfo_RG_Factory->isChecked(), 8);
}

void TRDTDetailForm::Save_location_CBoxClick() {
    AP_RDT_Param.EnSaveLocation = ui_->Save_location_CBox->isChecked() ? 1 : 0;
}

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
    GetUartLog(rq, [this](const std::string& text) { Message(text); });
}

void TRDTDetailForm::ECC_Reflash_btn1Click() {
    std::string error;
    const auto th = EditByte(errorBitThEdit_->text().toStdString(), &error);
    if (!th) {
        Message(error);
        return;
    }
    AP_RDT_Param.ErrorBit_TH = *th;
    for (auto& p : eccPages_)
        p->blocks->Repaint();
}

void TRDTDetailForm::EccCounterClick(int index, int kind) {
    if (index < 0 || index >= kEccDies || kind < 0 || kind > 2 || retrieving_)
        return;
    std::string error;
    const auto e = EditByte(EccEdit(index, kind)->text().toStdString(), &error);
    if (!e) {
        Message(error);
        return;
    }
    const std::string line =
        EccCounterLine(static_cast<EccCounter>(kind), *e, model_->ECCErrBitHistogram[static_cast<std::size_t>(index)],
                       model_->wRDTTotalBlock);
    EccMemo(index)->appendPlainText(QString::fromStdString(line).trimmed());
}

void TRDTDetailForm::ReflashTable_btnClick() {
    compare_[0]->Repaint();
    compare_[1]->Repaint();
}

void TRDTDetailForm::LoadTableClick(int grid) {
    const auto file = pages::OpenFileDialog(this, "Open", QString::fromStdString(platform::ProgramDir().string()),
                                            "RAW file(*.raw)|*.raw");
    if (!file)
        return;
    char* buffer = grid == 0 ? AP_Param.sCompareTable1 : AP_Param.sCompareTable2;
    std::array<uint8_t, kEccTableEntries> table{};
    const std::filesystem::path path = file->toStdString();
    const CompareLoad r = LoadCompareTable(path, model_->wRDTTotalBlock, table, std::span(buffer, kHostPathSize));
    if (r == CompareLoad::PathTooLong) {
        Message("The file path is too long: " + path.string());
        return;
    }
    (grid == 0 ? ui_->filename1_LE : ui_->filename2_LE)->setText(QString::fromStdString(path.filename().string()));
    LogPrint(grid == 0 ? "sCompareTable1 = %s \n " : "sCompareTable2 = %s \n ", buffer);
    if (r == CompareLoad::Loaded)
        ShowECC_CompareData(grid, std::vector<uint8_t>(table.begin(), table.end()),
                            static_cast<int>(model_->wRDTTotalBlock));
}

void TRDTDetailForm::DBGMessage(const QString& text) {
    ui_->RRT_Memo->appendPlainText(text);
}

void TRDTDetailForm::ShowECCData(int index, const std::vector<uint8_t>& values, int n) {
    if (index >= 0 && index < kEccDies)
        eccPages_[static_cast<std::size_t>(index)]->blocks->SetBlocks(values, n);
}

void TRDTDetailForm::ShowECCTotalData(int index, const std::array<uint16_t, 256>& histogram, int n) {
    if (index >= 0 && index < kEccDies)
        eccPages_[static_cast<std::size_t>(index)]->histogram->SetHistogram(histogram, n);
}

void TRDTDetailForm::ShowECC_CompareData(int grid, const std::vector<uint8_t>& values, int n) {
    if (grid < 0 || grid > 1)
        return;
    compareTables_[static_cast<std::size_t>(grid)] = values;
    compare_[grid]->SetBlocks(values, n);
    ReflashTable_btnClick();
}

QLineEdit* TRDTDetailForm::FieldEdit(ResultField f) const {
    switch (f) {
    case ResultField::ResultFilter_LE:
        return ui_->ResultFilter_LE;
    case ResultField::ErrorBitTh_Edit1:
        return errorBitThEdit_;
    case ResultField::SN_View:
        return ui_->SN_View;
    case ResultField::Total_Time_View:
        return ui_->Total_Time_View;
    case ResultField::OpenCard_TSAD:
        return ui_->OpenCard_TSAD;
    case ResultField::Current_thermal:
        return ui_->Current_thermal;
    case ResultField::RDTFW_Version_View:
        return ui_->RDTFW_Version_View;
    case ResultField::RDT_Result_View:
        return ui_->RDT_Result_View;
    case ResultField::Drive_BB_LabE:
        return ui_->Drive_BB_LabE;
    case ResultField::Drive_Program_LabE:
        return ui_->Drive_Program_LabE;
    case ResultField::Drive_Erase_LabE:
        return ui_->Drive_Erase_LabE;
    case ResultField::SsdErrorCode:
        return ui_->SsdErrorCode;
    case ResultField::RDT_BadCount_LE:
        return ui_->RDT_BadCount_LE;
    case ResultField::ECC_Fail_Thd_View:
        return ui_->ECC_Fail_Thd_View;
    case ResultField::ECC_Fail_View:
        return ui_->ECC_Fail_View;
    case ResultField::Pg_Fail_View:
        return ui_->Pg_Fail_View;
    case ResultField::Erase_Fail_View:
        return ui_->Erase_Fail_View;
    case ResultField::Empty_Page_Fail_View:
        return ui_->Empty_Page_Fail_View;
    case ResultField::Not_Empty_Fail_View:
        return ui_->Not_Empty_Fail_View;
    case ResultField::Data_Path_Fail_View:
        return ui_->Data_Path_Fail_View;
    case ResultField::Pg_DMA_Timeout_View:
        return ui_->Pg_DMA_Timeout_View;
    case ResultField::Read_NAND_Timeout_View:
        return ui_->Read_NAND_Timeout_View;
    case ResultField::Read_DMA_Timeout_View:
        return ui_->Read_DMA_Timeout_View;
    case ResultField::TtPro_Fail_View:
        return ui_->TtPro_Fail_View;
    case ResultField::Total_Fail_View:
        return ui_->Total_Fail_View;
    default:
        return nullptr;
    }
}

QPlainTextEdit* TRDTDetailForm::MemoOf(ResultMemo m) const {
    switch (m) {
    case ResultMemo::RDTSetting_Memo:
        return ui_->RDTSetting_Memo;
    case ResultMemo::TestResult_Memo:
        return ui_->TestResult_Memo;
    default:
        return ui_->RRT_Memo;
    }
}

QTreeWidget* TRDTDetailForm::ListOf(ResultList l) const {
    switch (l) {
    case ResultList::ALLBB_View:
        return ui_->ALLBB_View;
    case ResultList::Factory_View:
        return ui_->Factory_View;
    case ResultList::RDT_View:
        return ui_->RDT_View;
    default:
        return ui_->BB_infoView;
    }
}

void TRDTDetailForm::SetText(ResultField f, const std::string& text) {
    if (f == ResultField::RDTSetting_GB) {
        ui_->RDTSetting_GB->setTitle(Latin1(text));
        return;
    }
    if (f == ResultField::Error_Type_cnt_GB) {
        ui_->Error_Type_cnt_GB->setTitle(Latin1(text));
        return;
    }
    if (QLineEdit* e = FieldEdit(f)) {
        QString shown = Latin1(text);
        while (shown.endsWith('\n') || shown.endsWith('\r'))
            shown.chop(1);
        e->setText(shown);
    }
}

void TRDTDetailForm::ClearMemo(ResultMemo m) {
    MemoOf(m)->clear();
}

void TRDTDetailForm::AddMemoLine(ResultMemo m, const std::string& line) {
    QString shown = Latin1(line);
    while (shown.endsWith('\n') || shown.endsWith('\r'))
        shown.chop(1);
    if (m == ResultMemo::RRT_Memo)
        DBGMessage(shown);
    else
        MemoOf(m)->appendPlainText(shown);
}

void TRDTDetailForm::ClearList(ResultList l) {
    ListOf(l)->clear();
}

void TRDTDetailForm::AddListRow(ResultList l, const std::vector<std::string>& cells) {
    auto* item = new QTreeWidgetItem(ListOf(l));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int column = static_cast<int>(i);
        item->setText(column, Latin1(cells[i]));
        // The block columns of the three block lists are drawn in red, the rest in black.
        if (l != ResultList::BB_infoView && column >= 5 && column <= 8)
            item->setForeground(column, QBrush(Qt::red));
        else if (l == ResultList::RDT_View && column >= 9)
            item->setForeground(column, QBrush(Qt::black));
    }
}

void TRDTDetailForm::SetDriveShapes(ShapeColour c) {
    PaintShape(ui_->RDT_Bad_Shape, c);
    PaintShape(ui_->SR_Total_Shape, c);
}

void TRDTDetailForm::SetTileShape(uint8_t ch, uint8_t bk, ShapeColour c) {
    PaintShape(Tile(ch, bk, kTileShape), c);
}

void TRDTDetailForm::SetTileLabel(uint8_t ch, uint8_t bk, TileLabel label, const std::string& text, bool red) {
    auto* l = qobject_cast<QLabel*>(Tile(ch, bk, TileControlOf(label)));
    if (l == nullptr)
        return;
    l->setText(Latin1(text));
    if (label == TileLabel::Msg || label == TileLabel::Centre)
        return;
    SetLabelColour(l, red ? QColor(0xFF, 0x00, 0x00) : TemplateColour(template_, label));
}

void TRDTDetailForm::ShowEccDie(int index, const std::string& caption, const std::vector<uint8_t>& values, int n,
                                const std::array<uint16_t, 256>& histogram, const std::string& maxEB,
                                const std::string& maxEBC) {
    if (index < 0 || index >= kEccDies)
        return;
    EccPage& p = *eccPages_[static_cast<std::size_t>(index)];
    const int tab = EccTabIndex(index);
    ui_->PageControl1->setTabVisible(tab, true);
    ui_->PageControl1->setTabText(tab, Latin1(caption));
    ShowECCData(index, values, n);
    p.maxEB->setText(Latin1(maxEB));
    p.maxEBC->setText(Latin1(maxEBC));
    ShowECCTotalData(index, histogram, 256);
}

void TRDTDetailForm::ClearCompareGrids(int n) {
    const std::vector<uint8_t> zero(kEccTableEntries, 0);
    ShowECC_CompareData(0, zero, n);
    ShowECC_CompareData(1, zero, n);
}

void TRDTDetailForm::Message(const std::string& text) {
    if (closing_)
        return;
    pages::MessageBox(this, QApplication::applicationName(), Latin1(text), pages::PromptIcon::None);
}

void TRDTDetailForm::Finished(bool ok) {
    retrieving_ = false;
    if (!ok) {
        ui_->RDT_Result_View->setText("Get Result Fail");
        if (!closing_)
            pages::MessageBox(this, QApplication::applicationName(), "Get Result Fail!", pages::PromptIcon::None);
        return;
    }
    ui_->BBinfo_AllLun_RB->setChecked(true);
    ui_->BBinfo_RG_All->setChecked(true);
    const int highlighted = LunPanelHighlighted(model_->ucDiePerCE);
    if (highlighted >= 0)
        SetLunPanelColours(highlighted);
    DiePanelClick(1);
    LogPrint("Form show end \n");
}

void ShowRDTDetail(QWidget* owner, int port, const QString& titlePrefix, std::mutex& deviceLock) {
    if (RDTDetailForm == nullptr)
        RDTDetailForm = new TRDTDetailForm(owner);
    TRDTDetailForm* form = RDTDetailForm;
    form->TitlePrefix = titlePrefix;
    form->g_nSelectedPort = port + 1;
    form->deviceLock = &deviceLock;
    form->exec();
    form->deviceLock = nullptr;
}
