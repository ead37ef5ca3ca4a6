/*
 * Shows a NAND sweep result that the dialog holds itself, as it inherits the result fields. Fill
 * clears the labels and copies a result in; the show event then calls FormShow, which writes the
 * interface text and summary and, for each of eight lanes, shows its error label or grades its
 * safe width into its range label. The global pointer is cleared when its instance is destroyed.
 */
#include "dialogs/nand_sweep_result_form.h"

#include "dialogs/sweep_grade.h"
#include "ui_nand_sweep_result_form.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>

TNandSweepResultForm* NandSweepResultForm = nullptr;

namespace {

// 0x00BBGGRR as a style colour.
QString StyleColor(uint32_t bgr) {
    // Red is the low byte: 0x000000FF gives "#ff0000" and 0x00FF0000 gives "#0000ff", in
    // lower-case digits.
    return QStringLiteral("color: #%1%2%3; font-weight: bold;")
        .arg(bgr & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((bgr >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((bgr >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

} // namespace

TNandSweepResultForm::TNandSweepResultForm(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TNandSweepResultForm>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    resize(403, 388);
    // Centred on the screen once, when it is made.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move((area.width() - width()) / 2, (area.height() - height()) / 2);
    }
}

TNandSweepResultForm::~TNandSweepResultForm() {
    if (NandSweepResultForm == this)
        NandSweepResultForm = nullptr;
}

QLabel* TNandSweepResultForm::ErrorLabel(int lane) const {
    // Lanes 0 to 3 are the DQSI labels, 4 to 7 the DQSO ones.
    QLabel* const labels[8] = {ui_->DQSI0ErrorLabel, ui_->DQSI1ErrorLabel, ui_->DQSI2ErrorLabel, ui_->DQSI3ErrorLabel,
                               ui_->DQSO0ErrorLabel, ui_->DQSO1ErrorLabel, ui_->DQSO2ErrorLabel, ui_->DQSO3ErrorLabel};
    // The mask keeps any index in range: lane 9 gives label 1, lane -1 gives label 7.
    return labels[lane & 7];
}

QLabel* TNandSweepResultForm::RangeLabel(int lane) const {
    QLabel* const labels[8] = {ui_->DQSI0RangeLabel, ui_->DQSI1RangeLabel, ui_->DQSI2RangeLabel, ui_->DQSI3RangeLabel,
                               ui_->DQSO0RangeLabel, ui_->DQSO1RangeLabel, ui_->DQSO2RangeLabel, ui_->DQSO3RangeLabel};
    return labels[lane & 7];
}

QLabel* TNandSweepResultForm::MismatchLabel() const {
    return ui_->InterfaceMismatchLabel;
}

QLineEdit* TNandSweepResultForm::InterfaceEdit() const {
    return ui_->InterfaceLabeledEdit;
}

QPlainTextEdit* TNandSweepResultForm::Memo() const {
    return ui_->DQSIOMemo;
}

void TNandSweepResultForm::ClearResult() {
    mprun::NandSweepResult::ClearResult();
    ui_->InterfaceMismatchLabel->setVisible(false);
    for (int lane = 0; lane < 8; ++lane)
        ErrorLabel(lane)->setVisible(false);
    ui_->DQSIOMemo->clear();
}

void TNandSweepResultForm::Fill(const mprun::NandSweepResult& result) {
    ClearResult();
    // Only the inherited result part is assigned; the dialog part is untouched.
    static_cast<mprun::NandSweepResult&>(*this) = result;
    // The label is only shown here; the ClearResult above has already hidden it.
    if (m_bInterfaceMismatch)
        ui_->InterfaceMismatchLabel->setVisible(true);
}

void TNandSweepResultForm::showEvent(QShowEvent* event) {
    // Runs before the base event, so texts and labels are in place before the dialog appears.
    FormShow();
    QDialog::showEvent(event);
}

void TNandSweepResultForm::FormShow() {
    ui_->InterfaceLabeledEdit->setText(QString::fromStdString(m_InterfaceText));
    ui_->DQSIOMemo->clear();
    // The summary's lines end in CR LF; the memo keeps one line per line.
    ui_->DQSIOMemo->setPlainText(QString::fromStdString(m_DQSText).remove(QLatin1Char('\r')));
    for (int lane = 0; lane < 8; ++lane) {
        if (m_bOutOfRange[static_cast<std::size_t>(lane)] != 0) {
            ErrorLabel(lane)->setVisible(true);
            RangeLabel(lane)->setVisible(false);
            // Set whenever a lane is flagged, and not set back here on a later showing without
            // flags.
            ui_->DQSIOMemo->setFixedWidth(210);
            continue;
        }
        const int32_t width = m_nSafeWidth[static_cast<std::size_t>(lane)];
        QLabel* range = RangeLabel(lane);
        // The range label's caption and colour both come from the lane's safe width.
        range->setText(QString::fromStdString(SweepGradeCaption(lane, width)));
        range->setStyleSheet(StyleColor(SweepGradeColor(GradeSweepWidth(width))));
        range->setVisible(true);
    }
}
