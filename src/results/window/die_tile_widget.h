#pragma once
// One die tile of the result board: the 19 controls made at run time from the hidden
// template tile, with its geometry, fonts and font colours.
#include "results/tile_board.h"

#include <QColor>
#include <QString>

#include <array>

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

inline constexpr int kTileControlCount = 19;
enum TileControl : int {
    kTileGroup = 0,
    kTilePanel,
    kTileShape,
    kTileChLabel,
    kTileBkLabel,
    kTileLdLabel,
    kTileMsgLabel,
    kTilePlaneBBLabel,
    kTileCentreLabel,
    kTileInfoButton,
    kTileP0,
    kTileP1,
    kTileP2,
    kTileP3,
    kTileTBB,
    kTileEF,
    kTilePF,
    kTileECC,
    kTileFBB,
};

// The template tile and its children, as the form's .ui holds them.
struct TileTemplate {
    QGroupBox* group = nullptr;
    QFrame* panel = nullptr;
    QFrame* shape = nullptr;
    QLabel *label100 = nullptr, *label200 = nullptr, *label300 = nullptr, *label400 = nullptr, *label500 = nullptr,
           *label600 = nullptr;
    QPushButton* button = nullptr;
    std::array<QLabel*, 4> planes{};
    QLabel *tbb = nullptr, *ef = nullptr, *pf = nullptr, *ecc = nullptr, *fbb = nullptr;
};

using TileControls = std::array<QWidget*, kTileControlCount>;

// Creates a tile's 19 controls on `board` for the real position of `place`.
TileControls CreateDieTile(const TileTemplate& t, QWidget* board, const TilePlace& place);
// The control of a result label, and the template label whose font colour it keeps.
int TileControlOf(TileLabel label);
QColor TemplateColour(const TileTemplate& t, TileLabel label);
// clSilver, clRed, clYellow, clGreen, clInfoBk.
QColor ShapeQColor(ShapeColour c);
void PaintShape(QWidget* shape, ShapeColour c);
void SetLabelColour(QWidget* label, const QColor& colour);
