#pragma once
// An edit with its own caption label beside it, moved, shown and hidden together with the
// edit. The label is a sibling (same parent), placed left of the edit, as the operator
// expects of a labelled field.
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace settings::pages {

class LabeledEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit LabeledEdit(QWidget* parent = nullptr);

    QLabel* EditLabel() const { return label_; }
    void SetLabelText(const QString& text);
    // In a layout the label is one of the layout's items and keeps its own place.
    void SetLabelInLayout(bool inLayout) { labelInLayout_ = inLayout; }
    // The label shows and hides with the edit.
    void setVisible(bool visible) override;
    // Space between the label's right edge and the edit.
    static constexpr int kLabelSpacing = 3;

signals:
    void doubleClicked();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void PlaceLabel();
    QPointer<QLabel> label_;
    bool labelInLayout_ = false;
};

} // namespace settings::pages
