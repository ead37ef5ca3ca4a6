// TMainForm: the window frame and the construction steps.
#include "app/main_form_run.h" // before any Qt header: its run records use the word slots

#include "app/main_form.h"

#include "app/bottom_panel_rows.h"
#include "app/discovery_runner.h"
#include "app/main_globals.h"
#include "app/port_panel_widget.h"
#include "app/result_files_at_start.h"
#include "app/startup_rules.h"
#include "app/style_file.h"
#include "mprun/yield_file.h"
#include "platform/host_address.h"
#include "platform/paths.h"
#include "platform/remote_disk.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/colour_names.h"
#include "settings/flash_list.h"
#include "settings/mps_layout.h"
#include "settings/pages/flow_layout.h"
#include "settings/pages/labeled_edit.h"
#include "settings/pages/page_builder.h"
#include "settings/pages/prompts.h"
#include "settings/pages/radio_group.h"
#include "settings/profile_ini.h"
#include "settings/settings_load.h"
#include "settings/settings_lock.h"
#include "settings/station_file.h"
#include "zavuv/log.h"
#include "zavuv/port_buffers.h"
#include "zavuv/str_printf.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <stdexcept>
#include <system_error>

using settings::pages::LabeledEdit;
using settings::pages::PageControlSpec;

TMainForm* MainForm = nullptr;

namespace {

namespace pages = settings::pages;

constexpr int kDesignWidth = 1000;
constexpr int kDesignHeight = 700;
// Form-resource widths of the port area (the live widths exist only once the window shows).
constexpr int kBackGroundPanelWidth = 996;
constexpr int kStyleScrollBoxWidth = 992;

// Places of the sort-result box templates and their children (form-resource values).
// Below the box's large title: the shape, label and button row, two rows of labels, and the
// memo, tall enough for the counts an operator grades by (TBB/FBB to MaxTemp).
constexpr app::Rect kSrBox{0, 0, 230, 212};
constexpr app::Rect kSrShape{8, 32, 20, 20};
constexpr app::Rect kSrLab{34, 32, 60, 20};
constexpr app::Rect kSrBtn{150, 28, 72, 26}; // its width follows its caption's font
constexpr app::Rect kSrPF{8, 58, 100, 18};
constexpr app::Rect kSrTTB{112, 58, 110, 18};
constexpr app::Rect kSrTPgoF{8, 78, 100, 18};
constexpr app::Rect kSrLLF{112, 78, 110, 18};
constexpr app::Rect kSrMemo{8, 100, 214, 104};

app::Rect SortResultTemplateRect(int k) {
    return {8 + (kSrBox.width + 8) * (k % 4), 20 + (kSrBox.height + 8) * (k / 4), kSrBox.width, kSrBox.height};
}

void Place(QWidget* w, const app::Rect& r) {
    w->setGeometry(r.left, r.top, r.width, r.height);
}

QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

template <std::size_t N> std::string Text(const char (&field)[N]) {
    return std::string(settings::FieldText(field));
}

} // namespace

void TMainForm::NoteMissing(const char* name) const {
    if (!missing_.contains(QString::fromUtf8(name))) {
        missing_ << QString::fromUtf8(name);
        LogPrint("######### - no control named %s\n", name);
    }
}

void TMainForm::RequestTerminate(int exitCode) {
    if (startExitCode_ == 0)
        startExitCode_ = exitCode;
}

