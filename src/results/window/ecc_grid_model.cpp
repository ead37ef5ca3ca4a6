/*
 * Serves the ECC tab's grids to Qt views as three kinds of table: per-block ECC values, per-block
 * compare values, or a histogram. CellText builds each cell's string through the ECC views'
 * helpers. data() returns that string for display and turns it into a background and text colour
 * through the look rule for the grid's kind. SetBlocks and SetHistogram replace the data with a
 * full model reset. Repaint only re-announces every cell, so views re-ask for colours after the
 * threshold or the compare range has changed.
 */
#include "results/window/ecc_grid_model.h"

#include "results/ecc_views.h"

#include <QBrush>
#include <QColor>

// Until the first SetBlocks or SetHistogram, a histogram grid has 17 rows and the other kinds 100,
// over zero-filled data.
EccGridModel::EccGridModel(Kind kind, QObject* parent)
    : QAbstractTableModel(parent), kind_(kind), rows_(kind == Kind::Histogram ? 17 : 100), blocks_(kEccTableEntries, 0),
      histogram_(256, 0) {}

int EccGridModel::rowCount(const QModelIndex& parent) const {
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : rows_;
}

int EccGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kEccGridColumns;
}

std::string EccGridModel::CellText(int row, int col) const {
    // A histogram with n_ still 0 is read as full length, 256.
    if (kind_ == Kind::Histogram)
        return HistogramCell(histogram_, n_ == 0 ? 256 : n_, row, col);
    // Before any block data arrives, data cells are blank while the header row and column keep
    // their text.
    if (row > 0 && col > 0 && n_ == 0)
        return {};
    return EccGridCell(blocks_, n_, row, col);
}

QVariant EccGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int row = index.row(), col = index.column();
    const bool fixed = row == 0 || col == 0;
    if (role == Qt::DisplayRole)
        return QString::fromStdString(CellText(row, col));
    if (fixed) {
        if (role == Qt::BackgroundRole)
            return QBrush(QColor(0xF0, 0xF0, 0xF0));
        return {};
    }
    if (role != Qt::BackgroundRole && role != Qt::ForegroundRole)
        return {};
    // The text is rebuilt for each colour role, so the look always follows the current threshold
    // or range and the partner's current data.
    const std::string text = CellText(row, col);
    CellLook look = CellLook::Normal;
    if (kind_ == Kind::Ecc)
        look = EccCellLook(text, threshold_ ? threshold_() : 100);
    else if (kind_ == Kind::Histogram)
        look = HistogramCellLook(text);
    else if (partner_ != nullptr)
        look = CompareCellLook(text, partner_->CellText(row, col), range_ ? range_() : "3");
    switch (look) {
    case CellLook::WhiteOnRed:
        return role == Qt::BackgroundRole ? QBrush(Qt::red) : QBrush(Qt::white);
    case CellLook::BlackOnYellow:
        return role == Qt::BackgroundRole ? QBrush(Qt::yellow) : QBrush(Qt::black);
    case CellLook::SilverOnSilver:
        // Both roles get the same silver, so the text blends into its background.
        return QBrush(QColor(0xC0, 0xC0, 0xC0));
    default:
        return role == Qt::ForegroundRole ? QVariant(QBrush(Qt::black)) : QVariant();
    }
}

void EccGridModel::SetBlocks(const std::vector<uint8_t>& table, int n) {
    beginResetModel();
    // The table is zero-filled and then overwritten with at most kEccTableEntries values. A
    // shorter input leaves the tail at 0, and a longer one is cut off.
    blocks_.assign(kEccTableEntries, 0);
    std::copy_n(table.begin(), std::min(table.size(), blocks_.size()), blocks_.begin());
    n_ = n;
    rows_ = EccGridRowCount(n);
    endResetModel();
}

void EccGridModel::SetHistogram(const std::array<uint16_t, 256>& h, int n) {
    beginResetModel();
    histogram_.assign(h.begin(), h.end());
    n_ = n;
    rows_ = HistogramRowCount(n);
    endResetModel();
}

void EccGridModel::Repaint() {
    // Row and column counts stay the same, so a dataChanged over the whole grid is enough. The
    // guard avoids index(-1, …) when there are no rows.
    if (rows_ > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, kEccGridColumns - 1));
}
