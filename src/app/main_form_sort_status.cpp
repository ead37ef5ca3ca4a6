// SORT Status: the window's side of the SORT status check of the sorting drives.
#include "app/main_form.h"
#include "results/sort_results.h"

#include <QTimer>

void TMainForm::SORTStatusClick() {
    auto* timer = findChild<QTimer*>("SortStatusTimer");
    if (timer != nullptr)
        timer->stop();
    // The timer runs on only while a drive is still sorting.
    if (SortStatusCheck() && timer != nullptr)
        timer->start();
}
