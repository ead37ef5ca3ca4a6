// TMainForm: the panel arrangement: the mode buttons, Reset Layout, Save and Reset Seq., the
// panels' dragging, the scroll box's and the window's resize handlers.
#include "app/layout_modes.h"
#include "app/main_form.h"
#include "app/main_globals.h"
#include "app/panel_drag.h"
#include "app/panel_model.h"
#include "app/port_discovery.h"
#include "app/port_panel_widget.h"
#include "app/power_on_order.h"
#include "records/records.h"
#include "settings/pages/labeled_edit.h"
#include "settings/pages/prompts.h"
#include "zavuv/log.h"
#include "zavuv/usb_topology_record.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <algorithm>
#include <memory>
#include <vector>

namespace pages = settings::pages;

namespace {

// Clamps the global port count into 0..app::kPortCount, so the loops below never index
// Order_LabEdit, PortPanel or gPortDevInfo past their ends: a negative count gives 0 ports and a
// count above kPortCount gives kPortCount.
int PortsInUse() {
    return std::clamp(g_TotalPortCount, 0, app::kPortCount);
}

// A port counts as connected when its chip-connect flag is nonzero; callers pass only indexes
// below PortsInUse().
bool Connected(int p) {
    return gPortDevInfo[p].nPortChipConnect != 0;
}

// One kind of event of a watched object runs a handler (the event goes on as usual).
class EventWatch : public QObject {
public:
    // The parent owns the filter, so it is deleted with the parent and needs no other cleanup.
    EventWatch(QObject* parent, QEvent::Type type, std::function<void()> handler)
        : QObject(parent), type_(type), handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == type_)
            handler_();
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type type_;
    std::function<void()> handler_;
};

} // namespace

void TMainForm::ConnectLayoutControls() {
    // Each control is found by object name; a name missing from the loaded form is skipped without
    // error, so the command simply has no button.
    const auto toggle = [this](const char* name, void (TMainForm::*handler)()) {
        if (auto* b = findChild<QAbstractButton*>(QString::fromUtf8(name))) {
            b->setCheckable(true);
            connect(b, &QAbstractButton::clicked, this, handler);
        }
    };
    toggle("PortMappingButton", &TMainForm::PortMappingButtonClick);
    toggle("PowerMappingButton", &TMainForm::PowerMappingButtonClick);
    toggle("PinSpeedButton", &TMainForm::PinSpeedButtonClick);
    toggle("AlignmentSpeedButton", &TMainForm::AlignmentSpeedButtonClick);
    // This must come after setCheckable: setChecked does nothing on a button that is not
    // checkable, so the flags read at start would not show.
    ShowModeButtons();
    const auto button = [this](const char* name, void (TMainForm::*handler)()) {
        if (auto* b = findChild<QAbstractButton*>(QString::fromUtf8(name)))
            connect(b, &QAbstractButton::clicked, this, handler);
    };
    // The reset button comes with the tool bar's form; without it the command has no button.
    if (auto* reset = findChild<QAbstractButton*>("ResetLayoutSpeedButton")) {
        reset->setToolTip("Reset device panel's location");
        connect(reset, &QAbstractButton::clicked, this, &TMainForm::ResetLayoutClick);
    }
    button("SaveSeq_Btn", &TMainForm::SaveSeq_BtnClick);
    button("ResetSeq_Btn", &TMainForm::ResetSeq_BtnClick);
    // The caption is replaced only while it still equals the object name, the form's default; any
    // caption set elsewhere is kept.
    if (auto* b = findChild<QAbstractButton*>("SaveSeq_Btn"); b != nullptr && b->text() == "SaveSeq_Btn")
        b->setText("Save Seq.");
    if (auto* b = findChild<QAbstractButton*>("ResetSeq_Btn"); b != nullptr && b->text() == "ResetSeq_Btn")
        b->setText("Reset Seq.");
    // A tooltip is filled in only where the form left it empty.
    for (const auto& [name, hint] : {std::pair{"PortMappingButton", "Enable/Disable Port mapping settings"},
                                     std::pair{"PowerMappingButton", "Enable/Disable to Seq by power on"},
                                     std::pair{"PinSpeedButton", "Enable/Disable to move device panel"},
                                     std::pair{"AlignmentSpeedButton", "Enable/Disable Auto Alignment"}})
        if (auto* b = findChild<QAbstractButton*>(QString::fromUtf8(name)); b != nullptr && b->toolTip().isEmpty())
            b->setToolTip(QString::fromUtf8(hint));
    // The scroll box may be absent; the resize handler then never runs.
    if (styleScrollBox_ != nullptr)
        WatchEvent(styleScrollBox_, QEvent::Resize, [this] { StyleScrollBoxCanResize(); });
    WatchEvent(this, QEvent::Resize, [this] { FormResize(); });
    ConnectPanelDrag();
    // The serial-number preview shows whole, from its first character.
    if (auto* preview = findChild<QLineEdit*>("CurrentSetting_SN"))
        connect(preview, &QLineEdit::textChanged, preview, [preview](const QString& text) {
            // Sixteen pixels beyond the text's width leave room for the frame, and moving the
            // cursor to 0 keeps the first characters in view.
            preview->setMinimumWidth(preview->fontMetrics().horizontalAdvance(text) + 16);
            preview->setCursorPosition(0);
        });
}

