#pragma once
// A row of controls that continues on a further line when the window is too narrow for it
// (the tool bar: every button keeps its whole caption, nothing scrolls).
#include <QLayout>
#include <QList>

namespace settings::pages {

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent, int spacing = 3);
    ~FlowLayout() override;
    FlowLayout(const FlowLayout&) = delete;
    FlowLayout& operator=(const FlowLayout&) = delete;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the shown items line by line inside rect (when place is set); the height used.
    int Arrange(const QRect& rect, bool place) const;
    QList<QLayoutItem*> items_;
};

} // namespace settings::pages
