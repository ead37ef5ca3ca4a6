#pragma once
// The window on the demo's simulated drives as a line uses it for serial numbers: the bar-code
// prompts answered or cancelled, START to the run's end, and what each drive carries afterwards
// (IDENTIFY once it boots what the run wrote, the information page of its loader block) beside
// what the run's records name (the daily log's lines, the MES station logs).
#include "app/main_form_services_adapter.h"
#include "demo_drives_fixture.h"
#include "dialogs/barcode_input_form.h"
#include "drive_identity.h"
#include "platform/stop.h"
#include "records/records.h"
#include "settings/pages/prompts.h"
#include "sim/sim_boot_check.h"
#include "zavuv/ap_instance.h"
#include "zavuv/mode_control.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

class SerialLineTest : public DemoDrivesTest {
protected:
    SerialLineTest() {
        ResetApInstances(); // a fresh program: no drive reported its serial yet
        InstallServices(&services_);
        BarcodeInputBoxForm = &barcode_;
    }
    ~SerialLineTest() override {
        hand_.stop();
        BarcodeInputBoxForm = nullptr;
        InstallServices(nullptr);
    }
    // The operator at the bar-code prompts: answer(port, kind) is scanned into each prompt as it
    // opens (kind 1 SN, 2 WWN); nullopt cancels it. Every prompt is noted in asked_.
    void OperatorAtPrompts(std::function<std::optional<std::string>(int port, int kind)> answer) {
        QObject::connect(&hand_, &QTimer::timeout, [this, answer] {
            if (!barcode_.isVisible())
                return;
            const int port = barcode_.m_SelectedPort;
            asked_.push_back(port);
            const std::optional<std::string> text = answer(port, g_BarcodeKind);
            if (!text) {
                barcode_.CancelButtonClick();
                return;
            }
            barcode_.Edit()->setText(QString::fromStdString(*text));
            barcode_.OKButtonClick();
        });
        hand_.start(5);
    }
    // The operator types text into a box, key by key; replace: over what it holds (all selected).
    static void Type(QLineEdit* box, const std::string& text, bool replace = false) {
        ASSERT_NE(box, nullptr);
        box->setFocus();
        if (replace) {
            QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
            QCoreApplication::sendEvent(box, &selectAll);
        }
        for (char ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(ch)));
            QCoreApplication::sendEvent(box, &press);
        }
    }
    // A whole run of a station of sixteen drives in the sanitizer build on a loaded machine takes
    // longer than the minute other waits get.
    static constexpr qint64 kWholeRunMs = 300000;
    // START through its button, to the run's end and the pass that follows it (also a START that
    // is refused).
    static void Start(TMainForm& form) {
        form.findChild<QAbstractButton*>("ExecuteButton")->click();
        ASSERT_TRUE(ProcessUntil([&] { return form.bRunInProgress == 0; }, kWholeRunMs));
        // Drives the run moved between modes changed on the bus: the pass that follows the run
        // ends before the test goes on (a START pressed during it would be refused).
        QCoreApplication::processEvents();
        ASSERT_TRUE(ProcessUntil([&] { return !form.PassInProgress(); }));
    }
    // A discovery pass as a device change starts it, to its end.
    static void Pass(TMainForm& form) {
        const int passes = form.DiscoveryPasses();
        form.EnumUSBDevice();
        ASSERT_TRUE(ProcessUntil([&] { return form.DiscoveryPasses() > passes && !form.PassInProgress(); }));
    }
    using Identity = DriveIdentity;
    // The drive boots what the runs wrote into it, then tells who it is.
    Identity Booted(const char* drive, int port) {
        const sim::BootResult boot = sim::BootFromFlash(*scenario_->Drive(drive));
        EXPECT_TRUE(boot.booted) << drive << ": " << boot.reason;
        return IdentifyOf(port);
    }
    // The serial on the information page (logical page 23, byte 664) of the drive's loader block
    // on channel 0, CE 0: what a download put on the drive even when it never boots; empty: none.
    std::string InfoPageSerial(const char* drive) {
        const auto d = scenario_->Drive(drive);
        for (uint16_t block : d->LoaderCopies(0, 0)) {
            std::vector<uint8_t> page(16384, 0xFF);
            if (!d->IsPageWritten({0, 0, block, wPageMap[23]}) || !d->ReadPage({0, 0, block, wPageMap[23]}, page))
                continue;
            std::string serial;
            for (std::size_t i = 664; i < 684 && page[i] != 0 && page[i] != 0xFF; ++i)
                serial += static_cast<char>(page[i]);
            return serial;
        }
        return {};
    }
    // The drive's next download fails at table page 22, before the information page that
    // carries its serial (times 1), or no longer (times 0).
    void FailDownloadBeforeItsSerial(const char* drive, int times = 1) {
        for (uint16_t block = 0; block < 4; ++block)
            scenario_->Drive(drive)->InjectPageProgramFailure({0, 0, block, wPageMap[22]}, times);
    }
    // Every file dialog and input box answered with text while fn runs; every other prompt is
    // recorded.
    static void WithAnswer(const std::string& text, const std::function<void()>& fn) {
        using Kind = settings::pages::PromptRequest::Kind;
        settings::pages::PromptAnswerer previous;
        previous = settings::pages::SetPromptAnswerer([&previous, text](const settings::pages::PromptRequest& r) {
            if (r.kind == Kind::OpenFile || r.kind == Kind::SaveFile || r.kind == Kind::Input)
                return settings::pages::PromptAnswer{false, QString::fromStdString(text)};
            return previous(r);
        });
        fn();
        settings::pages::SetPromptAnswerer(std::move(previous));
    }
    static void WithFileAnswer(const std::filesystem::path& file, const std::function<void()>& fn) {
        WithAnswer(file.string(), fn);
    }
    static void Menu(TMainForm& form, const char* action) { form.findChild<QAction*>(action)->trigger(); }
    static void TickOnly(TMainForm& form, const std::set<std::string>& items) {
        auto* list = form.findChild<QListWidget*>("FunCheckListBox");
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(items.contains(list->item(i)->text().toStdString()) ? Qt::Checked
                                                                                             : Qt::Unchecked);
    }
    // The window's console lines from now on.
    void KeepConsole(TMainForm& form) {
        QObject::connect(&form, &TMainForm::consoleLine, [this](const QString& l) { console_ << l; });
    }
    // The port's result line of the run's end ("PASS" or "FAIL", its serial, its panel's caption).
    std::string ResultLine(int port) const {
        const QString head = QString("Port(%1): ").arg(port + 1);
        for (const QString& l : console_)
            if (l.startsWith(head + "PASS") || l.startsWith(head + "FAIL"))
                return l.mid(head.size()).toStdString();
        return "? " + console_.join(" | ").toStdString();
    }
    // The daily log's cell under a heading, by 1-based port.
    std::map<std::string, std::string> DailyCells(const std::string& heading) const {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(Home() / "log")) {
            const std::string text = testsupport::ReadFile(e.path());
            const std::size_t header = text.find("StartTime");
            const std::size_t at = header == std::string::npos ? header : text.find(heading, header);
            if (at == std::string::npos)
                continue; // no daily log, or none with that heading
            std::size_t column = 0;
            for (std::size_t i = text.rfind('\n', header) + 1; i < at; ++i)
                column += text[i] == '\t';
            for (const auto& cells : DailyLogLines())
                out[std::to_string(std::stoi(cells[1]))] = column < cells.size() ? cells[column] : "?";
        }
        return out;
    }
    // Every line of the daily log, as cells.
    std::vector<std::vector<std::string>> DailyLogLines() const {
        std::vector<std::vector<std::string>> lines;
        if (!std::filesystem::exists(Home() / "log"))
            return lines;
        for (const auto& e : std::filesystem::directory_iterator(Home() / "log")) {
            const std::string text = testsupport::ReadFile(e.path());
            if (text.find("StartTime") == std::string::npos)
                continue;
            std::stringstream all(text);
            for (std::string line; std::getline(all, line);) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                std::vector<std::string> cells;
                std::stringstream cellsOf(line);
                for (std::string cell; std::getline(cellsOf, cell, '\t');)
                    cells.push_back(cell);
                if (cells.size() > 5 && cells[0].find_first_not_of("0123456789") == std::string::npos)
                    lines.push_back(std::move(cells)); // number, port, start, end, serial, WWN, ...
            }
        }
        return lines;
    }
    // The NewSN of every MES station log not seen before, by 1-based port.
    std::multiset<std::string> NewMesSerials() { return NewMesValues("NewSN"); }
    // The value of key in every MES station log not seen before ("?": the log has no such line).
    std::multiset<std::string> NewMesValues(const std::string& key) {
        std::multiset<std::string> out;
        if (!std::filesystem::exists(Home() / "MES_Log"))
            return out;
        const std::string line = "\n" + key + "=";
        for (const auto& e : std::filesystem::directory_iterator(Home() / "MES_Log")) {
            if (!seen_.insert(e.path().filename().string()).second)
                continue;
            const std::string text = testsupport::ReadFile(e.path());
            const std::size_t at = text.find(line);
            const std::size_t from = at + line.size();
            out.insert(at == std::string::npos ? "?" : text.substr(from, text.find('\r', from) - from));
        }
        return out;
    }
    std::vector<std::string> Told(std::size_t from) const {
        std::vector<std::string> told;
        for (std::size_t i = from; i < prompts_.Texts().size(); ++i)
            told.push_back(prompts_.Texts()[i].toStdString());
        return told;
    }

    MainFormServicesAdapter services_;
    TBarcodeInputBoxForm barcode_;
    QTimer hand_;
    std::vector<int> asked_;
    std::set<std::string> seen_;
    QStringList console_;
};
