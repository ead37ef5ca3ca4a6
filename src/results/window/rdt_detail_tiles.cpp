/*
 * Runs the die-tile board of the result window and the views behind it. Presses on the eight LUN
 * panels and double-clicks on tile widgets arrive through the event filter. A LUN choice repaints
 * every tile from the model through LunTilePaints; a tile choice loads that channel and bank's
 * sorting log from the result folder into an overlay memo. Each tile's widgets are kept in
 * TileControls_, indexed by control, channel and bank, and model_->g_CurrentDie holds the LUN
 * shown. The click handlers that read the model stop early while the retrieval runs, and the
 * bad-block list is refilled from the radio choices.
 */
#include "results/window/rdt_detail_form.h"

#include "records/ap_flash.h"
#include "records/ap_rdt_param.h"
#include "records/run_state.h"
#include "results/result_names.h"
#include "results/window/rdt_detail_internal.h"
#include "settings/pages/prompts.h"
#include "ui_rdt_detail_form.h"
#include "zavuv/log.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pages = settings::pages;

// Removes every tile so a new board can be built. Only the group widget of a tile is deleted,
// since the other controls of the tile go with it.
void TRDTDetailForm::DestroyTiles() {
    for (int c = 0; c < kTileChannels; ++c)
        for (int b = 0; b < kTileBanks; ++b) {
            if (QWidget* gb = TileControls_[kTileGroup][c][b]) {
                gb->hide();
                delete gb; // its children with it
            }
            // Every control slot of the tile is nulled, not just the group. The deleted children
            // would otherwise still be found by the click lookups and by Tile().
            for (int k = 0; k < kTileControlCount; ++k)
                TileControls_[k][c][b] = nullptr;
        }
    tiles_.clear();
}

// Presses are matched by object name, so only labels named Die1_Panel to Die8_Panel pick a LUN.
// Such a press is consumed here. For example, a press on Die3_Panel calls DiePanelClick(3).
bool TRDTDetailForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        for (int i = 0; i < 8; ++i)
            if (watched->objectName() == QString("Die%1_Panel").arg(i + 1)) {
                DiePanelClick(i + 1);
                return true;
            }
    }
    // Double-clicks are not consumed. A group box is tested first because QGroupBox is not a
    // QFrame. Any other frame, labels included, goes to the panel lookup, which does nothing
    // unless the frame is a tile's panel.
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
    // The sender is compared against the group slot of each tile, and the first match opens that
    // tile's log.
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

// Same lookup as the panel and group handlers, against the info-button slot, with the button's
// name logged on a match.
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
    // The memo is placed over the board and cleared before any check. A tile clicked during the
    // retrieval, or before a result folder is known, therefore shows an empty overlay and never a
    // previous tile's log.
    QPlainTextEdit* memo = ui_->SR_Detail_Memo;
    memo->setGeometry(3, 111, 1147, 400);
    memo->clear();
    memo->show();
    memo->raise();
    if (RetrievalRunning() || model_->g_ResultFolder.empty())
        return;
    // The log name is built from the serial number, the bank, the LUN currently shown and the
    // channel. The same tile on another LUN opens a different file.
    const std::string name =
        SortingLogName(model_->g_ResultSN, static_cast<uint8_t>(bk), model_->g_CurrentDie, static_cast<uint8_t>(ch));
    const std::filesystem::path ok = model_->g_ResultFolder / "Sorting_OK" / "SortingLog_OK" / name;
    const std::filesystem::path ng = model_->g_ResultFolder / "Sorting_NG" / "SortingLog_NG" / name;
    // The OK folder is preferred. When no OK file exists the NG path is used whether or not it
    // exists, so the error box below names the NG path.
    const std::filesystem::path& path = std::filesystem::exists(ok) ? ok : ng;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        pages::MessageBox(this, QApplication::applicationName(),
                          QString("Cannot open file %1.").arg(QString::fromStdString(path.string())),
                          pages::PromptIcon::Error);
        return;
    }
    // The whole file is read as raw bytes and shown as Latin-1, so no byte is dropped as invalid
    // text.
    std::stringstream ss;
    ss << in.rdbuf();
    memo->setPlainText(Latin1(ss.str()));
}