// The window frame from the control rows: tool bar, port area over the settings pages,
// bottom panel, status bar, timers.
void TMainForm::BuildFrame() {
    std::map<QString, QObject*> made;
    for (const PageControlSpec& spec : pages::WindowFrameControls())
        made[QString::fromUtf8(spec.name)] = pages::CreatePageControl(spec, this);
    const auto widget = [&made](const char* name) { return qobject_cast<QWidget*>(made.at(QString::fromUtf8(name))); };

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(2, 2, 2, 2);

    // Tool bar and bottom panel: one row each, captions as given, fitting the window's width.
    QWidget* toolBar = widget("ToolBarPanel");
    // The tool bar continues on a second line where the window is too narrow for all its
    // buttons (SORT mode with the engineering and Seq. buttons shown).
    auto* toolRow = new pages::FlowLayout(toolBar, 3);
    toolRow->setContentsMargins(4, 2, 4, 2);
    auto* toolCaption = new QLabel(toolBar);
    toolCaption->setObjectName("ToolBarPanelCaption");
    // As wide as the run's tally gets with every port of the window counted, so that START and
    // the buttons after it stay put while the counts grow.
    const int n = app::kPortCount;
    const QString widestTally = QString::asprintf("SORT  Pass(%d/%d),Fail(%d/%d) ", n, n, n, n);
    toolCaption->setMinimumWidth(std::max(60, toolCaption->fontMetrics().horizontalAdvance(widestTally) + 4));
    toolRow->addWidget(toolCaption);
    QWidget* bottom = widget("BottomPanel");
    auto* bottomRows = new app::BottomPanelRows(bottom);
    // The product-model banner is sized by its caption label.
    auto* banner = widget("ProdModalPanel");
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(4, 0, 4, 0);
    auto* bannerCaption = new QLabel(banner);
    bannerCaption->setObjectName("Caption");
    bannerRow->addWidget(bannerCaption);
    banner->setVisible(false);
    for (const PageControlSpec& spec : pages::WindowFrameControls()) {
        auto* w = qobject_cast<QWidget*>(made.at(QString::fromUtf8(spec.name)));
        if (w == nullptr || w == toolBar || w == bottom || w->objectName() == "StatusBar1")
            continue;
        QLayout* row = spec.place == pages::kToolBar       ? static_cast<QLayout*>(toolRow)
                       : spec.place == pages::kBottomPanel ? bottomRows->RowFor(w->objectName())
                                                           : nullptr;
        if (row == nullptr)
            continue;
        w->setParent(spec.place == pages::kToolBar ? toolBar : bottom);
        if (auto* e = qobject_cast<LabeledEdit*>(w)) {
            e->SetLabelInLayout(true);
            e->EditLabel()->setParent(w->parentWidget());
            row->addWidget(e->EditLabel());
        }
        // Tool-bar buttons as wide as their captions (START keeps the push button's width).
        if (auto* b = qobject_cast<QPushButton*>(w);
            b != nullptr && row == toolRow && w->objectName() != "ExecuteButton")
            b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + 18);
        row->addWidget(w);
    }
    // Enter presses a focused START, as Space does.
    if (auto* start = qobject_cast<QPushButton*>(widget("ExecuteButton")))
        start->setAutoDefault(true);
    // Captions centred on the buttons' line.
    const int buttonHeight = widget("ExecuteButton")->sizeHint().height();
    toolCaption->setMinimumHeight(buttonHeight);
    bannerCaption->setMinimumHeight(buttonHeight - 4);
    for (const char* name : {"EraseCB_Btn", "EraseAllData_Btn"})
        widget(name)->setVisible(false);
    // "Die Remap" sits beside "Assign Pattern" and shows with it (SORT mode).
    pages::FollowVisibility(widget("RDTPatternBn"), widget("RDTDramTestBn"));
    // Reset beside the yield edit, as wide as its caption.
    if (auto* reset = qobject_cast<QPushButton*>(widget("ResetYieldButton")))
        reset->setFixedWidth(reset->fontMetrics().horizontalAdvance(reset->text()) + 18);
    // The yield and the elapsed time keep room for their widest texts at the design width; the
    // file names are shown whole and take what their line leaves; their full paths are the hints.
    for (const auto& [name, widest] :
         {std::pair{"YieldLabeledEdit", "99999 / 99999"}, std::pair{"ElapsedTimeLabeledEdit", "99 Min 59 Sec"}})
        if (auto* e = qobject_cast<QLineEdit*>(widget(name)))
            e->setFixedWidth(app::EditWidthFor(*e, QString::fromLatin1(widest)));
    for (const char* name : {"INIFileLabeledEdit", "ParaINIFileLabeledEdit"}) {
        widget(name)->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        if (auto* e = qobject_cast<QLineEdit*>(widget(name)))
            bottomRows->KeepTextWhole(e);
    }
    widget("DeviceConut_LabE")->setMaximumWidth(40);
    // The bar-code scan lamp: a round light, red while no bar code is asked (green while one is).
    widget("ScanUSB_Shape")->setFixedSize(14, 14);
    if (auto* lamp = qobject_cast<QFrame*>(widget("ScanUSB_Shape"))) {
        lamp->setFrameShape(QFrame::NoFrame);
        lamp->setStyleSheet("QFrame { background-color: rgb(255, 0, 0); border: 1px solid rgb(96, 96, 96); "
                            "border-radius: 7px; }");
        lamp->setMask(QRegion(0, 0, 14, 14, QRegion::Ellipse));
    }
    widget("ProgressImage")->setFixedWidth(20);

    // The port area: background texts, the scroll box of the port panels, the hidden templates.
    QWidget* background = widget("BackGroundPanel");
    auto* bgColumn = new QVBoxLayout(background);
    bgColumn->setContentsMargins(0, 0, 0, 0);
    auto* labels = new QHBoxLayout;
    for (const char* name : {"BackGroundLabel1", "BackGroundLabel2", "BackGroundLabel3"}) {
        QWidget* l = widget(name);
        l->setParent(background);
        labels->addWidget(l);
    }
    bgColumn->addLayout(labels);
    styleScrollBox_ = qobject_cast<QScrollArea*>(widget("StyleScrollBox"));
    styleScrollBox_->setParent(background);
    styleScrollBox_->setWidgetResizable(false);
    portContainer_ = new QWidget;
    styleScrollBox_->setWidget(portContainer_);
    bgColumn->addWidget(styleScrollBox_, 1);
    QWidget* stylePanel = widget("StylePanel");
    stylePanel->setParent(background);
    Place(stylePanel, app::tmpl::StylePanel);
    stylePanel->setVisible(false);
    const std::pair<const char*, app::Rect> templates[] = {
        {"StyleSNLEdit", app::tmpl::StyleSNLEdit},
        {"StyleWWNLEdit", app::tmpl::StyleWWNLEdit},
        {"StyleBitBtn", app::tmpl::StyleBitBtn},
        {"StyleCheckBox", app::tmpl::StyleCheckBox},
        {"StyleCGauge", app::tmpl::StyleCGauge},
        {"StyleCGaugeProgress", app::tmpl::StyleCGaugeProgress},
        {"StyleCycleCounter", app::tmpl::StyleCycleCounter},
        {"StyletPgTimeBtn", app::tmpl::StyletPgTimeBtn},
        {"StyleCFTBtn", app::tmpl::StyleCFTBtn},
        {"StyletSortResultBtn", app::tmpl::StyletSortResultBtn},
        {"Order_LabEdit", app::tmpl::Order_LabEdit},
    };
    for (const auto& [name, rect] : templates) {
        QWidget* t = widget(name);
        t->setParent(stylePanel);
        Place(t, rect);
    }
    if (auto* tick = qobject_cast<QCheckBox*>(widget("StyleCheckBox")))
        tick->setChecked(true);

    // The settings pages.
    pages_ = qobject_cast<QTabWidget*>(widget("SettingPageControl"));
    // Each page scrolls inside its tab (the page builder's scroll area), so the split decides
    // the pages' height.
    for (int page = 0; page < pages::kSettingsPageCount; ++page)
        pages_->addTab(pages::BuildSettingsPage(page, pages_), Q(pages::SettingsPageCaption(page)));

    split_ = new QSplitter(Qt::Vertical, central);
    split_->setObjectName("PortPagesSplitter");
    split_->setChildrenCollapsible(false);
    split_->addWidget(background);
    split_->addWidget(pages_);
    // A taller window grows the port area; the pages keep the height the operator gave them.
    split_->setStretchFactor(0, 1);
    split_->setStretchFactor(1, 0);
    WatchEvent(split_, QEvent::Resize, [this] { FirstSplit(); });
    QSplitter* split = split_;
    column->addWidget(toolBar);
    column->addWidget(split, 1);
    column->addWidget(bottom);
    setCentralWidget(central);

    auto* status = qobject_cast<QStatusBar*>(widget("StatusBar1"));
    auto* panel0 = new QLabel(status);
    panel0->setObjectName("StatusBar1Panel0");
    status->addWidget(panel0, 1);
    setStatusBar(status);

    timer129_ = new QTimer(this);
    timer129_->setObjectName("Timer129");
    timer129_->setSingleShot(true);
    connect(timer129_, &QTimer::timeout, this, &TMainForm::OnTimer129);

    // Sort-result templates and the LUN templates sit inside their group boxes.
    auto* sortResult = findChild<QGroupBox*>("SortResult_GB");
    for (int k = 0; k < 16; ++k) {
        auto* t = findChild<QGroupBox*>(QString::asprintf("Main_SR_GB_%02d", k + 1));
        t->setParent(sortResult);
        Place(t, SortResultTemplateRect(k));
        t->setVisible(false);
        SortResultTemplateGB[static_cast<std::size_t>(k)] = t;
    }
    const std::pair<const char*, app::Rect> srChildren[] = {
        {"Main_SR_Shape_01", kSrShape}, {"Main_SR_Lab_01", kSrLab}, {"Main_SR_Btn_01", kSrBtn},
        {"Main_SR_PF", kSrPF},          {"Main_SR_TTB", kSrTTB},    {"Main_SR_tPgoF", kSrTPgoF},
        {"Main_SR_LLF", kSrLLF},        {"Main_SR_Memo", kSrMemo},
    };
    for (const auto& [name, rect] : srChildren) {
        auto* w = findChild<QWidget*>(name);
        w->setParent(SortResultTemplateGB[0]);
        Place(w, rect);
    }
    auto* unbalance = findChild<QGroupBox*>("Unbalance_GB");
    auto* lunTemplate = findChild<QGroupBox*>("LunGP_00");
    lunTemplate->setParent(unbalance);
    Place(lunTemplate, app::tmpl::LunGP_00);
    lunTemplate->setTitle(QString());
    lunTemplate->setVisible(false);
    auto* lunCheck = findChild<QCheckBox*>("Lun_CB_001");
    lunCheck->setParent(lunTemplate);
    lunCheck->setText(QString());
    Place(lunCheck, app::tmpl::Lun_CB_001);
}

