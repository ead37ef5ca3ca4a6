/*
 * Maps the retrieval's field, memo and list identifiers onto the dialog's widgets and carries out
 * the RetrievalView calls that fill them. Every text from the drive is taken as Latin-1. Line
 * edits and memo lines lose their trailing line endings. Lines for the RRT memo go through
 * DBGMessage instead of being appended here. Rows added to the block lists are coloured by column.
 */
#include "results/window/rdt_detail_form.h"

#include "results/window/rdt_detail_internal.h"
#include "ui_rdt_detail_form.h"

#include <QTreeWidget>

// Returns the line edit for a field. ErrorBitTh_Edit1 is kept in a member instead of the ui, and
// is null until that member is set.
QLineEdit* TRDTDetailForm::FieldEdit(ResultField f) const {
    switch (f) {
    case ResultField::ResultFilter_LE:
        return ui_->ResultFilter_LE;
    case ResultField::ErrorBitTh_Edit1:
        return errorBitThEdit_;
    case ResultField::SN_View:
        return ui_->SN_View;
    case ResultField::Total_Time_View:
        return ui_->Total_Time_View;
    case ResultField::OpenCard_TSAD:
        return ui_->OpenCard_TSAD;
    case ResultField::Current_thermal:
        return ui_->Current_thermal;
    case ResultField::RDTFW_Version_View:
        return ui_->RDTFW_Version_View;
    case ResultField::RDT_Result_View:
        return ui_->RDT_Result_View;
    case ResultField::Drive_BB_LabE:
        return ui_->Drive_BB_LabE;
    case ResultField::Drive_Program_LabE:
        return ui_->Drive_Program_LabE;
    case ResultField::Drive_Erase_LabE:
        return ui_->Drive_Erase_LabE;
    case ResultField::SsdErrorCode:
        return ui_->SsdErrorCode;
    case ResultField::RDT_BadCount_LE:
        return ui_->RDT_BadCount_LE;
    case ResultField::ECC_Fail_Thd_View:
        return ui_->ECC_Fail_Thd_View;
    case ResultField::ECC_Fail_View:
        return ui_->ECC_Fail_View;
    case ResultField::Pg_Fail_View:
        return ui_->Pg_Fail_View;
    case ResultField::Erase_Fail_View:
        return ui_->Erase_Fail_View;
    case ResultField::Empty_Page_Fail_View:
        return ui_->Empty_Page_Fail_View;
    case ResultField::Not_Empty_Fail_View:
        return ui_->Not_Empty_Fail_View;
    case ResultField::Data_Path_Fail_View:
        return ui_->Data_Path_Fail_View;
    case ResultField::Pg_DMA_Timeout_View:
        return ui_->Pg_DMA_Timeout_View;
    case ResultField::Read_NAND_Timeout_View:
        return ui_->Read_NAND_Timeout_View;
    case ResultField::Read_DMA_Timeout_View:
        return ui_->Read_DMA_Timeout_View;
    case ResultField::TtPro_Fail_View:
        return ui_->TtPro_Fail_View;
    case ResultField::Total_Fail_View:
        return ui_->Total_Fail_View;
    // A field with no line edit gives null, and SetText then ignores it.
    default:
        return nullptr;
    }
}

QPlainTextEdit* TRDTDetailForm::MemoOf(ResultMemo m) const {
    switch (m) {
    case ResultMemo::RDTSetting_Memo:
        return ui_->RDTSetting_Memo;
    case ResultMemo::TestResult_Memo:
        return ui_->TestResult_Memo;
    // Any other memo value falls through to RRT_Memo.
    default:
        return ui_->RRT_Memo;
    }
}

QTreeWidget* TRDTDetailForm::ListOf(ResultList l) const {
    switch (l) {
    case ResultList::ALLBB_View:
        return ui_->ALLBB_View;
    case ResultList::Factory_View:
        return ui_->Factory_View;
    case ResultList::RDT_View:
        return ui_->RDT_View;
    // Any other list value falls through to BB_infoView.
    default:
        return ui_->BB_infoView;
    }
}

void TRDTDetailForm::SetText(ResultField f, const std::string& text) {
    // These two fields are group-box titles, not line edits, so they are handled before the
    // lookup.
    if (f == ResultField::RDTSetting_GB) {
        ui_->RDTSetting_GB->setTitle(Latin1(text));
        return;
    }
    if (f == ResultField::Error_Type_cnt_GB) {
        ui_->Error_Type_cnt_GB->setTitle(Latin1(text));
        return;
    }
    if (QLineEdit* e = FieldEdit(f)) {
        QString shown = Latin1(text);
        // Trailing CR and LF are cut one at a time, so "12.5\r\n" shows as "12.5". Line endings
        // inside the text are kept.
        while (shown.endsWith('\n') || shown.endsWith('\r'))
            shown.chop(1);
        e->setText(shown);
    }
}

void TRDTDetailForm::ClearMemo(ResultMemo m) {
    MemoOf(m)->clear();
}

void TRDTDetailForm::AddMemoLine(ResultMemo m, const std::string& line) {
    QString shown = Latin1(line);
    while (shown.endsWith('\n') || shown.endsWith('\r'))
        shown.chop(1);
    // RRT lines go through DBGMessage instead of being appended to the memo here.
    if (m == ResultMemo::RRT_Memo)
        DBGMessage(shown);
    else
        MemoOf(m)->appendPlainText(shown);
}

void TRDTDetailForm::ClearList(ResultList l) {
    ListOf(l)->clear();
}

void TRDTDetailForm::AddListRow(ResultList l, const std::vector<std::string>& cells) {
    // Constructing the item with the tree as its parent appends it as the tree's last top-level
    // row. The tree then owns it.
    auto* item = new QTreeWidgetItem(ListOf(l));
    // BB_infoView rows get no colour. Columns 0 to 4 of the other lists, and columns 9 onwards of
    // ALLBB_View and Factory_View, keep the tree's default colour.
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int column = static_cast<int>(i);
        item->setText(column, Latin1(cells[i]));
        // The block columns of the three block lists are drawn in red, the rest in black.
        if (l != ResultList::BB_infoView && column >= 5 && column <= 8)
            item->setForeground(column, QBrush(Qt::red));
        else if (l == ResultList::RDT_View && column >= 9)
            item->setForeground(column, QBrush(Qt::black));
    }
}

// Both drive-level shapes always get the same colour.
void TRDTDetailForm::SetDriveShapes(ShapeColour c) {
    PaintShape(ui_->RDT_Bad_Shape, c);
    PaintShape(ui_->SR_Total_Shape, c);
}
