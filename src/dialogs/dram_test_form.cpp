/*
 * Runs the DRAM test window over the settings record AP_INIState. A folder change fills the drive
 * list, the folder list and the file list. Each re-read file list, or a change of highlighted
 * file, deletes every file box and rebuilds one per file. Boxes whose names the record's slots
 * hold are ticked again, and each tick or clear is passed through Sample_CkB_0Click to
 * DramSelection, whose labels the window then shows. The record is written only by Done, through
 * DramTestDone; Cancel empties the window but leaves the record alone.
 */
#include "dialogs/dram_test_form.h"

#include "dialogs/dialog_place.h"
#include "records/fixed_text.h"
#include "settings/notifier.h"
#include "ui_dram_test_form.h"
#include "zavuv/str_printf.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QSignalBlocker>
#include <QStorageInfo>

#include <algorithm>

// Set elsewhere, and cleared by the destructor only while it still points at this form.
TDRAMTestForm* DRAMTestForm = nullptr;

namespace {

// Record text is 8-bit: the local encoding's bytes, shown as such.
std::string Bytes(const QString& text) {
    // Each QString becomes the local 8-bit encoding's bytes, which is the form the record's text
    // fields and DramSelection compare.
    const QByteArray b = text.toLocal8Bit();
    return {b.constData(), static_cast<std::size_t>(b.size())};
}

QString Text(std::string_view bytes) {
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Text that the local encoding carries both ways (a file name whose bytes are no valid text
// in it shows replacement characters).
bool Is8BitText(const QString& text) {
    // A name passes only when converting to the local encoding and back gives the same text, so
    // storing its bytes keeps it unchanged.
    return !text.contains(QChar::ReplacementCharacter) && QString::fromLocal8Bit(text.toLocal8Bit()) == text;
}

bool FolderExists(const char* root) {
    // The length is bounded by the field size, so a full-width field with no terminator is still
    // read. An empty root counts as no folder.
    const std::string_view r(root, strnlen(root, sizeof AP_INIState_T::ucDRAMPatinRoot));
    return !r.empty() && QFileInfo(Text(r)).isDir();
}

} // namespace

TDRAMTestForm::TDRAMTestForm(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TDRAMTestForm>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The two sample boxes and the sample label only lend their geometry and font to the run-time
    // controls and are never shown.
    for (QWidget* w : {static_cast<QWidget*>(ui_->Sample_CkB_0), static_cast<QWidget*>(ui_->Sample_CkB_1),
                       static_cast<QWidget*>(ui_->Selectpat_Lab)})
        w->setVisible(false);
    connect(ui_->NormalBtn, &QAbstractButton::clicked, this, &TDRAMTestForm::NormalBtnClick);
    connect(ui_->SetMinBtn, &QAbstractButton::clicked, this, &TDRAMTestForm::NormalBtnClick);
    connect(ui_->SetCirdeBtn, &QAbstractButton::clicked, this, &TDRAMTestForm::NormalBtnClick);
    connect(ui_->DreamTestDonebtn, &QPushButton::clicked, this, &TDRAMTestForm::DreamTestDonebtnClick);
    connect(ui_->DreamTestCancelbtn, &QPushButton::clicked, this, &TDRAMTestForm::DreamTestCancelbtnClick);
    // Moving the highlight in the file list rebuilds every box, so ticks made since the last Done
    // are replaced by the record's slots.
    connect(ui_->FileListBox1, &QListWidget::currentRowChanged, this, [this](int) { FileListBox1Change(); });
    // The list is rebuilt by the move, so the move runs after the activation's signal.
    connect(ui_->DirectoryListBox1, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const QString target = item->data(Qt::UserRole).toString();
        QMetaObject::invokeMethod(
            this, [this, target] { ChangeFolder(target); }, Qt::QueuedConnection);
    });
    // Choosing a drive moves to that volume's root path, kept as the item's data.
    connect(ui_->DriveComboBox1, &QComboBox::activated, this,
            [this](int index) { ChangeFolder(ui_->DriveComboBox1->itemData(index).toString()); });
    CentreOnScreen(this);

    // One selection label per slot in use now; a later, larger limit gets no more labels.
    labelsMade_ = DramPatternSlotsInUse(AP_INIState);
    // The labels made are fixed here, and DramSelection gets exactly that many, so its Labels()
    // and g_SelectPatLab always have matching sizes.
    selection_ = DramSelection(labelsMade_);
    // Label j sits 40 pixels below label j minus 1, starting at the sample label's place: label 3
    // is at sample y plus 120.
    const QRect t = ui_->Selectpat_Lab->geometry();
    for (int j = 0; j < labelsMade_; ++j) {
        auto* label = new QLabel(ui_->Select_ScrollContent);
        label->setObjectName(QString::asprintf("TLBL%d_SelectPatFiles", j));
        label->setGeometry(t.x(), t.y() + j * 40, t.width(), t.height());
        label->setFont(ui_->Selectpat_Lab->font());
        label->setFrameShape(QFrame::StyledPanel);
        label->show();
        g_SelectPatLab[static_cast<std::size_t>(j)] = label;
    }
    // The content grows to hold every label, or fills the scroll box less 4 pixels, whichever is
    // taller: with 20 labels that is sample y plus 800.
    ui_->Select_ScrollContent->resize(ui_->Select_ScrollContent->width(),
                                      std::max(ui_->Select_ScrollBox->height() - 4, t.y() + labelsMade_ * 40));

    // A missing pattern folder forces the stored mode to Normal, which needs no file.
    if (!FolderExists(AP_INIState.ucDRAMPatinRoot))
        settings::StoreText(AP_INIState.ucDRAMTestMode, "Normal");
    // The window starts in the stored folder when it exists, else in the process's current
    // directory.
    ChangeFolder(FolderExists(AP_INIState.ucDRAMPatinRoot) ? Text(settings::FieldText(AP_INIState.ucDRAMPatinRoot))
                                                           : QDir::currentPath());
}

TDRAMTestForm::~TDRAMTestForm() {
    if (DRAMTestForm == this)
        DRAMTestForm = nullptr;
}

// Positions past 999 have no box, since UpdateUIBox makes boxes only for the first
// kDramPatternBoxes files.
QCheckBox* TDRAMTestForm::FileBox(int position) const {
    return position >= 0 && position < kDramPatternBoxes ? g_PatFileCkB[static_cast<std::size_t>(position)] : nullptr;
}

QLabel* TDRAMTestForm::SelectionLabel(int slot) const {
    return slot >= 0 && slot < labelsMade_ ? g_SelectPatLab[static_cast<std::size_t>(slot)] : nullptr;
}

// A limit lowered since construction shrinks the labels usable: with 20 labels made and 8 slots in
// use now, 8 can be filled.
int TDRAMTestForm::LabelLimit() const {
    return std::min(labelsMade_, DramPatternSlotsInUse(AP_INIState));
}

void TDRAMTestForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TDRAMTestForm::ChangeFolder(const QString& folder) {
    // The path is made absolute and cleaned before comparing, so "/a/b/../c" and "/a/c" count as
    // the same folder and re-read nothing.
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    if (clean == folder_ || !QFileInfo(clean).isDir())
        return;
    folder_ = clean;
    // The drive list, the folder list and then the files are refilled, all from folder_, which
    // must already hold the new path.
    FillDrives();
    FillDirectories();
    ReadFiles();
}

void TDRAMTestForm::FillDrives() {
    // The signal blocker keeps clearing and refilling the drive combo from emitting index-change
    // signals.
    const QSignalBlocker block(ui_->DriveComboBox1);
    ui_->DriveComboBox1->clear();
    // "/" is always present, and each ready volume root is added once, then all are sorted.
    QStringList roots{QStringLiteral("/")};
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady() && !roots.contains(v.rootPath()))
            roots << v.rootPath();
    roots.sort();
    for (const QString& r : roots)
        ui_->DriveComboBox1->addItem(r, r);
    // The volume holding the folder is selected; if its root is not listed, findData gives -1 and
    // nothing is selected.
    ui_->DriveComboBox1->setCurrentIndex(ui_->DriveComboBox1->findData(QStorageInfo(folder_).rootPath()));
}

