#pragma once
// A framed group of exclusive radio buttons addressed by item index (-1: none chosen),
// with per-item enabled, visible and top, as the settings pages use it.
#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QStringList>
#include <vector>

namespace settings::pages {

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit RadioGroup(QWidget* parent = nullptr);

    void SetItems(const QStringList& items);
    int Count() const { return static_cast<int>(buttons_.size()); }
    QRadioButton* Item(int index) const;
    int ItemIndex() const;
    // An index outside the items chooses none.
    void SetItemIndex(int index);
    // Places item index at a top inside the group (the items are laid out from the top).
    void SetItemTop(int index, int top);

    static constexpr int kFirstTop = 20;
    static constexpr int kItemStep = 22;

signals:
    void itemClicked(int index);

private:
    QButtonGroup group_;
    std::vector<QRadioButton*> buttons_;
};

} // namespace settings::pages
