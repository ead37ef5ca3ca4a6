// TMainForm: OnCreate, the start-up pass and the first discovery.
#include "app/command_line.h"
#include "app/discovery_runner.h"
#include "app/main_form.h"
#include "app/main_form_ports_state.h"
#include "app/main_globals.h"
#include "app/port_discovery.h"
#include "app/port_panel_widget.h"
#include "app/program_entry.h"
#include "app/sg_access.h"
#include "app/startup_rules.h"
#include "platform/paths.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/pages/labeled_edit.h"
#include "settings/pages/page_builder.h"
#include "settings/pages/prompts.h"
#include "settings/pages/radio_group.h"
#include "settings/test_items.h"
#include "zavuv/dev_info.h"
#include "zavuv/log.h"
#include "zavuv/usb_topology_record.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <span>
#include <system_error>

namespace {

namespace pages = settings::pages;

// Converts a std::string to a QString through QString::fromStdString, which reads the bytes as
// UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Reads a fixed-size char field of the settings records as text through settings::FieldText. N is
// taken from the field's array type, so only real arrays can be passed, not pointers.
template <std::size_t N> std::string Text(const char (&field)[N]) {
    return std::string(settings::FieldText(field));
}

// Tool bar, pages and tabs named in the start-up pass.
constexpr int kPageMain = 0;
// These are tab positions in pages_. They must match the order the tabs were added in, or FormShow
// shows, hides and enables the wrong pages.
constexpr int kPageFlash = 1;
constexpr int kPageDevice = 3;
constexpr int kPageSysFw = 4;
constexpr int kPageSort = 5;
constexpr int kPageSortResult = 6;
constexpr int kPageIdentify = 8;

} // namespace

// Runs at window creation. USB device notifications are registered first, then the command-line
// switches are applied, which may tick test items and start the auto-run timer.
void TMainForm::FormCreate() {
    RegisterUsbDeviceNotification();
    PaserCmdLine();
}

// Takes the switches from the running application's arguments. The overload below takes any list,
// so the same parsing can be driven with a given list.
void TMainForm::PaserCmdLine() {
    PaserCmdLine(QCoreApplication::arguments());
}

void TMainForm::PaserCmdLine(const QStringList& args) {
    // The whole command line, program path included, as the switches are matched in it.
    std::vector<std::string> list;
    for (const QString& a : args)
        list.push_back(a.toStdString());
    LogPrint("######### - CmdLine is %s\n", args.join(' ').toLocal8Bit().constData());
    // Without the list widget the count is 0, so no ticks are read or written, but the
    // auto-execute switches below still apply.
    auto* items = Control<QListWidget>("FunCheckListBox");
    const int count = items != nullptr ? static_cast<int>(items->count()) : 0;
    const CommandLineSwitches s = ParseCommandLine(list, count);
    // Ticks set here run no check handler. They go into the records too: the start-up pass
    // refills the list from the records before it reads the ticks back.
    const QSignalBlocker quiet(items);
    const auto size = static_cast<std::size_t>(count);
    // This is a copy of the list's current ticks. ApplyInitFuncSwitches changes it in place, and
    // the loop below writes the result back to the items.
    const auto ticked = std::make_unique<bool[]>(size);
    for (int n = 0; n < count; ++n)
        ticked[static_cast<std::size_t>(n)] = items->item(n)->checkState() == Qt::Checked;
    ApplyInitFuncSwitches(s, std::span<bool>(ticked.get(), size));
    for (int n = 0; n < count; ++n) {
        QListWidgetItem* item = items->item(n);
        const bool on = ticked[static_cast<std::size_t>(n)];
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        // A record row is changed only for items the command line touched: every item when
        // clearInitFunc is set, otherwise those whose initFunc entry is set. For example, with
        // only initFunc[2] set, only item 2's row is written.
        const bool switched = s.clearInitFunc || s.initFunc[static_cast<std::size_t>(n)];
        // TestItemRow maps the item's text to a record row. An item whose text gives a negative
        // row keeps its new tick but changes no record.
        if (const int row = TestItemRow(item->text().toStdString()); switched && row >= 0)
            AP_INIState.enTestItemIndex[row] = on ? 1 : 0;
    }
    // Auto-execute sets the global flag, marks the port state as started by the command line and,
    // if AutoTestTimer exists, starts it with a 3000 ms interval.
    if (s.autoExecute) {
        gZQGlobal.bAutoExecute = 1;
        Ports().commandLineStarts = true;
        if (auto* t = Control<QTimer>("AutoTestTimer"))
            t->start(3000);
    }
    if (s.autoExecuteQuit)
        gZQGlobal.bAutoExecuteQuit = 1;
}