// The menus as named actions (their commands come with the menu handlers).
void TMainForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu");
    struct Item {
        const char* name;
        const char* caption;
    };
    const auto addMenu = [&](const char* name, const char* caption, std::initializer_list<Item> items) {
        QMenu* m = bar->addMenu(QString::fromUtf8(caption));
        m->setObjectName(QString::fromUtf8(name));
        for (const Item& i : items) {
            QAction* a = i.name == nullptr ? m->addSeparator() : m->addAction(QString::fromUtf8(i.caption));
            if (i.name != nullptr)
                a->setObjectName(QString::fromUtf8(i.name));
        }
        return m;
    };
    addMenu("File1", "File",
            {{"OpenZQMPTOOLini", "Open ZQMPTOOL.ini"},
             {"LoadINI", "Load INI"},
             {"SaveINI", "Save INI"},
             {nullptr, nullptr},
             {"OpenFlashini", "Open Flash.ini"},
             {"LoadFlashini", "Load Flash.ini"},
             {nullptr, nullptr},
             {"OpenLogFolder", "Open Log Folder"},
             {"ClearLogFiles", "Clear Log Files"},
             {nullptr, nullptr},
             {"MainMenuExit", "Exit"}});
    QMenu* tools = addMenu("Tools1", "Tools",
                           {{"Options", "Options"},
                            {"EraseAllCB1", "Erase Code Block"},
                            {"INISetting", "INI Setting"},
                            {nullptr, nullptr},
                            {"NandSweep", "Nand Sweep"},
                            {"SetCurrentThreshold", "Set Current Thr"}});
    QAction* hiddenSeparator = tools->addSeparator();
    hiddenSeparator->setObjectName("N4");
    hiddenSeparator->setVisible(false);
    for (const Item& i :
         {Item{"JumptoLoader", "Jump to Loader"}, Item{"LoadGDP", "Load GDP"}, Item{"LoadTESTbin", "Load TEST bin"},
          Item{"EraseSPI1", "Erase SPI"}, Item{"ProgramSPI", "Program SPI"}, Item{"SORTStatus", "SORT Status"},
          Item{"DelPartition", "Del Partition"}, Item{"DumpDPD", "Dump DPD"}}) {
        QAction* a = tools->addAction(QString::fromUtf8(i.caption));
        a->setObjectName(QString::fromUtf8(i.name));
    }
    findChild<QAction*>("JumptoLoader")->setVisible(false);
    findChild<QAction*>("LoadGDP")->setVisible(false);
    addMenu("Help1", "Help", {{"DumpLogs", "Dump Logs"}, {nullptr, nullptr}, {"About", "About"}});
    QMenu* window = addMenu("Window1", "Window", {{"RDT", "RDT"}, {"Sorting", "Sorting"}});
    findChild<QAction*>("Sorting")->setCheckable(true);
    findChild<QAction*>("Sorting")->setChecked(true);
    window->menuAction()->setVisible(false);
    auto* popup = new QMenu(this);
    popup->setObjectName("PopupMenu1");
    popup->addAction(QStringLiteral("Go to"))->setObjectName("GotoMenuItem");
}

