#pragma once
// What the result window's files share: the Latin-1 texts of the drive, the calls its workers
// make on the window's thread and the controls of one ECC die page.
#include "results/window/rdt_detail_form.h"

#include <QMetaObject>
#include <QPointer>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QTableView>

#include <array>
#include <functional>
#include <string>
#include <utility>

inline QString Latin1(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// From a worker: f runs on the window's thread, in the order of the calls, while the window
// exists.
template <typename F> void PostToForm(TRDTDetailForm* form, F f) {
    QPointer<TRDTDetailForm> guarded(form);
    QMetaObject::invokeMethod(
        form,
        [guarded, f = std::move(f)] {
            if (guarded)
                f(*guarded);
        },
        Qt::QueuedConnection);
}

// From a worker: as PostToForm, and waits until f has run (a box the operator answers) or the
// worker's port stop flag is raised (the window closed).
void AskForm(TRDTDetailForm* form, std::function<void(TRDTDetailForm&)> f);

struct TRDTDetailForm::EccPage {
    QWidget* sheet = nullptr;
    QTableView* grid = nullptr;
    QTableView* histogramGrid = nullptr;
    EccGridModel* blocks = nullptr;
    EccGridModel* histogram = nullptr;
    QLineEdit *maxEB = nullptr, *maxEBC = nullptr;
    QPlainTextEdit* memo = nullptr;
    std::array<QLineEdit*, 3> value{};
};
