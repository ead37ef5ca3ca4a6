#pragma once
// What the result window's files share: the Latin-1 texts of the drive and the controls of
// one ECC die page.
#include "results/window/rdt_detail_form.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QTableView>

#include <array>
#include <string>

inline QString Latin1(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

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
