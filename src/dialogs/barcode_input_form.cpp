/*
 * Runs the prompt for one scanned identifier of one drive. Each show clears and focuses the edit
 * and takes caption, label and maximum length from BarcodePromptFor. Enter in the edit and the OK
 * button both reach OKButtonClick, which hands the text to StoreBarcode together with the fields
 * FieldsOf finds for the port. A refusal keeps the form open with an empty edit. A stored SN with
 * the lookup on goes on to MesWwnLookup, which runs the MES client on a worker thread, reads its
 * reply from log.txt and, on an accepted reply, stores the WWN and closes the form.
 */
#include "dialogs/barcode_input_form.h"

#include "dialogs/barcode_store.h"
#include "dialogs/dialog_place.h"
#include "dialogs/main_form_services.h"
#include "dialogs/mes_client.h"
#include "dialogs/mes_lookup.h"
#include "platform/clock.h"
#include "records/ap_inistate.h"
#include "settings/pages/prompts.h"
#include "ui_barcode_input_form.h"
#include "zavuv/log.h"
#include "zavuv/usb_topology_record.h"

#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

TBarcodeInputBoxForm* BarcodeInputBoxForm = nullptr;

namespace pages = settings::pages;

namespace {

// The port's device-record field of a kind.
std::span<char> RecordField(int kind, int port) {
    // Port is 1-based; outside 1 to kPortDevInfoCount the empty span returned here makes
    // StoreField write nothing.
    if (port < 1 || port > kPortDevInfoCount)
        return {};
    PortDevInfo& rec = gPortDevInfo[port - 1];
    // Kinds follow the prompt's numbering: 1 SN, 2 WWN, 3 PPID, 4 PSID; any other kind has no
    // record field.
    switch (kind) {
    case 1:
        return rec.sSerialNumber;
    case 2:
        return rec.sWWN;
    case 3:
        return rec.sPPID;
    case 4:
        return rec.sPSID;
    default:
        return {};
    }
}

BarcodeFields FieldsOf(int kind, int port) {
    BarcodeFields f;
    // Port slots take the 0-based index (port 3 asks for index 2); the common slot is asked for
    // with -1, and a port outside the record range gets no port slot.
    f.record = RecordField(kind, port);
    if (port >= 1 && port <= kPortDevInfoCount)
        f.portSlot = Services().BarcodeSlot(kind, port - 1);
    f.commonSlot = Services().BarcodeSlot(kind, -1);
    return f;
}

} // namespace

TBarcodeInputBoxForm::TBarcodeInputBoxForm(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TBarcodeInputBoxForm>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setFixedSize(344, 171);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    setFont(f);
    QFont label(QStringLiteral("Arial"));
    label.setPixelSize(15);
    ui_->BarcodeInputBoxLabeledEdit1Label->setFont(label);
    // The filter lets eventFilter see Enter in the edit before the dialog's own key handling does.
    ui_->BarcodeInputBoxLabeledEdit1->installEventFilter(this);
    connect(ui_->OKButton, &QPushButton::clicked, this, &TBarcodeInputBoxForm::OKButtonClick);
    connect(ui_->CancelButton, &QPushButton::clicked, this, &TBarcodeInputBoxForm::CancelButtonClick);
    CentreOnScreen(this);
}

TBarcodeInputBoxForm::~TBarcodeInputBoxForm() {
    // The global is cleared only while it still points here, so a newer form assigned to it is
    // left alone.
    if (BarcodeInputBoxForm == this)
        BarcodeInputBoxForm = nullptr;
}

QLineEdit* TBarcodeInputBoxForm::Edit() const {
    return ui_->BarcodeInputBoxLabeledEdit1;
}

QLabel* TBarcodeInputBoxForm::EditLabel() const {
    return ui_->BarcodeInputBoxLabeledEdit1Label;
}

QLabel* TBarcodeInputBoxForm::DeviceNumberPanel() const {
    return ui_->DeviceNumberPanel;
}

void TBarcodeInputBoxForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