void TMainForm::FirstSplit() {
    // Places the splitter once. It waits until the splitter has a positive height and the window
    // is visible, so earlier calls return without setting splitPlaced_ and a later call still does
    // the placing.
    if (splitPlaced_ || split_ == nullptr || split_->height() <= 0 || !isVisible())
        return;
    splitPlaced_ = true;
    // Three fifths for the ports: a dozen panel rows at 1366 x 768, the pages' groups below.
    const int total = split_->height() - split_->handleWidth();
    // For example, a 600-pixel splitter with a 5-pixel handle gives total 595, ports 595 * 3 / 5 =
    // 357, and 238 for the pages.
    const int ports = total * 3 / 5;
    split_->setSizes({ports, total - ports});
}

void TMainForm::WatchEvent(QObject* target, QEvent::Type type, std::function<void()> handler) {
    // The filter is parented to the form, so it lives as long as the form; a null target is
    // ignored.
    if (target != nullptr)
        target->installEventFilter(new EventWatch(this, type, std::move(handler)));
}

// The buttons show the flags (after a load, a refused click, or a mode change).
void TMainForm::ShowModeButtons() {
    // The buttons are derived from AP_INIState alone, so after any call they match the flags
    // whatever the operator clicked.
    const ModeButtons b = ButtonsFromFlags(AP_INIState);
    for (const auto& [name, down] :
         {std::pair{"PortMappingButton", b.portMapping}, std::pair{"PowerMappingButton", b.powerMapping},
          std::pair{"PinSpeedButton", b.pin}, std::pair{"AlignmentSpeedButton", b.alignment}})
        if (auto* w = findChild<QAbstractButton*>(QString::fromUtf8(name))) {
            // The button's signals are blocked while it is set, so showing the flags is not taken
            // as an operator's change.
            const QSignalBlocker block(w);
            w->setChecked(down);
        }
}

namespace {

void ApplySeqEdits(SeqEditState state) {
    // Unchanged returns before the loop. Only connected ports that have an edit are touched;
    // Enabled and Disabled change only the enabled state and leave visibility as it was.
    if (state == SeqEditState::Unchanged)
        return;
    for (int p = 0; p < PortsInUse(); ++p) {
        auto* edit = Order_LabEdit[static_cast<std::size_t>(p)];
        if (edit == nullptr || !Connected(p))
            continue;
        switch (state) {
        case SeqEditState::ShowEnabled:
            edit->setVisible(true);
            edit->setEnabled(true);
            break;
        case SeqEditState::ShowDisabled:
            edit->setVisible(true);
            edit->setEnabled(false);
            break;
        case SeqEditState::HideEnabled:
            edit->setVisible(false);
            edit->setEnabled(true);
            break;
        case SeqEditState::Enabled:
            edit->setEnabled(true);
            break;
        case SeqEditState::Disabled:
            edit->setEnabled(false);
            break;
        case SeqEditState::Unchanged:
            break;
        }
    }
}

} // namespace

void TMainForm::ApplyModeChange(const ModeChange& c) {
    // The buttons are redrawn first, so a refused click springs the button back to the flags
    // before the early return.
    ShowModeButtons();
    if (c.refused)
        return;
    ApplySeqEdits(c.seqEdits);
    // An unset optional leaves the Save and Reset Seq. buttons as they are; a set one shows or
    // hides both together.
    if (c.seqButtonsShown)
        for (const char* name : {"ResetSeq_Btn", "SaveSeq_Btn"})
            if (auto* w = findChild<QWidget*>(QString::fromUtf8(name)))
                w->setVisible(*c.seqButtonsShown);
}

void TMainForm::PortMappingButtonClick() {
    auto* b = findChild<QAbstractButton*>("PortMappingButton");
    const ModeChange c = PortMappingClick(b != nullptr && b->isChecked(), bRunInProgress != 0, AP_INIState);
    ApplyModeChange(c);
    if (c.refused)
        return;
    // The refresh runs only for an accepted change.
    RefreshButtonClick();
    LogPrint("#### PortMappingButtonClick : EnAutoAlignmentByPortMapping %d, EnShowBarcodeInDeviceNumSequency %d \n",
             AP_INIState.EnAutoAlignmentByPortMapping, AP_INIState.EnShowBarcodeInDeviceNumSequency);
}

