// The main window's openings of the auxiliary dialogs.
#include "app/main_form.h"
#include "dialogs/pattern_form.h"

#include <QPushButton>

// With no PatternForm the click does nothing; otherwise the pattern dialog runs modally until it
// is closed.
void TMainForm::RDTPatternBnClick() {
    if (PatternForm != nullptr)
        PatternForm->exec();
}

// Qt::UniqueConnection keeps a repeated call from opening the dialog twice on one click; with no
// button of that name nothing is connected.
void TMainForm::ConnectPatternButton() {
    if (auto* button = findChild<QPushButton*>(QStringLiteral("RDTPatternBn")))
        connect(button, &QPushButton::clicked, this, &TMainForm::RDTPatternBnClick, Qt::UniqueConnection);
}