bool TBarcodeInputBoxForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->BarcodeInputBoxLabeledEdit1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Taken here, so the dialog's own Enter handling never runs OK a second time.
            BarcodeInputBoxLabeledEdit1KeyPress(13);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TBarcodeInputBoxForm::FormShow() {
    ui_->BarcodeInputBoxLabeledEdit1->clear();
    ui_->BarcodeInputBoxLabeledEdit1->setFocus();
    const AP_INIState_T& s = AP_INIState;
    // With the sequence panel on, it shows the 1-based slot among the 16 DevicePortNum entries
    // that holds the selected port; when several match, the last one's number stays.
    if (s.EnShowBarcodeInDeviceNumSequency != 0) {
        ui_->DeviceNumberPanel->setVisible(true);
        for (int slot = 1; slot <= 16; ++slot)
            if (s.DevicePortNum[slot - 1] == m_SelectedPort)
                ui_->DeviceNumberPanel->setText(QString::number(slot));
    } else {
        ui_->DeviceNumberPanel->setVisible(false);
    }
    // A kind outside 1 to 4 yields no prompt, so caption, label and length keep their earlier
    // values.
    if (const auto prompt = BarcodePromptFor(Services().BarcodeKind(), s.BarCodeInputMode, m_SelectedPort)) {
        setWindowTitle(QString::fromStdString(prompt->caption));
        ui_->BarcodeInputBoxLabeledEdit1Label->setText(QString::fromStdString(prompt->label));
        ui_->BarcodeInputBoxLabeledEdit1->setMaxLength(prompt->maxLength);
    }
}

void TBarcodeInputBoxForm::BarcodeInputBoxLabeledEdit1KeyPress(int key) {
    if (key == 13)
        OKButtonClick();
}

void TBarcodeInputBoxForm::CancelButtonClick() {
    reject();
}

void TBarcodeInputBoxForm::OKButtonClick() {
    const int kind = Services().BarcodeKind();
    // The text is taken as local 8-bit bytes, and the same bytes go to the stores, the log and the
    // MES argument.
    const std::string text = ui_->BarcodeInputBoxLabeledEdit1->text().toLocal8Bit().toStdString();
    const BarcodeStoreOutcome out = StoreBarcode(kind, AP_INIState.BarCodeInputMode, m_SelectedPort, text,
                                                 FieldsOf(kind, m_SelectedPort), AP_INIState.EnORVEXWWN != 0);
    // A refused scan (a WWN longer than kMaxWwnChars) leaves the form open with an emptied edit,
    // ready for a new scan.
    if (!out.refusal.empty()) {
        ui_->BarcodeInputBoxLabeledEdit1->clear();
        pages::MessageBox(this, windowTitle(), QString::fromStdString(out.refusal), pages::PromptIcon::Warning);
        return;
    }
    if (!out.logLine.empty())
        LogPrint("%s", out.logLine.c_str());
    // The lookup, not this method, decides on closing: it accepts only once a WWN has been stored.
    if (out.runLookup) {
        MesWwnLookup(text);
        return;
    }
    accept();
}

