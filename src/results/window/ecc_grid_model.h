#pragma once
// The string grids of the ECC tab as table models: a per-block grid (ECC or compare) or a
// histogram grid. Row 0 and column 0 are the grid's fixed header cells; the colour rules of
// the data cells come from the ECC views' rules.
#include <QAbstractTableModel>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class EccGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Kind { Ecc, Histogram, Compare };
    EccGridModel(Kind kind, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // ShowECCData / ShowECC_CompareData: the table (8192 entries) and its length n.
    void SetBlocks(const std::vector<uint8_t>& table, int n);
    // ShowECCTotalData.
    void SetHistogram(const std::array<uint16_t, 256>& histogram, int n);
    // Compare grids: the other grid and the range text; ECC grids: the threshold.
    void SetPartner(const EccGridModel* other) { partner_ = other; }
    void SetRange(std::function<std::string()> range) { range_ = std::move(range); }
    void SetThreshold(std::function<uint8_t()> threshold) { threshold_ = std::move(threshold); }
    // Every cell repaints (Reflash).
    void Repaint();
    std::string CellText(int row, int col) const;
    const std::vector<uint8_t>& Blocks() const { return blocks_; }

private:
    Kind kind_;
    int rows_;
    int n_ = 0;
    std::vector<uint8_t> blocks_;
    std::vector<uint16_t> histogram_;
    const EccGridModel* partner_ = nullptr;
    std::function<std::string()> range_;
    std::function<uint8_t()> threshold_;
};