// n is the 1-based panel number and g_CurrentDie is 0-based. For example, a click on Die3 selects
// die 2. A click on the LUN already shown only logs it, so the tiles are not repainted.
void TRDTDetailForm::DiePanelClick(int n) {
    if (RetrievalRunning())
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

// Repaints all eight panels each time: the chosen one yellow, the rest grey. It expects a QLabel
// for each of the eight names.
void TRDTDetailForm::SetLunPanelColours(int highlighted) {
    for (int i = 0; i < 8; ++i) {
        auto* p = findChild<QLabel*>(QString("Die%1_Panel").arg(i + 1));
        p->setStyleSheet(QString("background-color: %1;").arg(i == highlighted ? "#ffff00" : "#c0c0c0"));
    }
}

void TRDTDetailForm::ShowLunTiles(int lun) {
    // Marks which channel and bank slots have a tile group. LunTilePaints then gives paints only
    // for tiles that exist on the board.
    std::array<std::array<bool, 8>, 4> has{};
    for (int c = 0; c < kTileChannels; ++c)
        for (int b = 0; b < kTileBanks; ++b)
            has[static_cast<std::size_t>(c)][static_cast<std::size_t>(b)] = TileControls_[kTileGroup][c][b] != nullptr;
    // The paints come from the model, the run state and the sort thresholds for this LUN. Here
    // they are only applied: a shape, the side labels, a centre text when the tile has a result,
    // and the info button's caption.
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
    if (RetrievalRunning())
        return;
    const bool factory = ui_->BBinfo_RG_Factory->isChecked();
    // Layer 8 stands for all LUNs. Otherwise the first checked radio from BBinfo_Lun0_RB to
    // BBinfo_Lun7_RB gives the layer. When no radio is checked, the layer stays -1 and the list is
    // left empty.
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

// Switching between the factory list and the other list always goes back to the all-LUN view.
void TRDTDetailForm::BBinfo_RGClick() {
    if (RetrievalRunning())
        return;
    ui_->BBinfo_AllLun_RB->setChecked(true);
    FillBBInfo(ui_->BBinfo_RG_Factory->isChecked(), 8);
}

void TRDTDetailForm::Save_location_CBoxClick() {
    // Writes the shared run parameter at once, so the choice holds for whatever reads AP_RDT_Param
    // next.
    AP_RDT_Param.EnSaveLocation = ui_->Save_location_CBox->isChecked() ? 1 : 0;
}

// Out-of-range channel, bank or control indexes give null. The setters below therefore do nothing
// for a tile that is not on the board.
QWidget* TRDTDetailForm::Tile(int ch, int bk, int control) const {
    if (ch < 0 || ch >= kTileChannels || bk < 0 || bk >= kTileBanks || control < 0 || control >= kTileControlCount)
        return nullptr;
    return TileControls_[control][ch][bk];
}

void TRDTDetailForm::SetTileShape(uint8_t ch, uint8_t bk, ShapeColour c) {
    PaintShape(Tile(ch, bk, kTileShape), c);
}

// Ignores controls that are not labels. Msg and Centre take only the text and keep their colour.
// Other labels turn red when asked, otherwise they take the template's colour for that label.
void TRDTDetailForm::SetTileLabel(uint8_t ch, uint8_t bk, TileLabel label, const std::string& text, bool red) {
    auto* l = qobject_cast<QLabel*>(Tile(ch, bk, TileControlOf(label)));
    if (l == nullptr)
        return;
    l->setText(Latin1(text));
    if (label == TileLabel::Msg || label == TileLabel::Centre)
        return;
    SetLabelColour(l, red ? QColor(0xFF, 0x00, 0x00) : TemplateColour(template_, label));
}