void TMainForm::FillChoiceLists() {
    static constexpr int32_t kChannels[] = {1, 2, 3, 4};
    static constexpr int32_t kBanks[] = {1, 2, 3, 4, 5, 6, 7, 8};
    gZQGlobal.ChannelList = kChannels;
    gZQGlobal.ChannelCount = 4;
    gZQGlobal.BankList = kBanks;
    gZQGlobal.BankCount = 8;
    gZQGlobal.DrvCurrentCount = 4;
    gZQGlobal.PlaneCount = 4;
    // The combo items of these lists are in the Flash Setting page's form.
}

void TMainForm::BuildLunGrid() {
    // Laid out like the die map: a column per channel ("CH n"), a row per CE ("CE n") holding
    // that CE's LUNs side by side ("L0" .. "L3").
    auto* unbalance = Control<QGroupBox>("Unbalance_GB");
    auto* columns = new QHBoxLayout(unbalance);
    for (int c = 0; c < app::kLunChannels; ++c) {
        auto* channel = new QGroupBox(QString::asprintf("CH %d", c), unbalance);
        channel->setObjectName(QString::asprintf("Lun_CH%d_GB", c));
        auto* rows = new QVBoxLayout(channel);
        rows->setSpacing(2);
        columns->addWidget(channel);
        for (int b = 0; b < app::kLunBanks; ++b) {
            auto* gb = new QGroupBox(channel);
            gb->setObjectName(QString::fromStdString(app::LunGroupName(c, b)));
            gb->setFlat(true);
            gb->setStyleSheet("QGroupBox { border: 0; margin: 0; padding: 0; }");
            auto* row = new QHBoxLayout(gb);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(6);
            row->addWidget(new QLabel(QString::asprintf("CE %d", b), gb));
            LunGB[static_cast<std::size_t>(c)][static_cast<std::size_t>(b)] = gb;
            for (int l = 0; l < app::kLunsPerBank; ++l) {
                auto* cb = new QCheckBox(QString::asprintf("L%d", l), gb);
                cb->setObjectName(QString::fromStdString(app::LunCheckName(c, b, l)));
                row->addWidget(cb);
                LunCB[static_cast<std::size_t>(c)][static_cast<std::size_t>(b)][static_cast<std::size_t>(l)] = cb;
            }
            rows->addWidget(gb);
        }
    }
}