// Applies what app::FeatureRules derives from the settings, the unlock flag and the flash NAND
// memory value. The test items it clears are zeroed in the records first, then each control rule
// is applied to the widget it names, and rules naming a widget that is not found are skipped.
void TMainForm::ApplyFeatureRules() {
    const app::FeatureResult r = app::FeatureRules(AP_INIState, g_bSettingsUnlocked != 0, AP_Flash.ucNandmem);
    for (int item : r.clearedTestItems)
        AP_INIState.enTestItemIndex[item] = 0;
    for (const app::ControlRule& rule : r.rules) {
        if (rule.kind == app::ControlRule::Kind::TabVisible) {
            // For a TabVisible rule the control string holds the tab's index, not a widget name.
            // std::stoi throws if that string is not a number.
            pages_->setTabVisible(std::stoi(rule.control), rule.value);
            continue;
        }
        auto* w = Control<QWidget>(rule.control.c_str());
        if (w == nullptr)
            continue;
        switch (rule.kind) {
        case app::ControlRule::Kind::Visible:
            w->setVisible(rule.value);
            break;
        case app::ControlRule::Kind::Enabled:
            w->setEnabled(rule.value);
            break;
        case app::ControlRule::Kind::Checked:
            // A Checked rule on a widget that is not a check box does nothing.
            if (auto* c = qobject_cast<QCheckBox*>(w))
                c->setChecked(rule.value);
            break;
        case app::ControlRule::Kind::Colour: {
            // clInfoBk is the tool-tip background, clBtnFace the button face.
            pages::FillGroupBackground(w, rule.colour == "clInfoBk" ? QPalette::ToolTipBase : QPalette::Button);
            break;
        }
        case app::ControlRule::Kind::TabVisible:
            break;
        }
    }
    // Refills a combo box with the numbers 0 to count-1 and selects the first. For example,
    // ucChannel 4 gives the items 0, 1, 2 and 3. With a count of 0 the box stays empty and nothing
    // is selected.
    const auto refill = [this](const char* name, int count) {
        if (auto* c = Control<QComboBox>(name)) {
            c->clear();
            for (int i = 0; i < count; ++i)
                c->addItem(QString::number(i));
            c->setCurrentIndex(0);
        }
    };
    refill("OBJ_ChannelCBox", AP_FlashSet.ucChannel);
    refill("OBJ_BankCBox", AP_FlashSet.ucBank);
}

