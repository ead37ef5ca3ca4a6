// The station's counter marks in the window: read before every read of settings and at START,
// the counters a read or the settings page bring in below them raised and told.
#include "app/main_form.h"
#include "app/main_globals.h"
#include "records/records.h"
#include "settings/notifier.h"
#include "settings/pages/prompts.h"
#include "settings/serial_mask.h"
#include "zavuv/log.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QStringList>
#include <QTimer>

namespace pages = settings::pages;

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The raise of a counter whose value came from where ("of <file>", "on the settings page").
std::string RaiseText(const settings::CounterBelowMark& r, const std::string& where) {
    // A mark lent by another line of the marks file names it, so the engineer finds it.
    const std::string from =
        r.line.empty() ? "" : " (from the line \"" + r.line + "\" of " + settings::kCounterMarksFile + ")";
    return std::string("The ") + (r.serial ? "SN" : "UID (WWN)") + " counter " + r.value + " " + where +
           " is below the mark " + r.mark + " this station keeps for " + r.range + from + ": it is raised to " +
           r.raised + ".";
}

} // namespace

std::optional<settings::CounterMarks> TMainForm::CounterMarksForRead() const {
    const std::filesystem::path file = settings::CounterMarksPath();
    std::string why;
    std::optional<settings::CounterMarks> marks = settings::ReadCounterMarks(file, why);
    if (!marks) {
        LogPrint("######### - Read INI refused: counter marks %s: %s\n", file.string().c_str(), why.c_str());
        settings::NotifyError("The counter marks file " + file.string() + " cannot be used (" + why +
                              "): the settings were not loaded, so that no serial number or WWN is handed out "
                              "twice.\n");
    }
    return marks;
}

void TMainForm::RaiseCountersToMarks(const settings::CounterMarks& marks, const std::filesystem::path& file) {
    QStringList told;
    for (const settings::CounterBelowMark& r : settings::RaiseCountersToMarks(AP_INIState, marks)) {
        const std::string line = RaiseText(r, "of " + file.string());
        LogPrint("######### - Read INI: %s\n", line.c_str());
        told << Q(line);
    }
    if (told.isEmpty())
        return;
    const QString text = told.join('\n');
    if (constructed_) {
        TellCounterMarks(text);
        return;
    }
    // The start's read: told once the window is up and the command line is known.
    QTimer::singleShot(0, this, [this, text] { TellCounterMarks(text); });
}

void TMainForm::TellCounterMarks(const QString& text) {
    if (gZQGlobal.bAutoExecuteQuit != 0)
        pages::MessageBoxNoWait(this, "Warning", text, pages::PromptIcon::Warning);
    else
        pages::MessageBox(this, "Warning", text, pages::PromptIcon::Warning);
}

void TMainForm::TakePageCounters() {
    auto* box = Control<QLineEdit>("SerialNumLabeledEdit");
    const auto* maskBox = Control<QLineEdit>("SerialNum_StringEdit");
    const auto* spin = Control<QSpinBox>("SNLengthSpinEdit");
    if (box == nullptr || maskBox == nullptr || spin == nullptr)
        return;
    const std::string counter = box->text().toStdString();
    const std::string whole = StartSerialCounter(counter, maskBox->text().toStdString(), spin->value());
    if (whole.size() >= counter.size())
        return;
    LogPrint("######### - START: counter %s taken as %s\n", counter.c_str(), whole.c_str());
    box->setText(Q(whole));
}

bool TMainForm::TakeStartCounters(const settings::CounterMarks& givenBack) {
    bool changed = PadShortCounters(AP_INIState);
    // A marks file that cannot be read is told by the run's counter save, which refuses the run.
    std::string why;
    const std::optional<settings::CounterMarks> marks = settings::ReadCounterMarks(settings::CounterMarksPath(), why);
    if (!marks)
        return changed;
    QStringList told;
    for (const settings::CounterBelowMark& r : settings::RaiseCountersToMarks(AP_INIState, *marks, givenBack)) {
        std::string line = RaiseText(r, "on the settings page");
        // A counter that does not advance gives every drive of the lot its value: a number
        // typed to give a drive the one it already carries would go to it and to the line's
        // next drive too. How such a drive keeps its own:
        if (r.serial && AP_INIState.bSNAutoInc == 0 && AP_INIState.bSNInherit == 0)
            line += " To give a drive the serial it already carries, scan its label, or use the firmware-update "
                    "mode, which keeps the drive's own.";
        else if (!r.serial && AP_INIState.bUIDAutoInc == 0)
            line += " To give a drive the WWN it already carries, scan its WWN label.";
        LogPrint("######### - START: %s\n", line.c_str());
        told << Q(line);
    }
    // Told before any number is given; the run's counter save keeps the raised counters.
    if (!told.isEmpty())
        TellCounterMarks(told.join('\n'));
    return changed || !told.isEmpty();
}