void TMainForm::PowerMappingButtonClick() {
    auto* b = findChild<QAbstractButton*>("PowerMappingButton");
    ApplyModeChange(PowerMappingClick(b != nullptr && b->isChecked(), AP_INIState));
}

void TMainForm::PinSpeedButtonClick() {
    auto* b = findChild<QAbstractButton*>("PinSpeedButton");
    ApplyModeChange(PinClick(b != nullptr && b->isChecked(), AP_INIState));
}

void TMainForm::AlignmentSpeedButtonClick() {
    auto* b = findChild<QAbstractButton*>("AlignmentSpeedButton");
    ApplyModeChange(AlignmentClick(b != nullptr && b->isChecked(), bRunInProgress != 0, AP_INIState));
}

namespace {

std::vector<SeqEntry> SeqEntries() {
    // One entry per port in use, with its connection state; a port without an edit keeps the
    // entry's default text.
    std::vector<SeqEntry> entries(static_cast<std::size_t>(PortsInUse()));
    for (int p = 0; p < PortsInUse(); ++p) {
        entries[static_cast<std::size_t>(p)].connected = Connected(p);
        if (auto* e = Order_LabEdit[static_cast<std::size_t>(p)])
            entries[static_cast<std::size_t>(p)].text = e->text().toStdString();
    }
    return entries;
}

bool CheckSeqTexts() {
    const std::vector<SeqEntry> entries = SeqEntries();
    // The span lets the check write the slot map into AP_INIState.DevicePortNum; only a result of
    // 1 counts as valid.
    return CheckDevicePortNum(entries, true, std::span<uint8_t, kSeqSlotCount>(AP_INIState.DevicePortNum)) == 1;
}

} // namespace

void TMainForm::ResetLayoutClick() {
    // Gathers each panel's current rectangle and connection state; ResetLayout decides the new
    // geometry, and this method only applies its result.
    auto* pin = findChild<QAbstractButton*>("PinSpeedButton");
    std::vector<app::Rect> rects(static_cast<std::size_t>(PortsInUse()));
    auto connected = std::make_unique<bool[]>(rects.size() + 1);
    for (std::size_t p = 0; p < rects.size(); ++p) {
        if (PortPanel[p] != nullptr)
            rects[p] = app::RectOf(PortPanel[p]);
        connected[p] = Connected(static_cast<int>(p));
    }
    ResetLayoutInput in;
    in.pinDown = pin != nullptr && pin->isChecked();
    in.runInProgress = bRunInProgress != 0;
    in.scrollBoxWidth = styleScrollBox_ != nullptr ? styleScrollBox_->width() : 0;
    in.windowWidth = frameGeometry().width();
    if (auto* bg = findChild<QWidget*>("BackGroundPanel"))
        in.backgroundWidth = bg->width();
    in.panels = rects;
    in.connected = std::span<const bool>(connected.get(), rects.size());
    // The Seq. texts are checked (and the slot map written) only where the mode uses them.
    const bool byMapping = AP_INIState.EnAutoAlignmentByPortMapping != 0 && AP_INIState.EnPinMapping == 0;
    // The Seq. check needs the pin off, no run and a scroll box at least one panel width wide: a
    // width of 300 with panels 200 wide gives 1 and checks, a width of 150 gives 0 and seqValid
    // keeps its default.
    if (!in.pinDown && !in.runInProgress && byMapping && in.scrollBoxWidth / in.stylePanelWidth != 0 &&
        PortsInUse() > 0)
        in.seqValid = CheckSeqTexts();
    const ResetLayoutResult r = ResetLayout(in, AP_INIState);
    // The layout step is stored only when ResetLayout gave one and did not stop.
    if (r.layoutStep >= 0 && !r.stopped)
        g_PanelLayoutStep = r.layoutStep;
    // A message means nothing is moved: it is shown and the method returns.
    if (!r.message.empty()) {
        pages::MessageBox(this, QString(), QString::fromStdString(r.message), pages::PromptIcon::None);
        return;
    }
    if (r.stopped)
        return;
    // Only connected panels are moved; others keep their geometry.
    for (std::size_t p = 0; p < r.panels.size(); ++p)
        if (PortPanel[p] != nullptr && connected[p])
            PortPanel[p]->setGeometry(r.panels[p].left, r.panels[p].top, r.panels[p].width, r.panels[p].height);
    // The container takes the layout's full range, so the scroll area can reach every placed
    // panel.
    if (portContainer_ != nullptr)
        portContainer_->resize(r.rangeWidth, r.rangeHeight);
}

