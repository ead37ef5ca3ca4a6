/*
 * Every prompt first goes to the answerer held in one function-local static. When no answerer is
 * installed, the offscreen platform prints the prompt and takes the cancel answer; on any other
 * platform a real Qt dialog is shown. SetPromptAnswerer swaps the answerer and returns the
 * previous one. ScopedPromptRecorder uses this to install a recording answerer for its lifetime
 * and put the old one back when destroyed.
 */
#include "settings/pages/prompts.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <iostream>

namespace settings::pages {

namespace {

// Built on first use, so it exists whenever a prompt runs; an empty function means no answerer is
// installed.
PromptAnswerer& Answerer() {
    static PromptAnswerer answerer;
    return answerer;
}

// None, and any value outside the five enumerators, falls through to NoIcon; Error is shown as
// Critical.
QMessageBox::Icon BoxIcon(PromptIcon icon) {
    switch (icon) {
    case PromptIcon::Information:
        return QMessageBox::Information;
    case PromptIcon::Warning:
        return QMessageBox::Warning;
    case PromptIcon::Error:
        return QMessageBox::Critical;
    case PromptIcon::Question:
        return QMessageBox::Question;
    case PromptIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// "INI file(*.ini)|*.ini" (description|pattern pairs) as a Qt filter "INI file(*.ini)".
QString QtFilter(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList out;
    // Parts are read as description and pattern pairs, and an unpaired last part is dropped.
    // Text|*.txt becomes Text (*.txt), while INI file(*.ini)|*.ini keeps its description alone
    // because that already has a parenthesis. Several pairs are joined with ;; and an empty filter
    // yields an empty string.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + (parts[i].contains('(') ? QString() : " (" + parts[i + 1] + ")");
    return out.join(";;");
}

// Without a screen nobody can answer a dialog: the prompt goes to standard output and
// takes its cancel answer (No, nothing), so an unattended run never waits on it.
std::optional<PromptAnswer> Unattended(const PromptRequest& request) {
    // Any platform other than offscreen returns nothing, which tells the caller to show the real
    // dialog.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        return std::nullopt;
    QString text = request.text;
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    const QString caption = request.caption.isEmpty() ? QStringLiteral("Message") : request.caption;
    std::cout << caption.toStdString() << ": " << text.toStdString() << std::endl;
    // The default answer has yes false and no text, so Question gives No and the input and file
    // calls give nothing.
    return PromptAnswer{};
}

std::optional<PromptAnswer> Answered(const PromptRequest& request) {
    // An installed answerer wins even offscreen; an engaged result means the prompt was handled
    // and no dialog is shown.
    if (!Answerer())
        return Unattended(request);
    return Answerer()(request);
}

} // namespace

PromptAnswerer SetPromptAnswerer(PromptAnswerer answerer) {
    PromptAnswerer previous = std::move(Answerer());
    Answerer() = std::move(answerer);
    return previous;
}

void MessageBox(QWidget* owner, const QString& caption, const QString& text, PromptIcon icon) {
    if (Answered({PromptRequest::Kind::Message, caption, text, icon, {}, {}}))
        return;
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Ok, owner);
    box.exec();
}

void MessageBoxNoWait(QWidget* owner, const QString& caption, const QString& text, PromptIcon icon) {
    PromptRequest request{PromptRequest::Kind::Message, caption, text, icon, {}, {}};
    request.waits = false;
    if (Answered(request))
        return;
    auto* box = new QMessageBox(BoxIcon(icon), caption, text, QMessageBox::Ok, owner);
    // The box is parented to owner and deletes itself on close, so nothing here keeps or frees it;
    // show returns at once.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

bool Question(QWidget* owner, const QString& caption, const QString& text) {
    if (const auto a = Answered({PromptRequest::Kind::Question, caption, text, PromptIcon::Question, {}, {}}))
        return a->yes;
    // The real box uses the Warning icon with Yes and No buttons; any result other than Yes counts
    // as false.
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> InputBox(QWidget* owner, const QString& caption, const QString& prompt,
                                const QString& defaultText) {
    if (const auto a = Answered({PromptRequest::Kind::Input, caption, prompt, PromptIcon::None, defaultText, {}}))
        return a->text;
    bool ok = false;
    const QString text = QInputDialog::getText(owner, caption, prompt, QLineEdit::Normal, defaultText, &ok);
    // A cancelled dialog gives nothing, while an accepted empty text gives an empty string, so
    // callers can tell the two apart.
    return ok ? std::optional<QString>(text) : std::nullopt;
}

std::optional<QString> PasswordBox(QWidget* owner, const QString& caption, const QString& prompt) {
    PromptRequest request{PromptRequest::Kind::Input, caption, prompt, PromptIcon::None, {}, {}};
    // masked lets an answerer tell a password prompt from plain input; no preset text is offered.
    request.masked = true;
    if (const auto a = Answered(request))
        return a->text;
    bool ok = false;
    const QString text = QInputDialog::getText(owner, caption, prompt, QLineEdit::Password, QString(), &ok);
    return ok ? std::optional<QString>(text) : std::nullopt;
}

std::optional<QString> OpenFileDialog(QWidget* owner, const QString& caption, const QString& folder,
                                      const QString& filter) {
    // The start folder travels in defaultText, and the filter reaches the answerer in its
    // untranslated pipe form.
    if (const auto a = Answered({PromptRequest::Kind::OpenFile, caption, {}, PromptIcon::None, folder, filter}))
        return a->text;
    const QString file = QFileDialog::getOpenFileName(owner, caption, folder, QtFilter(filter));
    return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
}

std::optional<QString> SaveFileDialog(QWidget* owner, const QString& caption, const QString& folder,
                                      const QString& filter) {
    if (const auto a = Answered({PromptRequest::Kind::SaveFile, caption, {}, PromptIcon::None, folder, filter}))
        return a->text;
    const QString file = QFileDialog::getSaveFileName(owner, caption, folder, QtFilter(filter));
    return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
}

ScopedPromptRecorder::ScopedPromptRecorder(const PromptAnswer& answer)
    : previous_(SetPromptAnswerer([this, answer](const PromptRequest& r) {
          requests_.push_back(r);
          return answer;
      })) {}

ScopedPromptRecorder::~ScopedPromptRecorder() {
    // Recorders that overlap must end in the reverse order of their creation, since each puts back
    // exactly the answerer it replaced.
    SetPromptAnswerer(std::move(previous_));
}

std::vector<QString> ScopedPromptRecorder::Texts() const {
    std::vector<QString> out;
    // Texts keep the order in which prompts arrived; file dialog requests carry an empty text.
    for (const PromptRequest& r : requests_)
        out.push_back(r.text);
    return out;
}

} // namespace settings::pages