void TMainForm::FormShow() {
    LogPrint("FormShow     [S]\n");
    // The drives in the sockets may be the last lot's: the lot the station file keeps, known
    // before the first pass.
    RestoreLastLot();
    // The time tag is built from local time and goes into sMPTimebitmap and Mount_Time_LE. Only
    // month through second go into the tag; the year reaches only the log.
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    const std::string tag = app::MPTimeTag(t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    settings::StoreText(AP_INIState.sMPTimebitmap, tag);
    LogPrint("Time: Year:%d,Month:%02d, Day:%02d, Hour:%02d, Minute:%02d, Second:%02d  , MPTimebitmap = %s \n",
             t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, tag.c_str());
    if (auto* e = Control<QLineEdit>("Mount_Time_LE"))
        e->setText(Q(tag));

    CheckGDPBin();
    std::error_code ec;
    // FlashInfoChange runs only when the external flash file names an existing regular file. A
    // file-system error is caught in ec and counts as absent, with no exception.
    if (std::filesystem::is_regular_file(platform::ProgramDir() / Text(AP_INIState.ExtFlashFile), ec))
        FlashInfoChange();
    CheckCmdOpBin();
    CheckLDPCBin();
    if (AP_INIState.bEnOPAL != 0)
        CheckOPALBin();
    if (AP_INIState.bEnWriteDummyBin != 0)
        CheckDummyBin();
    if (AP_INIState.bRSABin != 0)
        CheckRsaPubKeyBin();

    const app::CapacityTexts cap =
        app::CapacityTextsFor(AP_INIState.fIDEMACapacity, AP_FlashSet.ucChannel, AP_FlashSet.ucBank);
    for (const char* name : {"Capacity1024LabeledEdit", "SLC_Capacity_Edit"})
        if (auto* e = Control<QLineEdit>(name))
            e->setText(Q(cap.capacity1024));
    if (auto* e = Control<QLineEdit>("Capacity1000LabeledEdit"))
        e->setText(Q(cap.capacity1000));

    FunCheckListBoxClickCheck();
    if (auto* list = Control<QListWidget>("FunCheckListBox")) {
        list->setCurrentRow(0);
        list->setFrameShape(QFrame::NoFrame);
    }
    SubPageControl();
    if (auto* open = findChild<QAction*>("OpenZQMPTOOLini"))
        open->setText(QStringLiteral("Open ") + "MPTOOL.ini");

    if (auto* g = Control<pages::RadioGroup>("PFormatRadioGroup")) {
        const auto item = [g](int i) { return g->Item(i); };
        if (item(0))
            item(0)->setEnabled(AP_INIState.EnDefectBB != 0);
        if (item(2))
            item(2)->setEnabled(AP_INIState.EnEraseSearch != 0);
        const bool rdt = AP_INIState.EnRDTInherit != 0;
        const bool sort = AP_INIState.EnSortingInherit != 0;
        const bool autoInherit = AP_INIState.EnAutoInheritFun != 0;
        // Item 5 stands guard for items 3 and 4 as well: the three are shown or hidden only when
        // item 5 exists.
        if (item(5)) {
            item(3)->setVisible(rdt);
            item(4)->setVisible(sort);
            item(5)->setVisible(autoInherit);
        }
        // PreformatStacking gives new tops for items 4 and 5 from which of the three inherit items
        // are shown. An empty optional leaves that item where it is.
        const app::PreformatTops tops = app::PreformatStacking(rdt, sort, autoInherit);
        if (tops.item4)
            g->SetItemTop(4, *tops.item4);
        if (tops.item5)
            g->SetItemTop(5, *tops.item5);
    }
    // This runs after the pre-format group is set up, so a feature rule on any control set above
    // has the last word.
    ApplyFeatureRules();

    // Tool type.
    const bool unlocked = g_bSettingsUnlocked != 0;
    // bToolMode 0 gives the MP caption and 1 the sort mode. The controls in the block below are
    // switched only for these two values; any other mode leaves them as they are.
    const bool sortMode = AP_INIState.bToolMode == 1;
    if (auto* g = Control<pages::RadioGroup>("ToolType_RG"))
        g->SetItemIndex(AP_INIState.bToolMode);
    if (AP_INIState.bToolMode <= 1) {
        // The tool bar's caption.
        auto* caption = findChild<QLabel*>("ToolBarPanelCaption");
        if (!sortMode) {
            if (caption)
                caption->setText("MP");
        } else if (const auto text = app::SortToolCaption(AP_RDT_Param.RunSortingMode); text && caption) {
            caption->setText(Q(*text));
        }
        if (auto* b = Control<QWidget>("RDTDramTestBn"))
            b->setVisible(sortMode);
        if (auto* g = Control<QWidget>("PFormatRadioGroup"))
            g->setEnabled(!sortMode);
        for (const char* name : {"LabE_tprogThreshold", "ChecktPro_CB", "Check_Intel_M26N28_CB",
                                 "Check_M26N28_BLK_LabE", "Select_M26N28_RG"})
            if (auto* w = Control<QWidget>(name))
                w->setVisible(sortMode);
        // The system-firmware and sort pages follow the tool mode only when settings are unlocked.
        // The sort result page is enabled here and again further down regardless.
        if (unlocked) {
            pages_->widget(kPageSysFw)->setEnabled(!sortMode);
            pages_->widget(kPageSort)->setEnabled(sortMode);
            pages_->widget(kPageSortResult)->setEnabled(true);
        }
        pages_->setTabVisible(kPageDevice, true);
        pages_->setTabVisible(kPageSysFw, true);
    }

    pages_->setTabVisible(kPageIdentify, false);
    for (int i = 1; i <= 4; ++i)
        if (auto* b = Control<QWidget>(QString("Test%1SpeedButton").arg(i).toUtf8().constData()))
            b->setVisible(false);
    pages_->setCurrentIndex(kPageFlash);

    EnCHCEMAP_CB();
    ShowDieMapUI();
    ShowLunMapUI();
    SetDieReMapPara();

    pages_->widget(kPageSortResult)->setEnabled(true);
    for (const char* name : {"Smart_B1_CB", "Smart_05_CB", "Smart_B1_edit", "Smart_05_edit", "Read_disturb_LE"})
        if (auto* w = Control<QWidget>(name))
            w->setVisible(false);
    // ScanUSBTimer is stopped here. Port discovery starts instead from timer129_, which is started
    // near the end of FormShow.
    if (auto* timer = findChild<QTimer*>("ScanUSBTimer"))
        timer->stop();

    if (auto* e = Control<QLineEdit>("ParaFilterEdit_1"))
        e->setText(Q(Text(AP_INIState.ParaFilter_String)));
    if (auto* e = Control<QLineEdit>("ParaFilterEdit_4"))
        e->clear();
    if (auto* e = Control<QLineEdit>("ParaFilterEdit_3"))
        e->setText(AP_INIState.bEnVirtualDieRaid != 0 ? "RAID" : "");

    // Status bar, panel 0.
    const auto listValue = [](const int32_t* list, int count, const QComboBox* c) {
        const int i = c != nullptr ? c->currentIndex() : -1;
        return i >= 0 && i < count && list != nullptr ? QString::number(list[i]) : QString();
    };
    if (auto* panel0 = findChild<QLabel*>("StatusBar1Panel0")) {
        panel0->setText(
            QString("[%1]Flash: %2, Channel: %3, Bank: %4")
                .arg(AP_INIState.bChiprevision)
                .arg(Q(Text(AP_INIState.FlashUniName)))
                .arg(listValue(gZQGlobal.ChannelList, gZQGlobal.ChannelCount,
                               Control<QComboBox>("FlashChannelComboBox")))
                .arg(listValue(gZQGlobal.BankList, gZQGlobal.BankCount, Control<QComboBox>("FlashBankComboBox"))));
    }
    if (g_bParaIniFound == 0)
        pages::MessageBox(this, "Error",
                          QString::asprintf("Please make sure the file %s exist!,Tool load Para_NULL.ini\n",
                                            Text(AP_INIState.ExtParaFile).c_str()),
                          pages::PromptIcon::Error);
    g_InitDome = 1;
    SerialNum_StringEditChange();
    // CheckGDPBin runs a second time here, after the pages and feature rules have been applied.
    CheckGDPBin();
    bRunInProgress = 0;
    // The warning button follows the loaded settings from the first show on.
    CheckBeforeExecute(false);
    LogPrint("[Final] ReadPara INI  --- bVDNUM %d  bMergeBUNUM %d  blastBadRation %d  wHSPDC_BLKQnty %d  wFW_BLKQnty %d"
             "   wHSPDCapacity %d   wParaDieCapacity %d   fDieCapacity %2.2f  Timingmode %d    DCO_SYS %d \n",
             AP_INIState.bVDNUM, AP_INIState.bMergeBUNUM, AP_INIState.blastBadRation,
             static_cast<int>(AP_INIState.wHSPDC_BLKQnty), static_cast<int>(AP_INIState.wFW_BLKQnty),
             static_cast<int>(AP_INIState.wHSPDCapacity), static_cast<int>(AP_INIState.wParaDieCapacity),
             static_cast<double>(AP_INIState.fDieCapacity), AP_FwSet.Set_Timingmode,
             static_cast<int>(AP_INIState.wDCO_SYS));
    if (auto* start = Control<QWidget>("ExecuteButton"); start && start->isVisible() && start->isEnabled())
        start->setFocus();
    LogPrint("FormShow\t  [E]\n");
    // The 1500 ms timer is used once: OnTimer129 stops it on its first tick and starts port
    // discovery through WMTimer(129).
    timer129_->start(1500);

    const std::string folder = platform::ProgramDir().string() + "/";
    LogPrint("Pathlength = %d \n", static_cast<int>(folder.size()));
    // A program directory path longer than 200 characters, trailing slash included, shows a
    // warning, but FormShow goes on.
    if (folder.size() > 200)
        pages::MessageBox(this, QString(), "Package dir Path length too long!", pages::PromptIcon::None);
    // Real drives only: tell the operator once why no port can be found.
    const char* sim = std::getenv("VORLANE_SIM");
    // sgChecked_ makes this access check run at most once per window, and only when VORLANE_SIM is
    // unset or empty.
    if (!sgChecked_ && (sim == nullptr || *sim == '\0')) {
        sgChecked_ = true;
        if (const auto problem = app::SgAccessProblem())
            pages::MessageBox(this, "Error", Q(*problem), pages::PromptIcon::Error);
    }
    // The identify tab is hidden once more, and the main tab is shown only when bUIKestri is set.
    pages_->setTabVisible(kPageIdentify, false);
    pages_->setTabVisible(kPageMain, AP_INIState.bUIKestri != 0);
}

void TMainForm::OnTimer129() {
    timer129_->stop();
    LogPrint("Timer 129: port discovery\n");
    WMTimer(129);
}

// The port count shown is g_TotalPortCount capped at app::kPortCount. After an unclean walk only
// the failure line is shown, but ApplyPassEnd still gets both values.
void TMainForm::OnDiscoveryDone(int connected, bool walkClean) {
    discoveryDone_ = true;
    const int total = std::min(g_TotalPortCount, app::kPortCount);
    OnPortLine(walkClean ? QString::asprintf("Port discovery: %d USB ports, %d connected", total, connected)
                         : QStringLiteral("Port discovery: the USB hub walk did not come out clean"));
    ApplyPassEnd(connected, walkClean);
}

void TMainForm::OnRunDone(bool allPassed, const std::vector<std::string>& lotProblems) {
    runCompleted_ = true;
    // Each lot problem goes to both the log and the port lines before the exit code is chosen.
    for (const std::string& line : lotProblems) {
        LogPrint("######### - %s\n", line.c_str());
        OnPortLine(QString::fromStdString(line));
    }
    // A failed port says more than a lot that is not whole: 3 stays 3.
    runExitCode_ = !allPassed ? app::kExitRunFailed : lotProblems.empty() ? app::kExitNormal : app::kExitLotNotWhole;
    // For example, all ports passing with one lot problem gives kExitLotNotWhole, while a failed
    // port with lot problems gives kExitRunFailed. The result line printed here follows that code.
    OnPortLine(runExitCode_ == app::kExitNormal ? QStringLiteral("Result: every port passed")
               : runExitCode_ == app::kExitRunFailed
                   ? QStringLiteral("Result: a port failed or the run did not complete")
                   : QStringLiteral("Result: the drives ran but the lot is not whole or not recorded"));
}
