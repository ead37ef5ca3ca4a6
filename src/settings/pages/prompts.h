#pragma once
// The operator prompts of the program (message box, question, input box, open and save
// dialogs) behind one set of functions, so that tests answer them without a modal loop.
// Without an installed answerer each call shows the real dialog, modal, on the UI thread;
// on the offscreen platform (no operator) it prints the prompt and takes the cancel answer.
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace settings::pages {

enum class PromptIcon { None, Information, Warning, Error, Question };

struct PromptRequest {
    enum class Kind { Message, Question, Input, OpenFile, SaveFile } kind = Kind::Message;
    QString caption;
    QString text; // the message, the question or the input prompt
    PromptIcon icon = PromptIcon::None;
    QString defaultText; // input: the preset answer; files: the start folder
    QString filter;      // files: "INI file(*.ini)|*.ini"
    bool masked = false; // input: the answer is typed unseen (passwords)
    bool waits = true;   // message: the caller waits until it is closed
};

// A test's answer: for Question true = Yes; for Input/OpenFile/SaveFile the text, nothing = Cancel.
struct PromptAnswer {
    bool yes = false;
    std::optional<QString> text;
};

using PromptAnswerer = std::function<PromptAnswer(const PromptRequest&)>;

// Installs an answerer (empty: the real dialogs again); returns the one before.
PromptAnswerer SetPromptAnswerer(PromptAnswerer answerer);

void MessageBox(QWidget* owner, const QString& caption, const QString& text, PromptIcon icon);
// A message box shown without waiting for it: the caller goes on while it is open.
void MessageBoxNoWait(QWidget* owner, const QString& caption, const QString& text, PromptIcon icon);
bool Question(QWidget* owner, const QString& caption, const QString& text);
std::optional<QString> InputBox(QWidget* owner, const QString& caption, const QString& prompt,
                                const QString& defaultText);
// An input box whose answer is typed unseen.
std::optional<QString> PasswordBox(QWidget* owner, const QString& caption, const QString& prompt);
std::optional<QString> OpenFileDialog(QWidget* owner, const QString& caption, const QString& folder,
                                      const QString& filter);
std::optional<QString> SaveFileDialog(QWidget* owner, const QString& caption, const QString& folder,
                                      const QString& filter);

// Records every prompt while it lives and answers with a fixed answer (tests).
class ScopedPromptRecorder {
public:
    explicit ScopedPromptRecorder(const PromptAnswer& answer = {});
    ~ScopedPromptRecorder();
    ScopedPromptRecorder(const ScopedPromptRecorder&) = delete;
    ScopedPromptRecorder& operator=(const ScopedPromptRecorder&) = delete;
    const std::vector<PromptRequest>& Requests() const { return requests_; }
    std::vector<QString> Texts() const;

private:
    std::vector<PromptRequest> requests_;
    PromptAnswerer previous_;
};

} // namespace settings::pages
