/*
 * Builds and colours the Qt widgets of one die tile by copying a template tile. CreateDieTile
 * makes the group box, panel, round shape, labels and info button at a TilePlace's position. Each
 * piece is a clone of the matching template widget's font, style and geometry, stored in a
 * TileControls array indexed by the kTile constants. TileControlOf maps a TileLabel from the board
 * data to that index. PaintShape, SetLabelColour and TemplateColour turn a paint's colours into
 * style sheets, and a counter that is not red falls back to the template's own colour.
 */
#include "results/window/die_tile_widget.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

// Copies the template's font and style sheet. With keepSize false only the position is copied, and
// the label keeps its own default size.
QLabel* CloneLabel(QLabel* from, QWidget* parent, const QString& name, const QString& text, bool visible,
                   bool keepSize = true) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(from->font());
    l->setStyleSheet(from->styleSheet());
    if (keepSize)
        l->setGeometry(from->geometry());
    else
        l->move(from->pos());
    l->setVisible(visible);
    return l;
}

} // namespace

QColor ShapeQColor(ShapeColour c) {
    switch (c) {
    case ShapeColour::Red:
        return QColor(0xFF, 0x00, 0x00);
    case ShapeColour::Yellow:
        return QColor(0xFF, 0xFF, 0x00);
    case ShapeColour::Green:
        return QColor(0x00, 0x80, 0x00);
    case ShapeColour::InfoBk:
        return QColor(0xFF, 0xFF, 0xE1);
    // Silver, and any value not listed, falls to this grey.
    default:
        return QColor(0xC0, 0xC0, 0xC0);
    }
}

void PaintShape(QWidget* shape, ShapeColour c) {
    if (shape == nullptr)
        return;
    // Half the width as the corner radius makes a square shape a circle. The selector names the
    // shape by object name, so the rule does not reach other widgets.
    const int radius = shape->width() / 2;
    shape->setStyleSheet(QString("QFrame#%1 { background-color: %2; border: 1px solid #404040; border-radius: %3px; }")
                             .arg(shape->objectName(), ShapeQColor(c).name())
                             .arg(radius));
}

void SetLabelColour(QWidget* label, const QColor& colour) {
    if (label != nullptr)
        label->setStyleSheet(QString("color: %1;").arg(colour.name()));
}

int TileControlOf(TileLabel label) {
    switch (label) {
    case TileLabel::Msg:
        return kTileMsgLabel;
    case TileLabel::Centre:
        return kTileCentreLabel;
    case TileLabel::TBB:
        return kTileTBB;
    case TileLabel::EF:
        return kTileEF;
    case TileLabel::PF:
        return kTilePF;
    case TileLabel::ECC:
        return kTileECC;
    case TileLabel::FBB:
        return kTileFBB;
    case TileLabel::P0:
        return kTileP0;
    case TileLabel::P1:
        return kTileP1;
    case TileLabel::P2:
        return kTileP2;
    case TileLabel::P3:
        return kTileP3;
    }
    // Reached only by a value outside the enum's listed labels.
    return kTileMsgLabel;
}

QColor TemplateColour(const TileTemplate& t, TileLabel label) {
    // TBB and P0 keep P0's colour, EF and P1 P1's, PF and P2 P2's, ECC, FBB and P3 P3's.
    int plane = 3;
    switch (label) {
    case TileLabel::TBB:
    case TileLabel::P0:
        plane = 0;
        break;
    case TileLabel::EF:
    case TileLabel::P1:
        plane = 1;
        break;
    case TileLabel::PF:
    case TileLabel::P2:
        plane = 2;
        break;
    default:
        break;
    }
    QLabel* l = t.planes[static_cast<std::size_t>(plane)];
    // A missing template label gives black.
    return l != nullptr ? l->palette().color(QPalette::WindowText) : QColor(Qt::black);
}