// The client runs (up to its time-out) and its reply is given a second to be flushed on a
// thread of its own, while the window keeps painting and its timers run; the dialog takes no
// input meanwhile, so no second lookup starts.
MesClientRun TBarcodeInputBoxForm::RunMesClientAside(const std::filesystem::path& client, const std::string& argument,
                                                     const std::filesystem::path& logFile) {
    MesClientRun run;
    QEventLoop loop;
    setEnabled(false);
    // The thread writes run before it posts the quit, and run is read only after join, so the two
    // threads never use it at once. The quit is queued to the loop's thread, so it arrives inside
    // loop.exec even if the worker ends before exec starts.
    std::thread worker([&run, &loop, client, argument, logFile] {
        run = RunMesClient(client, argument, logFile);
        if (run.error.empty())
            platform::SleepMs(1000);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    setEnabled(true);
    return run;
}

void TBarcodeInputBoxForm::MesWwnLookup(const std::string& sn) {
    // An SN the lookup will not take only empties the edit; no message is shown and the form stays
    // open.
    if (!SnFitForMesLookup(sn)) {
        ui_->BarcodeInputBoxLabeledEdit1->clear();
        return;
    }
    const MesClientSetting setting = MesClientPath();
    if (!setting.problem.empty()) {
        // The site's client is not known: none is run in its place.
        LogPrint("######### - MES client not run: %s\n", setting.problem.c_str());
        ui_->BarcodeInputBoxLabeledEdit1->clear();
        pages::MessageBox(this, windowTitle(),
                          QString::fromLocal8Bit(("MES client not run: " + setting.problem).c_str()),
                          pages::PromptIcon::Error);
        return;
    }
    const std::filesystem::path& client = setting.path;
    std::error_code ec;
    // Any error from the check counts as not found: it is reported through ec instead of being
    // thrown.
    if (!std::filesystem::is_regular_file(client, ec)) {
        ui_->BarcodeInputBoxLabeledEdit1->clear();
        pages::MessageBox(this, windowTitle(), QString::asprintf("MES client not found: %s", client.c_str()),
                          pages::PromptIcon::Error);
        return;
    }
    const std::string argument = MesRequestArgument(sn, Services().LocalIPAddress());
    // The reply is expected in log.txt in the working directory, and the same path is handed to
    // the client run.
    const std::filesystem::path logFile = std::filesystem::path(QDir::currentPath().toStdString()) / "log.txt";
    const MesClientRun run = RunMesClientAside(client, argument, logFile);
    if (!isVisible())
        return; // closed while the client ran: nothing more is stored
    LogPrint("######### - %s %s\n", client.c_str(), argument.c_str());
    if (!run.error.empty()) {
        // Not started, or ended for running too long: the reason, not a missing file.
        LogPrint("######### - %s\n", run.error.c_str());
        ui_->BarcodeInputBoxLabeledEdit1->clear();
        pages::MessageBox(this, windowTitle(), QString::fromLocal8Bit(run.error.c_str()), pages::PromptIcon::Error);
        return;
    }
    std::ifstream file(logFile, std::ios::binary);
    if (!file) {
        ui_->BarcodeInputBoxLabeledEdit1->clear();
        pages::MessageBox(this, windowTitle(), QStringLiteral("No log file!"), pages::PromptIcon::Error);
        return;
    }
    // Only as much as a reply can need is read; a longer file is judged on its start.
    std::string text(kMesReplyReadLimit, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // gcount gives the number of bytes that actually arrived, so a reply shorter than the limit
    // leaves no trailing zeros in text.
    text.resize(static_cast<std::size_t>(file.gcount()));
    // The stream is still good only when the whole limit was read; peek then tells whether more
    // bytes remain.
    if (file && file.peek() != std::ifstream::traits_type::eof())
        LogPrint("######### - log.txt is longer than %zu bytes: only its start is read\n", kMesReplyReadLimit);
    const std::string reply = MesReplyText(text);
    // The log shows at most kMesReplyLogChars characters of the reply; %.*s takes that count as an
    // int.
    const int logged = static_cast<int>(std::min<std::size_t>(reply.size(), kMesReplyLogChars));
    LogPrint("######### - %.*s\n", logged, reply.c_str());
    const MesVerdict verdict = JudgeMesReply(reply);
    if (verdict.ok) {
        LogPrint("######### - %.*s, %d\n", logged, reply.c_str(), verdict.okPosition);
        LogPrint("######### - WWN is %s\n", verdict.wwn.c_str());
        // The WWN goes to the port's table slot (0-based index) and to its device record (1-based
        // port), each zeroed whole first by StoreField.
        StoreField(Services().BarcodeSlot(2, m_SelectedPort - 1), verdict.wwn);
        StoreField(RecordField(2, m_SelectedPort), verdict.wwn);
        accept();
        return;
    }
    // A reply judged not OK keeps the form open with an empty edit and shows the verdict's
    // message.
    ui_->BarcodeInputBoxLabeledEdit1->clear();
    pages::MessageBox(this, windowTitle(), QString::fromLocal8Bit(verdict.message.c_str()), pages::PromptIcon::Error);
}