void TMainForm::BuildPortPanels() {
    styleScrollBox_->horizontalScrollBar()->setValue(0);
    styleScrollBox_->verticalScrollBar()->setValue(0);
    g_PanelLayoutStep = app::PanelLayoutStep(kStyleScrollBoxWidth);
    app::PanelLayoutInput layout;
    layout.listLayout = AP_INIState.EnListStylePanel != 0;
    layout.recovery = AP_INIState.bEnRecovery != 0;
    layout.layoutStep = g_PanelLayoutStep;
    layout.backgroundWidth = kBackGroundPanelWidth;
    int right = 0;
    int bottom = 0;
    for (int p = 0; p < app::kPortCount; ++p) {
        auto* panel = new PortPanelWidget(p, layout, portContainer_);
        right = std::max(right, panel->x() + panel->width());
        bottom = std::max(bottom, panel->y() + panel->height());
    }
    portContainer_->resize(right, bottom);
}

void TMainForm::BuildSortResultBoxes() {
    auto* parent = Control<QGroupBox>("SortResult_GB");
    // Four boxes a row in box order; hidden boxes take no room, so the info memo below the
    // group follows the last row shown.
    auto* grid = new QGridLayout(parent);
    grid->setSpacing(8);
    QFont controlsFont = parent->font();
    // Its size set, not inherited from the box's title font.
    if (controlsFont.pointSizeF() > 0)
        controlsFont.setPointSizeF(controlsFont.pointSizeF());
    else
        controlsFont.setPixelSize(controlsFont.pixelSize());
    const auto name = [](const char* prefix, int k) { return QString::fromStdString(app::SortResultName(prefix, k)); };
    for (int k = 0; k < 16; ++k) {
        const auto i = static_cast<std::size_t>(k);
        auto* gb = new QGroupBox(QString::asprintf("[Port:%02d]", k + 1), parent);
        gb->setObjectName(name("Main_SR_GB", k));
        gb->setFixedSize(kSrBox.width, kSrBox.height);
        grid->addWidget(gb, k / 4, k % 4, Qt::AlignLeft | Qt::AlignTop);
        // The verdict is the box's large title; its controls keep the page's font.
        QFont title = controlsFont;
        title.setPointSize(14);
        gb->setFont(title);
        gb->setProperty("tag", 255);
        gb->setVisible(false);
        Main_SR_GB[i] = gb;
        auto* shape = new QFrame(gb);
        shape->setFrameShape(QFrame::Box);
        shape->setAutoFillBackground(true);
        shape->setStyleSheet("background-color: silver");
        Main_SR_Shape[i] = shape;
        Main_SR_Lab[i] = new QLabel(QString::asprintf("Seq:%d", k + 1), gb);
        Main_SR_Btn[i] = new QPushButton(QStringLiteral("Detail info"), gb);
        Main_SR_PF[i] = new QLabel(gb);
        Main_SR_TTB[i] = new QLabel(gb);
        Main_SR_tPgoF[i] = new QLabel(gb);
        Main_SR_LLF[i] = new QLabel(gb);
        Main_SR_Memo[i] = new QPlainTextEdit(gb);
        Main_SR_Memo[i]->setReadOnly(true);
        const std::pair<QWidget*, std::pair<const char*, app::Rect>> children[] = {
            {shape, {"Main_SR_Shape", kSrShape}},      {Main_SR_Lab[i], {"Main_SR_Lab", kSrLab}},
            {Main_SR_Btn[i], {"Main_SR_Btn", kSrBtn}}, {Main_SR_PF[i], {"Main_SR_PF", kSrPF}},
            {Main_SR_TTB[i], {"Main_SR_TTB", kSrTTB}}, {Main_SR_tPgoF[i], {"Main_SR_tPgoF", kSrTPgoF}},
            {Main_SR_LLF[i], {"Main_SR_LLF", kSrLLF}}, {Main_SR_Memo[i], {"Main_SR_Memo", kSrMemo}},
        };
        for (const auto& [w, spec] : children) {
            w->setObjectName(name(spec.first, k));
            w->setProperty("tag", 255);
            w->setFont(controlsFont);
            Place(w, spec.second);
        }
        const int buttonWidth = Main_SR_Btn[i]->fontMetrics().horizontalAdvance(Main_SR_Btn[i]->text()) + 16;
        Main_SR_Btn[i]->setGeometry(kSrBox.width - 8 - buttonWidth, kSrBtn.top, buttonWidth, kSrBtn.height);
    }
}