void TMainForm::SaveSeq_BtnClick() {
    LogPrint("SaveSeq \n");
    // Nothing happens before initialization is done.
    if (g_InitDome == 0)
        return;
    // The check also writes the slot map; a failed check only warns, and the panels are still
    // redrawn.
    if (AP_INIState.EnAutoAlignmentByPortMapping != 0 && AP_INIState.EnPinMapping == 0 && !CheckSeqTexts())
        pages::MessageBox(this, QString(), "Please Check [Seq.] num ! [Don't repeat, Range 1~16, Don't space]",
                          pages::PromptIcon::None);
    UpdateDrawPanel();
}

void TMainForm::ResetSeq_BtnClick() {
    if (g_InitDome == 0)
        return;
    // In port-mapping mode the slot map is zeroed and the Seq. edits of connected, checked ports
    // are cleared; other edits keep their text.
    if (AP_INIState.EnAutoAlignmentByPortMapping != 0 && AP_INIState.EnPinMapping == 0) {
        std::fill(std::begin(AP_INIState.DevicePortNum), std::end(AP_INIState.DevicePortNum), uint8_t{0});
        for (int p = 0; p < PortsInUse(); ++p) {
            const auto i = static_cast<std::size_t>(p);
            if (Connected(p) && PortCheckBox[i] != nullptr && PortCheckBox[i]->isChecked() &&
                Order_LabEdit[i] != nullptr)
                Order_LabEdit[i]->clear();
        }
    }
    // Every slot is logged and the panels redrawn, whatever the mode.
    for (int k = 0; k < kSeqSlotCount; ++k)
        LogPrint("[jeb] ResetSeq_Btn - AP_INIState.DevicePortNum[%d] = Port %d \n", k, AP_INIState.DevicePortNum[k]);
    UpdateDrawPanel();
}

void TMainForm::StyleScrollBoxCanResize() {
    // Puts the background panel back at the scroll box's origin whenever the box resizes and it
    // has moved.
    if (auto* bg = findChild<QWidget*>("BackGroundPanel"); bg != nullptr && bg->pos() != QPoint(0, 0))
        bg->move(0, 0);
}

void TMainForm::FormResize() {
    const QRect outer = frameGeometry();
    // Label positions and page sizes come from the outer frame size, title bar and borders
    // included.
    const FrameResize f = FrameForWindow(outer.width(), outer.height());
    if (auto* l = findChild<QWidget*>("BackGroundLabel2"))
        l->move(f.label2Left, f.label2Top);
    if (auto* l = findChild<QWidget*>("BackGroundLabel3"))
        l->move(f.label3Left, f.label3Top);
    auto* bar = findChild<QWidget*>("ToolBarPanel");
    auto* bottom = findChild<QWidget*>("BottomPanel");
    // A widget with a layout is placed by it; only then is the tool bar kept 32 pixels above the
    // bottom panel and as wide as it.
    if (bar != nullptr && bottom != nullptr && bar->layout() == nullptr) {
        bar->move(bar->x(), bottom->y() - 32);
        bar->resize(bottom->width(), bar->height());
    }
    auto* pagesCtl = findChild<QTabWidget*>("SettingPageControl");
    if (pagesCtl != nullptr && pagesCtl->parentWidget() != nullptr && pagesCtl->parentWidget()->layout() == nullptr)
        pagesCtl->resize(f.settingPagesWidth, f.settingPagesHeight);
    // The production panel stays flush with the pages' right edge.
    if (auto* prod = findChild<QWidget*>("ProdModalPanel"); prod != nullptr && pagesCtl != nullptr &&
                                                            prod->parentWidget() != nullptr &&
                                                            prod->parentWidget()->layout() == nullptr)
        prod->move(pagesCtl->width() - prod->width(), prod->y());
}

void TMainForm::ConnectPanelDrag() {
    // Every redraw places the panels while an alignment mode is on: a panel moves only while
    // neither is on, so it stays where the operator drops it.
    auto* drag = new PanelDrag(
        [this] {
            auto* pin = findChild<QAbstractButton*>("PinSpeedButton");
            return (pin == nullptr || !pin->isChecked()) && AP_INIState.EnAutoAlignment == 0 &&
                   AP_INIState.EnAutoAlignmentByPortMapping == 0;
        },
        this);
    // Each port panel is watched by the same drag object, which the form owns.
    for (PortPanelWidget* panel : PortPanel)
        drag->Watch(panel);
}