TileControls CreateDieTile(const TileTemplate& t, QWidget* board, const TilePlace& place) {
    TileControls c{};
    // Channel 2, bank 5 gives "C2B5", which makes every object name unique per real position.
    const QString pos = QString("C%1B%2").arg(place.ch).arg(place.bk);
    auto* gb = new QGroupBox(QString::fromStdString(place.caption), board);
    gb->setObjectName("SR_Die_GB_" + pos);
    gb->setFont(t.group->font());
    gb->setGeometry(place.left, place.top, t.group->width(), t.group->height());
    gb->setProperty("Tag", place.tag);
    c[kTileGroup] = gb;
    auto* panel = new QFrame(gb);
    panel->setObjectName("SR_Die_Panel_" + pos);
    panel->setGeometry(t.panel->geometry());
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setLineWidth(1);
    panel->setMidLineWidth(1);
    c[kTilePanel] = panel;
    auto* shape = new QFrame(panel);
    shape->setObjectName("SR_Die_Shape_" + pos);
    shape->setGeometry(t.shape->geometry());
    // Every tile starts silver, the colour of a die without a result.
    PaintShape(shape, ShapeColour::Silver);
    c[kTileShape] = shape;
    c[kTileChLabel] =
        CloneLabel(t.label100, gb, "SR_Die_CH_Label_" + pos, QString("CH:%1").arg(place.ch, 2, 10, QChar('0')), false);
    c[kTileBkLabel] =
        CloneLabel(t.label200, gb, "SR_Die_BK_Label_" + pos, QString("BK:%1").arg(place.bk, 2, 10, QChar('0')), false);
    c[kTileLdLabel] = CloneLabel(t.label600, gb, "SR_Die_LD_Label_" + pos, "LD_Label", false);
    c[kTileMsgLabel] = CloneLabel(t.label300, gb, "SR_Die_Msg_Label_" + pos, "Err: NA.", true);
    auto* planeBB = CloneLabel(t.label400, gb, "SR_Die_PlanBB_Label_" + pos, "NA/ NA/ NA/ NA ", false);
    // The plane bad-block label sits at a fixed 3,86, whatever the template's position.
    planeBB->move(3, 86);
    c[kTilePlaneBBLabel] = planeBB;
    auto* centre = CloneLabel(t.label500, panel, "SR_Die_RemapRatio_Label_" + pos, "", true);
    // The centre label fills the whole panel, so centred text sits in the middle of the panel.
    centre->setGeometry(0, 0, panel->width(), panel->height());
    centre->setAlignment(Qt::AlignCenter);
    c[kTileCentreLabel] = centre;
    auto* button = new QPushButton("i", gb);
    button->setObjectName("SR_Die_info_btn_" + pos);
    button->setGeometry(t.button->geometry());
    button->setFont(t.button->font());
    c[kTileInfoButton] = button;
    for (int p = 0; p < 4; ++p)
        c[static_cast<std::size_t>(kTileP0 + p)] =
            CloneLabel(t.planes[static_cast<std::size_t>(p)], gb, QString("SR_Sample_P%1_").arg(p) + pos,
                       QString("P%1:NA.").arg(p), true);
    c[kTileTBB] = CloneLabel(t.tbb, gb, "SR_Sample_TBB_" + pos, "TBB:NA.", true);
    c[kTileEF] = CloneLabel(t.ef, gb, "SR_Sample_EF_" + pos, "EF:NA.", true);
    c[kTilePF] = CloneLabel(t.pf, gb, "SR_Sample_PF_" + pos, "PF:NA.", true);
    c[kTileECC] = CloneLabel(t.ecc, gb, "SR_Sample_ECC_" + pos, "ECC:NA.", true);
    c[kTileFBB] = CloneLabel(t.fbb, gb, "SR_Sample_FBB_" + pos, "FBB:NA.", true);
    // Each entry of c is dereferenced here, so every index of TileControls needs a widget assigned
    // above.
    for (QWidget* w : c)
        w->setProperty("Tag", place.tag);
    gb->show();
    return c;
}