// Style.cs: the panels' places and the window's, when the file is there.
void TMainForm::RestoreLayout() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect screen = primary ? primary->geometry() : QRect();
    const app::Rect centred{(screen.width() - width()) / 2, (screen.height() - height()) / 2, width(), height()};
    app::Size desktop;
    if (primary != nullptr && !primary->virtualGeometry().isEmpty())
        desktop = {primary->virtualGeometry().width(), primary->virtualGeometry().height()};
    const auto layout = app::ReadStyleFile(platform::ProgramDir() / "Style.cs", centred, desktop);
    if (!layout)
        return;
    styleScrollBox_->horizontalScrollBar()->setValue(0);
    styleScrollBox_->verticalScrollBar()->setValue(0);
    int right = portContainer_->width();
    int bottom = portContainer_->height();
    for (const auto& [port, r] : layout->panels) {
        auto* panel = portContainer_->findChild<QFrame*>(
            QString::fromStdString(app::PortControlName(app::PortControl::PortPanel, port)),
            Qt::FindDirectChildrenOnly);
        if (panel == nullptr)
            continue;
        Place(panel, r);
        right = std::max(right, r.Right());
        bottom = std::max(bottom, r.Bottom());
    }
    portContainer_->resize(right, bottom);
    move(layout->window.left, layout->window.top);
    resize(layout->window.width, layout->window.height);
}

