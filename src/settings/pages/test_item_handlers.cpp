// The "Test Items" page: the item list, the tool type, the item sub-pages, the preformat
// choice and the loop-count boxes.
#include "records/records.h"
#include "settings/pages/page_builder.h"
#include "settings/pages/radio_group.h"
#include "settings/pages/settings_handlers.h"
#include "settings/test_items.h"
#include "zavuv/log.h"

#include <QLabel>
#include <QListWidget>
#include <QTabWidget>

#include <vector>

namespace settings::pages {

namespace {

// Shown only in tool mode 1; ToolType_RGClick hides them in mode 0.
constexpr const char* kModeOnlyControls[] = {"RDTDramTestBn",         "LabE_tprogThreshold",   "ChecktPro_CB",
                                             "Check_Intel_M26N28_CB", "Check_M26N28_BLK_LabE", "Select_M26N28_RG"};

// One entry per list row, in row order, so entry i always matches row i when results are written
// back.
std::vector<TestItemEntry> Entries(const QListWidget& list) {
    std::vector<TestItemEntry> entries;
    for (int i = 0; i < list.count(); ++i) {
        const QListWidgetItem* item = list.item(i);
        entries.push_back({item->text().toStdString(), item->checkState() == Qt::Checked});
    }
    return entries;
}

// Both helpers ignore a missing tab widget or an index past the last tab, so a window with fewer
// pages is left as it is.
void SetPageEnabled(QTabWidget* pages, int index, bool on) {
    if (pages != nullptr && index < pages->count()) {
        pages->widget(index)->setEnabled(on);
    }
}

void SetTabVisible(QTabWidget* pages, int index, bool on) {
    if (pages != nullptr && index < pages->count()) {
        pages->setTabVisible(index, on);
    }
}

} // namespace

// A highlighted group gets a filled tooltip-base background; clearing restores the default palette
// and turns fill off, so the group draws like its parent again.
void SettingsHandlers::SetHighlight(const char* group, bool on) {
    auto* w = C<QWidget>(group);
    if (w == nullptr) {
        return;
    }
    if (on) {
        FillGroupBackground(w, QPalette::ToolTipBase);
    } else {
        w->setPalette(QPalette());
        w->setAutoFillBackground(false);
    }
}

void SettingsHandlers::FunCheckListBoxClickCheck() {
    auto* list = C<QListWidget>("FunCheckListBox");
    // writingList_ is set while this handler or ToolType_RGClick writes the list, so check-state
    // changes they make, which can emit the list's signals, return here at once instead of
    // re-entering.
    if (list == nullptr || writingList_) {
        return;
    }
    std::vector<TestItemEntry> entries = Entries(*list);
    // ApplyTestItemChecks may change any checked flag in entries, and every row is written back,
    // including rows the operator did not touch.
    const TestItemCheckResult result = ApplyTestItemChecks(entries, chain_.GodMode());
    writingList_ = true;
    for (int i = 0; i < list->count(); ++i) {
        list->item(i)->setCheckState(entries[static_cast<std::size_t>(i)].checked ? Qt::Checked : Qt::Unchecked);
    }
    writingList_ = false;
    if (result.dramWarning) {
        ShowMessage("DramTest should be checked only on DVA7701!");
    }
    // The result says how many times the pre-run check is to run, possibly zero.
    for (int i = 0; i < result.checkBeforeExecute; ++i) {
        chain_.CheckBeforeExecute(0);
    }
}

void SettingsHandlers::ToolType_RGClick() {
    if (!Ready()) {
        LogPrint("######### - ToolType_RGClick - g_InitDome\n");
        return;
    }
    LogPrint("######### - ToolType_RGClick\n");
    const auto* toolType = C<RadioGroup>("ToolType_RG");
    auto* preformat = C<RadioGroup>("PFormatRadioGroup");
    // Only item index 1 selects mode 1; index 0, any other index or a missing group gives mode 0,
    // e.g. index 2 gives mode 0.
    const int mode = toolType != nullptr && toolType->ItemIndex() == 1 ? 1 : 0;
    // ApplyToolType returns the preformat item to select for the mode, given the current one.
    const int item = ApplyToolType(mode, preformat != nullptr ? preformat->ItemIndex() : 0);
    if (preformat != nullptr) {
        preformat->SetItemIndex(item);
    }
    for (const char* group : kTestItemGroups) {
        SetHighlight(group, false);
    }
    if (auto* list = C<QListWidget>("FunCheckListBox")) {
        // The list is rebuilt from the mode's item names with ticks from the records, while the
        // guard keeps FunCheckListBoxClickCheck from reacting to the new rows.
        writingList_ = true;
        list->clear();
        for (const TestItemEntry& e : TickedFromRecords(TestItemNames(static_cast<uint8_t>(mode)))) {
            auto* row = new QListWidgetItem(QString::fromStdString(e.name), list);
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            row->setCheckState(e.checked ? Qt::Checked : Qt::Unchecked);
        }
        list->setCurrentRow(0);
        writingList_ = false;
    }
    SetHighlight("FlashModule_GB", true);

    if (const std::optional<std::string> caption = ToolBarCaption()) {
        // The tool bar shows its caption in its caption label when it has one.
        SetText(C<QLabel>("ToolBarPanelCaption") != nullptr ? "ToolBarPanelCaption" : "ToolBarPanel",
                QString::fromStdString(*caption));
    }
    for (const char* name : kModeOnlyControls) {
        if (auto* w = C<QWidget>(name)) {
            w->setVisible(mode == 1);
        }
    }
    SetEnabled("PFormatRadioGroup", mode == 0);
    auto* pages = C<QTabWidget>("SettingPageControl");
    // Skipped while locked, so this handler does not re-enable pages ApplyLockedState disabled;
    // when unlocked, page 4 serves mode 0, page 5 mode 1, and page 6 stays on.
    if (chain_.SettingsUnlocked()) {
        SetPageEnabled(pages, 4, mode == 0);
        SetPageEnabled(pages, 5, mode == 1);
        SetPageEnabled(pages, 6, true);
    }
    // In mode 0, preformat items 0 and 2 are offered only when AP_INIState.EnDefectBB and
    // EnEraseSearch respectively are non-zero.
    if (mode == 0 && preformat != nullptr) {
        if (QRadioButton* b = preformat->Item(0)) {
            b->setEnabled(AP_INIState.EnDefectBB != 0);
        }
        if (QRadioButton* b = preformat->Item(2)) {
            b->setEnabled(AP_INIState.EnEraseSearch != 0);
        }
    }
    SetTabVisible(pages, 3, true);
    SetTabVisible(pages, 4, true);
    SetTabVisible(pages, 0, AP_INIState.bUIKestri != 0);
    SetTabVisible(pages, 8, false);
    chain_.UpdateDrawPanel();
    chain_.BinFileChkClick();
    LogPrint("ToolType = %d\n", AP_INIState.bToolMode);
}

// Every sub-page tab is hidden and every group unhighlighted first, so only the current item's
// pages and groups end up shown; with no current item everything stays hidden.
void SettingsHandlers::SubPageControl() {
    auto* sub = C<QTabWidget>("TestItemPageControl");
    const auto* list = C<QListWidget>("FunCheckListBox");
    if (sub != nullptr) {
        for (int i = 0; i < sub->count(); ++i) {
            sub->setTabVisible(i, false);
        }
    }
    for (const char* group : kTestItemGroups) {
        SetHighlight(group, false);
    }
    if (list == nullptr || list->currentItem() == nullptr) {
        return;
    }
    const std::string entry = list->currentItem()->text().toStdString();
    // Every table row naming the current entry is applied, so one entry may show several tabs; a
    // tab is matched by its text, and null group slots are skipped.
    for (const SubPageRow& row : SubPageTable()) {
        if (entry != row.entry || sub == nullptr) {
            continue;
        }
        for (int i = 0; i < sub->count(); ++i) {
            if (sub->tabText(i) != QString::fromUtf8(row.page)) {
                continue;
            }
            sub->setTabVisible(i, true);
            for (const char* group : row.groups) {
                if (group != nullptr) {
                    SetHighlight(group, true);
                }
            }
        }
    }
}

void SettingsHandlers::PFormatRadioGroupClick() {
    const auto* group = C<RadioGroup>("PFormatRadioGroup");
    if (group == nullptr) {
        return;
    }
    // SetPreformatFlags records the choice, then UpdateStruct2UI refreshes the page from the
    // record so controls that depend on it follow.
    SetPreformatFlags(group->ItemIndex());
    chain_.UpdateStruct2UI();
}

void SettingsHandlers::SLCLoop_LabEChange() {
    // A parse error from either box is shown and no total is written; with no error and no sum,
    // the download loop box is left as it was.
    const LoopSum sum = SumLoops(Text("SLCLoop_LabE").toStdString(), Text("TLCLoop_LabE").toStdString());
    if (!sum.error.empty()) {
        ShowMessage(sum.error, true);
        return;
    }
    if (sum.sum) {
        SetText("Download_OBJ_NANDTestLoopTEdit", QString::number(*sum.sum));
    }
}

void SettingsHandlers::SLCLoop_LabEExit() {
    std::string slc = Text("SLCLoop_LabE").toStdString();
    std::string tlc = Text("TLCLoop_LabE").toStdString();
    // NormaliseLoops rewrites both texts in place; they are put back into their boxes and the
    // total is recomputed from the normalised values.
    NormaliseLoops(slc, tlc);
    SetText("SLCLoop_LabE", QString::fromStdString(slc));
    SetText("TLCLoop_LabE", QString::fromStdString(tlc));
    SLCLoop_LabEChange();
}

} // namespace settings::pages