// The folder's path, one line per level, then its sub-folders one level deeper; a line
// activated moves there.
void TDRAMTestForm::FillDirectories() {
    QListWidget* list = ui_->DirectoryListBox1;
    list->clear();
    // For "/home/a" the lines are "/", "  home" and "    a", each holding its full path; the
    // sub-folders follow at depth 3, indented six spaces.
    QStringList parts = folder_.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path = QStringLiteral("/");
    auto add = [list](const QString& caption, const QString& target, int depth) {
        auto* item = new QListWidgetItem(QString(depth * 2, QLatin1Char(' ')) + caption, list);
        item->setData(Qt::UserRole, target);
    };
    add(QStringLiteral("/"), path, 0);
    int depth = 1;
    for (const QString& p : parts) {
        path = QDir(path).filePath(p);
        add(p, path, depth++);
    }
    // The highlight goes to the folder's own line, which is the last path line, because the
    // sub-folders are added after it.
    list->setCurrentRow(list->count() - 1);
    for (const QString& sub : QDir(folder_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        add(sub, QDir(folder_).filePath(sub), depth);
}

void TDRAMTestForm::ReadFiles() {
    {
        // Blocked so clearing and refilling the list do not rebuild the boxes once per row; a
        // single rebuild follows the block.
        const QSignalBlocker block(ui_->FileListBox1);
        ui_->FileListBox1->clear();
        // Hidden files are listed too, sorted by name.
        ui_->FileListBox1->addItems(QDir(folder_).entryList(QDir::Files | QDir::Hidden, QDir::Name));
    }
    FileListBox1Change();
}

void TDRAMTestForm::FileListBox1Change() {
    // The order matters: ClearUI deletes boxes and empties labels, UpdateUIBox rebuilds and
    // re-ticks from the record, and only then are the new boxes enabled or disabled.
    ClearUI();
    UpdateUIBox();
    EnablingRule();
}

void TDRAMTestForm::UpdateUIBox() {
    const int files = std::min(ui_->FileListBox1->count(), kDramPatternBoxes);
    const QRect left = ui_->Sample_CkB_0->geometry();
    const QRect right = ui_->Sample_CkB_1->geometry();
    for (int i = 0; i < files; ++i) {
        // A reference into the array, so the box made below is stored in the array itself.
        QCheckBox*& box = g_PatFileCkB[static_cast<std::size_t>(i)];
        const QString name = ui_->FileListBox1->item(i)->text();
        if (box == nullptr) {
            // Even positions go in the left column and odd ones in the right, with row i/2 at 40
            // pixels per row: position 5 is right, 80 pixels below the right sample.
            const QCheckBox* t = i % 2 == 0 ? ui_->Sample_CkB_0 : ui_->Sample_CkB_1;
            const QRect g = i % 2 == 0 ? left : right;
            box = new QCheckBox(name, ui_->Check_ScrollContent);
            box->setObjectName(QString::asprintf("TCBX%d_PatFiles", i));
            box->setGeometry(g.x(), g.y() + (i / 2) * 40, g.width(), g.height());
            box->setFont(t->font());
            box->setToolTip(name);
            box->setStyleSheet(QStringLiteral("QCheckBox { background-color: rgb(192, 220, 192); }"));
            // toggled also fires for ticks made by the program, so every change of a box reaches
            // DramSelection.
            connect(box, &QCheckBox::toggled, this, [this, box](bool) { Sample_CkB_0Click(box); });
            box->show();
        }
        // Boxes that already exist are only ticked, never cleared, so a second pass keeps ticks
        // the record does not name.
        if (DramSlotNames(AP_INIState, Bytes(name)) && !box->isChecked())
            box->setChecked(true);
    }
    // Two boxes to a row, rounded up: 7 files need 4 rows.
    const int rows = (files + 1) / 2;
    ui_->Check_ScrollContent->resize(ui_->Check_ScrollContent->width(),
                                     std::max(ui_->Check_ScrollBox->height() - 4, left.y() + rows * 40));
}

void TDRAMTestForm::ClearUI() {
    ui_->Lab01->setText(QStringLiteral("Selected File:"));
    for (QCheckBox*& box : g_PatFileCkB) {
        if (box == nullptr)
            continue;
        // Clearing before deleting runs the click rule, which removes the name from its label
        // while the box still exists.
        if (box->isChecked())
            box->setChecked(false); // the click rule empties its label
        delete box;
        box = nullptr;
    }
    // Labels with no box behind them are emptied too, and the count is taken again from what
    // remains.
    selection_.ClearLabels(LabelLimit());
    ShowLabels();
}

void TDRAMTestForm::ClearParam() {
    ClearDramParam(AP_INIState);
}

void TDRAMTestForm::ShowLabels() {
    const auto& labels = selection_.Labels();
    for (int j = 0; j < labelsMade_; ++j)
        g_SelectPatLab[static_cast<std::size_t>(j)]->setText(Text(labels[static_cast<std::size_t>(j)]));
}

void TDRAMTestForm::Sample_CkB_0Click(QCheckBox* box) {
    const std::string name = Bytes(box->text());
    if (box->isChecked()) {
        // A failed Tick clears the box, which runs this method again unticked; Untick then finds
        // no label with the name and changes nothing.
        if (!selection_.Tick(name, LabelLimit())) {
            // The message shows the record's limit as stored, not the count of labels made.
            settings::ShowMessage(StrPrintf("Selected .pat Files over %d!!", AP_INIState.ucMaxDRAMPatinFiles));
            box->setChecked(false);
        }
    } else {
        selection_.Untick(name);
    }
    ShowLabels();
    ui_->Lab01->setText(QString::fromStdString(selection_.Heading()));
}

void TDRAMTestForm::EnablingRule() {
    // Files and labels can be used only in Minute or Circle mode.
    const bool on = !ui_->NormalBtn->isChecked();
    for (QCheckBox* box : g_PatFileCkB)
        if (box != nullptr)
            box->setEnabled(on);
    for (int j = 0; j < labelsMade_; ++j)
        g_SelectPatLab[static_cast<std::size_t>(j)]->setEnabled(on);
    ui_->Check_ScrollBox->setEnabled(on);
    ui_->Select_ScrollBox->setEnabled(on);
}

void TDRAMTestForm::NormalBtnClick() {
    EnablingRule();
}

void TDRAMTestForm::FormShow() {
    // With a missing folder only the mode is reset, and the folder shown stays. With an existing
    // one, returning to the same folder reads nothing again.
    if (!FolderExists(AP_INIState.ucDRAMPatinRoot))
        settings::StoreText(AP_INIState.ucDRAMTestMode, "Normal");
    else
        ChangeFolder(Text(settings::FieldText(AP_INIState.ucDRAMPatinRoot)));
    // The minute value is shown unsigned, so a stored "-1" appears as 4294967295.
    ui_->SetMinEdit->setText(QString::number(AP_INIState.ulDRAMMinuteVal));
    ui_->SetCirdeEdit->setText(QString::number(AP_INIState.ucDRAMCircleVal));
    UpdateUIBox();
    DramMode mode = DramMode::Normal;
    // A stored mode text that names no mode leaves the radio buttons as they were.
    if (DramModeOf(AP_INIState.ucDRAMTestMode, mode)) {
        QRadioButton* pick = mode == DramMode::Normal   ? ui_->NormalBtn
                             : mode == DramMode::Circle ? ui_->SetCirdeBtn
                                                        : ui_->SetMinBtn;
        pick->setChecked(true);
    }
    EnablingRule();
}

void TDRAMTestForm::DreamTestDonebtnClick() {
    std::vector<std::string> labels;
    for (int j = 0; j < labelsMade_; ++j) {
        const QString text = g_SelectPatLab[static_cast<std::size_t>(j)]->text();
        // Every label and the folder are checked before anything is passed on; one name the local
        // encoding cannot carry ends Done with nothing stored.
        if (!Is8BitText(text)) {
            settings::NotifyError("The pattern file name is no 8-bit text:\n" + text.toStdString());
            return;
        }
        labels.push_back(Bytes(text));
    }
    if (!Is8BitText(folder_)) {
        settings::NotifyError("The pattern folder name is no 8-bit text:\n" + folder_.toStdString());
        return;
    }
    // With no radio button checked the mode is Normal.
    const DramMode mode = ui_->SetMinBtn->isChecked()     ? DramMode::Minute
                          : ui_->SetCirdeBtn->isChecked() ? DramMode::Circle
                                                          : DramMode::Normal;
    const DramDoneResult r =
        DramTestDone(AP_INIState, Bytes(folder_), labels, mode, ui_->SetMinEdit->text().toStdString(),
                     ui_->SetCirdeEdit->text().toStdString());
    if (!r.ok) {
        // The missing-file refusal is told apart from the other errors by its exact text, and goes
        // through ShowMessage instead of NotifyError.
        if (r.error == "Please Select .pat File(s)")
            settings::ShowMessage(r.error);
        else
            settings::NotifyError(r.error);
        return;
    }
    accept();
}

void TDRAMTestForm::DreamTestCancelbtnClick() {
    // Only the window is emptied; the record keeps its slots, mode and values.
    ClearUI();
    reject();
}