void TMainForm::FillReferenceTables() {
    for (int c = 0; c < 4; ++c) {
        DieRemapGB[static_cast<std::size_t>(c)] = Control<QGroupBox>(StrPrintf("DieRemap_CB_CH%d_GB", c).c_str());
        for (int e = 0; e < 8; ++e)
            DieRemapCB[static_cast<std::size_t>(c)][static_cast<std::size_t>(e)] =
                Control<QCheckBox>(StrPrintf("DieRemap_CKB_CH%dCE%d", c, e).c_str());
    }
    for (int n = 1; n <= 16; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        DeviceSNEdit[i] = Control<QLineEdit>(StrPrintf("Device%d_SN", n).c_str());
        DeviceWWNEdit[i] = Control<QLineEdit>(StrPrintf("Device%d_WWN", n).c_str());
        DeviceInfoGP[i] = Control<QGroupBox>(StrPrintf("DeviceInfo%d_GP", n).c_str());
        DeviceInfoMemo[i] = Control<QPlainTextEdit>(StrPrintf("DeviceInfo%d_Memo", n).c_str());
        DeviceInfoBtn[i] = Control<QPushButton>(StrPrintf("DeviceInfo%d_Btn", n).c_str());
        if (DeviceInfoBtn[i] != nullptr)
            DeviceInfoBtn[i]->setEnabled(false);
        if (auto* panel = Control<QWidget>(StrPrintf("DevicePanel%d", n).c_str()))
            panel->setVisible(true);
    }
    if (auto* memo = Control<QPlainTextEdit>("Get_Info_Memo"))
        memo->clear();
}

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), runner_(std::make_unique<app::DiscoveryRunner>(this)) {
    MainForm = this;
    setObjectName("MainForm");
    BuildFrame();
    BuildMenus();
    ConnectSettingsPages();
    resize(kDesignWidth, kDesignHeight);
    LogPrint("MainForm\t  [S]\n");
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    if (std::string message; !(portBuffersHeld_ = AllocPortBuffers(&message))) {
        pages::MessageBox(this, "Error", Q(message), pages::PromptIcon::Error);
        RequestTerminate(kStartRefusedExitCode);
    }
    FillChoiceLists();
    BuildLunGrid();
    {
        settings::pages::DieMapBoxes boxes;
        boxes.die = &DieRemapCB;
        boxes.lun = &LunCB;
        boxes.lunGroup = &LunGB;
        handlers_ = new settings::pages::SettingsHandlers(this, chain_, boxes);
    }
    const std::filesystem::path home = platform::ProgramDir();
    sMPToolIni = (home / "MPTOOL.ini").string();
    settingsLoaded_ = ReadINI(sMPToolIni);
    if (!settingsLoaded_)
        RequestTerminate(kStartRefusedExitCode);
    WriteMPSLayout();
    if (AP_INIState.EnCheckToolOnRemoteDisk != 0 && platform::IsRemoteFolder(home)) {
        pages::MessageBox(this, QString(), "This tool is forbidden to run on remote disk!", pages::PromptIcon::None);
        RequestTerminate(kStartRefusedExitCode);
    }
    // ToolPath holds the program folder with its separator and a terminator.
    const std::string toolPath = home.string() + "/";
    if (toolPath.size() >= sizeof AP_INIState.ToolPath) {
        pages::MessageBox(this, "Error", "Package dir Path length too long!", pages::PromptIcon::Error);
        RequestTerminate(kStartRefusedExitCode);
    }
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move((s->geometry().width() - width()) / 2, (s->geometry().height() - height()) / 2);
    ShowCaptionString();
    BuildPortPanels();
    BuildSortResultBoxes();
    RestoreLayout();
    CheckErrorList.clear();
    if (auto* warn = findChild<QWidget*>("ExclamationMarkSpeedButton")) // shown by the pre-run check
        warn->setVisible(false);
    hRunEvent = false;
    std::error_code ec;
    if (!std::filesystem::is_directory(sLogPath, ec) && !std::filesystem::create_directory(sLogPath, ec)) {
        // The destructor will not run: give back what construction took.
        if (portBuffersHeld_)
            FreePortBuffers();
        ClearPortControlTables();
        MainForm = nullptr;
        throw std::runtime_error("Cannot create log directory.");
    }
    // A run whose file job a kill or a power cut ended is completed before the counters are read.
    if (const std::string told = app::CompleteResultFilesAtStart(home, sLogPath); !told.empty())
        pages::MessageBox(this, "Warning", Q(told), pages::PromptIcon::Warning);
    // Without a readable station file the MES folder is unknown: the program folder's own is
    // looked at instead.
    const app::MesLogRootSetting mes = app::MesLogRoot();
    app::RemoveDeadWorkFilesAtStart(home, sLogPath, (mes.problem.empty() ? mes.root : home) / "MES_Log");
    std::string yieldRefusal;
    const mprun::YieldCounters yield = mprun::ReadYieldFile(sLogPath + mprun::kYieldFileName, &yieldRefusal);
    if (!yieldRefusal.empty()) {
        yieldFileRefusal_ = yieldRefusal;
        const std::string text = "The yield file " + sLogPath + mprun::kYieldFileName + " " + yieldRefusal +
                                 ": it is not used and is left as it is; the yield counters start at 0 / 0.";
        LogPrint("######### - %s\n", text.c_str());
        pages::MessageBox(this, "Warning", Q(text), pages::PromptIcon::Warning);
    }
    AP_INIState.totalCount = yield.totalCount;
    AP_INIState.passCount = yield.passCount;
    if (AP_INIState.EnWriteLogFileNameEnd == 0) {
        const app::DailyLogChoice daily = app::ChooseDailyLogToday(sLogPath);
        nDailyLogMaxSize = app::kDailyLogMaxSize;
        sDailyLogPattern = daily.pattern;
        sDailyLogName = daily.name;
        nDailyLogIndex = daily.index;
    }
    setWindowIcon(QIcon(":/Icon_1"));
    QApplication::setWindowIcon(QIcon(":/Icon_1"));
    ShowYieldCount();
    g_LocalIPAddress = platform::HostAddressText();
    FillReferenceTables();
    handlers_->Connect();
    Ports();           // the port side's timers, watchdogs and panel captions
    ConnectCommands(); // menus, layout buttons, per-port buttons, flash detection
    std::memset(AP_INIState.PowerOnSeq_DevicePortNum, 255, sizeof AP_INIState.PowerOnSeq_DevicePortNum);
    if (toolPath.size() < sizeof AP_INIState.ToolPath)
        settings::StoreText(AP_INIState.ToolPath, toolPath);
    constructed_ = true;
    LogPrint("MainForm\t  [E]\n");
}

