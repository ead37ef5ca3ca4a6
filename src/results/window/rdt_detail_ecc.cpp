/*
 * Builds the ECC tab of the result window at run time, one hidden page per die, each with a block
 * grid, a histogram grid, counter edits and a memo. It also wires the two compare grids from the
 * form's .ui. BuildEccPages must run before any accessor here, because they index eccPages_ with
 * at(). Every ECC grid reads its threshold from AP_RDT_Param.ErrorBit_TH when it paints, and each
 * compare grid reads the DiffVR_LE text. Changing either value only needs a Repaint, not new data.
 * The retrieval fills pages through ShowEccDie, and the compare grids are filled from loaded RAW
 * files.
 */
#include "results/window/rdt_detail_form.h"

#include "platform/paths.h"
#include "records/ap_param.h"
#include "records/ap_rdt_param.h"
#include "results/ecc_views.h"
#include "results/window/ecc_grid_model.h"
#include "results/window/rdt_detail_internal.h"
#include "settings/pages/prompts.h"
#include "ui_rdt_detail_form.h"
#include "zavuv/log.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

#include <filesystem>

namespace pages = settings::pages;

namespace {

// Row 0 and column 0 of the model act as headers, so the view's own headers are hidden. A
// col0Width of 0 leaves column 0 at the default width.
void StyleGrid(QTableView* v, int rowHeight, int colWidth, int col0Width) {
    v->horizontalHeader()->hide();
    v->verticalHeader()->hide();
    v->verticalHeader()->setDefaultSectionSize(rowHeight);
    v->horizontalHeader()->setDefaultSectionSize(colWidth);
    if (col0Width > 0)
        v->setColumnWidth(0, col0Width);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

} // namespace

void TRDTDetailForm::BuildEccPages() {
    // The grids hold a pointer to the global rather than a copy, so a new threshold set by
    // ECC_Reflash_btn1Click shows on the next repaint.
    const uint8_t* th = &AP_RDT_Param.ErrorBit_TH;
    for (int i = 0; i < kEccDies; ++i) {
        auto p = std::make_unique<EccPage>();
        // Object names are numbered from 1. The tab caption below uses the 0-based i, so die 0's
        // tab starts as "C/ B(0)".
        const int n = i + 1;
        p->sheet = new QWidget;
        p->sheet->setObjectName(QString("ECC_TabSheet%1").arg(n));
        p->grid = new QTableView(p->sheet);
        p->grid->setObjectName(QString("ECCGrid%1").arg(n));
        p->grid->setGeometry(4, 4, 580, 650);
        p->blocks = new EccGridModel(EccGridModel::Kind::Ecc, this);
        p->blocks->SetThreshold([th] { return *th; });
        p->grid->setModel(p->blocks);
        StyleGrid(p->grid, 18, 30, 63);
        auto* gb = new QGroupBox(p->sheet);
        gb->setObjectName(QString("GroupBox%1").arg(n));
        gb->setGeometry(590, 4, 570, 650);
        // Puts a caption label 2 px below the edit's top, at x = 8, and the edit at x = 160. Each
        // edit gets the die index as its "Tag" property.
        auto edit = [&](const QString& name, const QString& caption, int y, bool readOnly) {
            auto* l = new QLabel(caption, gb);
            l->setGeometry(8, y + 2, 150, 16);
            auto* e = new QLineEdit(gb);
            e->setObjectName(name);
            e->setGeometry(160, y, 80, 20);
            e->setReadOnly(readOnly);
            e->setProperty("Tag", i);
            return e;
        };
        p->maxEB = edit(QString("MaxEB_edit%1").arg(n), "Max Error Bit ", 14, true);
        p->maxEBC = edit(QString("MaxEBC_edit%1").arg(n), "Max Error Bit Count ", 38, true);
        p->histogramGrid = new QTableView(gb);
        p->histogramGrid->setObjectName(QString("TotalECC_Grid%1").arg(n));
        p->histogramGrid->setGeometry(8, 64, 554, 420);
        p->histogram = new EccGridModel(EccGridModel::Kind::Histogram, this);
        p->histogramGrid->setModel(p->histogram);
        StyleGrid(p->histogramGrid, 24, 31, 0);
        // Each row holds the edit's name pattern, its caption and its button's name. The row index
        // k is what EccCounterClick later casts to EccCounter.
        const char* kinds[3][3] = {{"EB_greater_Edit%1", "Error Bit Greater then (>) ", "EB_greater_btn%1"},
                                   {"EB_less_Edit%1", "Error Bit Less then (<) ", "EB_less_btn%1"},
                                   {"EB_equal_Edit%1", "Error Bit Equal to (=) ", "EB_equal_btn%1"}};
        const char* buttons[3] = {"Set(>)", "Set(<)", "Set(=)"};
        for (int k = 0; k < 3; ++k) {
            // The three counter rows sit at y = 490, 514 and 538, with their buttons 2 px higher.
            p->value[static_cast<std::size_t>(k)] = edit(QString(kinds[k][0]).arg(n), kinds[k][1], 490 + 24 * k, false);
            auto* b = new QPushButton(buttons[k], gb);
            b->setObjectName(QString(kinds[k][2]).arg(n));
            b->setGeometry(250, 488 + 24 * k, 70, 22);
            b->setProperty("Tag", i);
            connect(b, &QPushButton::clicked, this, [this, i, k] { EccCounterClick(i, k); });
        }
        p->memo = new QPlainTextEdit(gb);
        p->memo->setObjectName(QString("ECC_Memo%1").arg(n));
        p->memo->setGeometry(330, 488, 232, 150);
        p->memo->setReadOnly(true);
        // Only die 0's page carries the threshold edit and the Reflash button. Reflash repaints
        // every die's block grid.
        if (i == 0) {
            auto* e = edit("ErrorBitTh_Edit1", "ErrorBit Th ", 570, false);
            errorBitThEdit_ = e;
            auto* b = new QPushButton("Reflash", gb);
            b->setObjectName("ECC_Reflash_btn1");
            b->setGeometry(250, 568, 70, 22);
            connect(b, &QPushButton::clicked, this, &TRDTDetailForm::ECC_Reflash_btn1Click);
        }
        // Tab i holds die i. It stays hidden until ShowEccDie makes it visible.
        ui_->PageControl1->insertTab(i, p->sheet, QString("C/ B(%1)").arg(i));
        ui_->PageControl1->setTabVisible(i, false);
        eccPages_.push_back(std::move(p));
    }
    for (int g = 0; g < 2; ++g) {
        compare_[g] = new EccGridModel(EccGridModel::Kind::Compare, this);
        // The range is read from DiffVR_LE at paint time, so the form's textChanged connection
        // only has to repaint.
        compare_[g]->SetRange([this] { return ui_->DiffVR_LE->text().toStdString(); });
        compareTables_[static_cast<std::size_t>(g)].assign(kEccTableEntries, 0);
    }
    // Each compare grid colours a cell by checking it against the same cell of the other grid.
    compare_[0]->SetPartner(compare_[1]);
    compare_[1]->SetPartner(compare_[0]);
    ui_->Compare_table1_SG->setModel(compare_[0]);
    ui_->Compare_table2_SG->setModel(compare_[1]);
    StyleGrid(ui_->Compare_table1_SG, 18, 30, 63);
    StyleGrid(ui_->Compare_table2_SG, 18, 30, 63);
}

// at() throws on a die index outside the built pages.
QTableView* TRDTDetailForm::EccGrid(int index) const {
    return eccPages_.at(static_cast<std::size_t>(index))->grid;
}

QTableView* TRDTDetailForm::HistogramGrid(int index) const {
    return eccPages_.at(static_cast<std::size_t>(index))->histogramGrid;
}

QPlainTextEdit* TRDTDetailForm::EccMemo(int index) const {
    return eccPages_.at(static_cast<std::size_t>(index))->memo;
}

QLineEdit* TRDTDetailForm::EccEdit(int index, int kind) const {
    return eccPages_.at(static_cast<std::size_t>(index))->value.at(static_cast<std::size_t>(kind));
}

// The tab position is looked up by sheet, so it stays right whatever other tabs sit before it.
int TRDTDetailForm::EccTabIndex(int index) const {
    return ui_->PageControl1->indexOf(eccPages_.at(static_cast<std::size_t>(index))->sheet);
}

void TRDTDetailForm::ECC_Reflash_btn1Click() {
    std::string error;
    // A value EditByte rejects shows its error and leaves the threshold unchanged.
    const auto th = EditByte(errorBitThEdit_->text().toStdString(), &error);
    if (!th) {
        Message(error);
        return;
    }
    AP_RDT_Param.ErrorBit_TH = *th;
    for (auto& p : eccPages_)
        p->blocks->Repaint();
}

void TRDTDetailForm::EccCounterClick(int index, int kind) {
    // Out-of-range die or counter indexes are ignored, and nothing is counted while the retrieval
    // is running.
    if (index < 0 || index >= kEccDies || kind < 0 || kind > 2 || RetrievalRunning())
        return;
    std::string error;
    const auto e = EditByte(EccEdit(index, kind)->text().toStdString(), &error);
    if (!e) {
        Message(error);
        return;
    }
    // The line is built from this die's histogram and the total block count. It is trimmed before
    // being added to the memo.
    const std::string line =
        EccCounterLine(static_cast<EccCounter>(kind), *e, model_->ECCErrBitHistogram[static_cast<std::size_t>(index)],
                       model_->wRDTTotalBlock);
    EccMemo(index)->appendPlainText(QString::fromStdString(line).trimmed());
}

void TRDTDetailForm::ReflashTable_btnClick() {
    compare_[0]->Repaint();
    compare_[1]->Repaint();
}

void TRDTDetailForm::LoadTableClick(int grid) {
    const auto file = pages::OpenFileDialog(this, "Open", QString::fromStdString(platform::ProgramDir().string()),
                                            "RAW file(*.raw)|*.raw");
    if (!file)
        return;
    // The chosen global path buffer takes the file path. It is kHostPathSize long, and a longer
    // path ends as PathTooLong.
    char* buffer = grid == 0 ? AP_Param.sCompareTable1 : AP_Param.sCompareTable2;
    std::array<uint8_t, kEccTableEntries> table{};
    const std::filesystem::path path = file->toStdString();
    const CompareLoad r = LoadCompareTable(path, model_->wRDTTotalBlock, table, std::span(buffer, kHostPathSize));
    // Only a path that is too long stops here. Other results still show the file name and log the
    // buffer, but only a Loaded result replaces the grid's data.
    if (r == CompareLoad::PathTooLong) {
        Message("The file path is too long: " + path.string());
        return;
    }
    (grid == 0 ? ui_->filename1_LE : ui_->filename2_LE)->setText(QString::fromStdString(path.filename().string()));
    LogPrint(grid == 0 ? "sCompareTable1 = %s \n " : "sCompareTable2 = %s \n ", buffer);
    if (r == CompareLoad::Loaded)
        ShowECC_CompareData(grid, std::vector<uint8_t>(table.begin(), table.end()),
                            static_cast<int>(model_->wRDTTotalBlock));
}

void TRDTDetailForm::ShowECCData(int index, const std::vector<uint8_t>& values, int n) {
    // Die indexes outside 0..kEccDies-1 are ignored.
    if (index >= 0 && index < kEccDies)
        eccPages_[static_cast<std::size_t>(index)]->blocks->SetBlocks(values, n);
}

void TRDTDetailForm::ShowECCTotalData(int index, const std::array<uint16_t, 256>& histogram, int n) {
    if (index >= 0 && index < kEccDies)
        eccPages_[static_cast<std::size_t>(index)]->histogram->SetHistogram(histogram, n);
}

void TRDTDetailForm::ShowECC_CompareData(int grid, const std::vector<uint8_t>& values, int n) {
    if (grid < 0 || grid > 1)
        return;
    // The compareTables_ copy is kept beside the model. Both grids are then repainted, because the
    // other grid's colours depend on this grid's values.
    compareTables_[static_cast<std::size_t>(grid)] = values;
    compare_[grid]->SetBlocks(values, n);
    ReflashTable_btnClick();
}

void TRDTDetailForm::ShowEccDie(int index, const std::string& caption, const std::vector<uint8_t>& values, int n,
                                const std::array<uint16_t, 256>& histogram, const std::string& maxEB,
                                const std::string& maxEBC) {
    if (index < 0 || index >= kEccDies)
        return;
    EccPage& p = *eccPages_[static_cast<std::size_t>(index)];
    // The retrieval's caption replaces the "C/ B(i)" text and the tab becomes visible.
    const int tab = EccTabIndex(index);
    ui_->PageControl1->setTabVisible(tab, true);
    ui_->PageControl1->setTabText(tab, Latin1(caption));
    ShowECCData(index, values, n);
    p.maxEB->setText(Latin1(maxEB));
    p.maxEBC->setText(Latin1(maxEBC));
    // The histogram is always shown with length 256, whatever n is.
    ShowECCTotalData(index, histogram, 256);
}

void TRDTDetailForm::ClearCompareGrids(int n) {
    // Clearing loads all-zero tables with the current block count n, so both grids keep their row
    // count.
    const std::vector<uint8_t> zero(kEccTableEntries, 0);
    ShowECC_CompareData(0, zero, n);
    ShowECC_CompareData(1, zero, n);
}
