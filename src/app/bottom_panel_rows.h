#pragma once
// The bottom panel's controls in two groups: the run's (auto save, expected drives, elapsed
// time, the yield and its Reset) and, from "MP INI" on, the settings files' (the MP INI and the
// parameter INI with their names, the CRC32). The groups stand side by side while the panel is
// wide enough for both with every file name whole; else the files' group goes below the run's.
// A file-name edit is never narrower than the name it shows.
#include <QObject>

class QBoxLayout;
class QHBoxLayout;
class QLineEdit;
class QString;
class QWidget;

namespace app {

// The width a line edit needs to show text whole, as the style sizes an edit around its text
// (the edit's own 2 px each side and the cursor's pixel included).
int EditWidthFor(const QLineEdit& e, const QString& text);

class BottomPanelRows : public QObject {
public:
    // Lays the panel out (its layout becomes this one's).
    explicit BottomPanelRows(QWidget* panel);
    // The group a control of the panel goes to, in the order the controls come: the files'
    // group from the control named "INIFileLabeledEdit" on.
    QHBoxLayout* RowFor(const QString& controlName);
    // The edit's least width follows its text.
    void KeepTextWhole(QLineEdit* edit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fit();
    QWidget* panel_;
    QBoxLayout* groups_;
    QHBoxLayout* run_;
    QHBoxLayout* files_;
    bool inFiles_ = false;
};

} // namespace app
