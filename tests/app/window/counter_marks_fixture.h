#pragma once
// The station's counter marks through the window on the demo's simulated drives as a line uses
// it: lots run with START, each drive that passed booted and its IDENTIFY read after every lot
// (a serial or WWN that a drive of an earlier lot carries, a serial with a '#' left in it or one
// outside the mask in force fails the test), recipes saved and loaded through the File menu, the
// INI editor from the Tools menu, restarts.
#include "app/main_form_run.h"
#include "menu_dialog.h"
#include "records/fixed_text.h"
#include "serial_line_fixture.h"
#include "settings/counter_marks.h"
#include "settings/pages/prompts.h"

#include <QMenu>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CounterMarksTest : public SerialLineTest {
protected:
    ~CounterMarksTest() override {
        app::SetCounterSaveHookForTest({});
        editor_.reset();
    }
    // The program's start: the window, its first discovery, and the INI editor made after it.
    std::unique_ptr<TMainForm> StartProgram() {
        auto form = ReadyForm();
        editor_ = std::make_unique<TINISettingForm>();
        INISettingForm = editor_.get();
        return form;
    }
    // The program closed (its close saves the settings into the file in use) and started again
    // the next morning: the state of a fresh start, the same drives on their ports.
    std::unique_ptr<TMainForm> Restart(std::unique_ptr<TMainForm> form) {
        editor_.reset();
        form.reset();
        ResetProgramState();
        BarcodeInputBoxForm = &barcode_;
        return StartProgram();
    }
    // One lot: START to the run's end, then every drive that passed booted and its IDENTIFY
    // read. A serial or a WWN that a drive of an earlier lot carries, or a serial that is not
    // one of the mask in force (a '#' left in it), fails the test. passes: the drives that pass.
    void Lot(TMainForm& form, const std::string& lot, bool checkWwn = true, int passes = 2) {
        Start(form);
        // The mask as its serials reach IDENTIFY: cut to SNLength, the field's blanks after it.
        std::string mask(settings::FieldText(AP_INIState.SerialNum_String).substr(0, AP_INIState.iSNLength));
        mask.erase(mask.find_last_not_of(' ') + 1);
        static constexpr const char* kDrives[] = {"ssd1", "ssd2", "ssd3"};
        int passed = 0;
        for (int port = 0; port < 3; ++port) {
            if (gPortDevInfo[port].nExecuteStatus != 1)
                continue;
            ++passed;
            const Identity id = Booted(kDrives[port], port);
            last_[port] = id;
            EXPECT_TRUE(OfMask(id.serial, mask)) << lot << ": " << id.serial << " is no serial of " << mask;
            const auto serial = serials_.emplace(id.serial, lot);
            EXPECT_TRUE(serial.second) << lot << ": " << id.serial << " is on a drive of " << serial.first->second;
            if (!checkWwn)
                continue;
            const auto wwn = wwns_.emplace(id.wwn, lot);
            EXPECT_TRUE(wwn.second) << lot << ": WWN " << id.wwn << " is on a drive of " << wwn.first->second;
        }
        EXPECT_EQ(passed, passes) << lot; // the demo's second drive fails before its download
    }
    // A serial the mask (as its serials reach IDENTIFY) gives: its characters where the mask has
    // them, a counter digit for each '#'.
    static bool OfMask(const std::string& serial, const std::string& mask) {
        if (serial.size() != mask.size())
            return false;
        for (std::size_t i = 0; i < serial.size(); ++i) {
            const bool digit = std::isdigit(static_cast<unsigned char>(serial[i])) != 0 ||
                               (AP_INIState.bSNDecimal == 0 && serial[i] >= 'A' && serial[i] <= 'F');
            if (mask[i] == '#' ? !digit : mask[i] != '%' && mask[i] != serial[i])
                return false;
        }
        return true;
    }
    // The mark the marks file holds for a serial mask (serial) or an OUI; "" when none.
    std::string Mark(bool serial, const std::string& range) const {
        std::string why;
        const auto marks = settings::ReadCounterMarks(Home() / "CounterMarks.txt", why);
        EXPECT_TRUE(marks) << why;
        if (!marks)
            return {};
        const auto& in = serial ? marks->serial : marks->uid;
        const auto it = in.find(range);
        return it == in.end() ? std::string() : it->second;
    }
    // The messages told since from that are about a counter.
    std::vector<settings::pages::PromptRequest> CounterMessages(std::size_t from) const {
        std::vector<settings::pages::PromptRequest> out;
        for (std::size_t i = from; i < prompts_.Requests().size(); ++i)
            if (prompts_.Requests()[i].text.contains("counter"))
                out.push_back(prompts_.Requests()[i]);
        return out;
    }

    std::unique_ptr<TINISettingForm> editor_;
    std::map<std::string, std::string> serials_, wwns_; // on a drive, and the lot that wrote it
    std::map<int, Identity> last_;                      // the last lot's passed drives by port
};