bool TMainForm::ReadINI(const std::filesystem::path& mpToolIni) {
    const std::filesystem::path home = platform::ProgramDir();
    SettingsLoadFiles files;
    files.mpToolIni = mpToolIni;
    // The marks first: no setting changes when they cannot be used.
    const std::optional<settings::CounterMarks> marks = CounterMarksForRead();
    const bool ok = marks && ReadINIFiles(mpToolIni, files) == 1;
    // The display keys of [Setting]; the log folder even after a failed load (the window still starts).
    const settings::ProfileIni ini(mpToolIni);
    sLogPath = app::LogFolderFromSetting(ini.ReadString("Setting", "LogPath", "log"), home);
    sBackGroundText = ini.ReadString("Setting", "BackGroundText", "");
    sBackGroundTextColor = ini.ReadString("Setting", "BackGroundTextColor", "clWindowText");
    if (sBackGroundTextColor.empty())
        sBackGroundTextColor = std::to_string(settings::kClWindowText);
    sBackGroundColor = ini.ReadString("Setting", "BackGroundColor", "clWindow");
    if (sBackGroundColor.empty())
        sBackGroundColor = std::to_string(settings::kClWindow);
    sCustomTitle = ini.ReadString("Setting", "CustomTitle", "N/A");
    // The chosen file's name and CRC are shown whatever the load gives; a refused reload puts
    // the previous ones back (LoadINIClick, K1K2K3_LoadINI).
    if (auto* e = Control<LabeledEdit>("INIFileLabeledEdit")) {
        e->setText(Q(files.mpToolIni.filename().string()));
        e->setToolTip(Q(files.mpToolIni.string()));
    }
    if (auto* l = Control<QLabel>("CRC32Label"))
        l->setText(files.mpToolIniFound ? QString::asprintf("CRC32: %X", files.mpToolIniCrc) : QString());
    if (!ok)
        return false;
    int paraResult = 0;
    paraIni_ = files.paraIni;
    ApplyFlashPart(files.paraIni, paraResult);
    RaiseCountersToMarks(*marks, mpToolIni); // after the part's normalisation of the counters
    sFlashIni = (home / Text(AP_INIState.ExtFlashFile)).string();
    g_bParaIniFound = files.paraIniFound ? 1 : 0;
    gZQGlobal.FlashIniVersion = gFlashIniVer;
    if (auto* e = Control<LabeledEdit>("ParaINIFileLabeledEdit")) {
        e->setText(Q(files.paraIni.filename().string()));
        e->setToolTip(Q(files.paraIni.string()));
    }
    // A station file that is there but cannot be read keeps the settings locked, whatever
    // MPVersion says: no password can unlock them then.
    g_bSettingsUnlocked = settings::UnlockedAfterLoad(g_bSettingsUnlocked != 0, AP_INIState.MPVersion) &&
                                  !settings::ReadStationFile().Unreadable()
                              ? 1
                              : 0;
    UpdateStruct2UI();
    LockButtonClick();
    return true;
}

void TMainForm::ShowCaptionString() {
    const QString caption = Q(app::CaptionText(sCustomTitle));
    setWindowTitle(caption);
    QGuiApplication::setApplicationDisplayName(caption); // the application's title
}

namespace {

// A colour of the settings on screen: 0x00BBGGRR, or a system colour from the palette.
QColor ScreenColour(int32_t colour, const QPalette& palette) {
    const auto value = static_cast<uint32_t>(colour);
    if ((value & 0xFF000000u) == 0xFF000000u) {
        switch (value & 0xFFu) {
        case 5:
            return palette.color(QPalette::Base);
        case 8:
            return palette.color(QPalette::Text);
        case 0x0F:
            return palette.color(QPalette::Button);
        case 0x18:
            return palette.color(QPalette::ToolTipBase);
        default:
            return palette.color(QPalette::Window);
        }
    }
    return {static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
            static_cast<int>((value >> 16) & 0xFF)};
}

} // namespace

void TMainForm::ShowBackgroundTextColor() {
    const auto text = settings::StringToColor(sBackGroundTextColor);
    const auto back = settings::StringToColor(sBackGroundColor);
    // A colour text that converts to nothing is reported and leaves the colour as it was.
    for (const auto& [value, source] : {std::pair{text, &sBackGroundTextColor}, std::pair{back, &sBackGroundColor}}) {
        if (!value)
            pages::MessageBox(this, "Error", QString("'%1' is not a valid integer value").arg(Q(*source)),
                              pages::PromptIcon::Error);
    }
    for (const char* name : {"BackGroundLabel1", "BackGroundLabel2", "BackGroundLabel3"}) {
        auto* l = Control<QLabel>(name);
        if (l == nullptr)
            continue;
        l->setText(Q(sBackGroundText));
        if (text) {
            QPalette p = l->palette();
            p.setColor(QPalette::WindowText, ScreenColour(*text, p));
            l->setPalette(p);
        }
    }
    if (auto* panel = Control<QWidget>("BackGroundPanel"); panel != nullptr && back) {
        QPalette p = panel->palette();
        p.setColor(QPalette::Window, ScreenColour(*back, p));
        panel->setAutoFillBackground(true);
        panel->setPalette(p);
    }
}
