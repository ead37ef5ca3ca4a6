// START on simulated drives: a whole run, every stop restoring the window and still
// quitting with AutoExecuteQuit, a second START mid-run doing nothing, and STOP before the
// first worker giving every number back.
#include "records/fixed_text.h"
#include "run_fixture.h"

namespace {

using namespace run_test;

TEST_F(RunTest, WholeRunGivesEveryPortItsFinalStateAndEndsOnce) {
    AttachDrives(3);
    Tick({3});
    request.autoExecuteQuit = true;
    drives[1]->SetGpioStraps(0);
    AP_INIState.CheckGPIO = 1;
    AP_Flash.GPIO = 0;
    drives[2]->SetGpioStraps(0xFFFFFFFF); // straps differ from the flash record's
    ASSERT_TRUE(Start());
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    EXPECT_EQ(gPortDevInfo[1].nExecuteStatus, 1);
    EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, 5);
    EXPECT_EQ(gPortDevInfo[0].nItemStatus[3], 1);
    EXPECT_EQ(window.locks, 1);
    EXPECT_EQ(window.restores, 1);
    EXPECT_EQ(window.quits, 1);
    EXPECT_EQ(window.yieldSaves, 1);
    EXPECT_EQ(window.animation, (std::vector<bool>{true, false})); // with the dispatcher, off at the end
    EXPECT_FALSE(controller.RunInProgress());
    EXPECT_TRUE(controller.LastCompleted());
    EXPECT_EQ(controller.LastPass(), 2);
    EXPECT_EQ(controller.LastFail(), 0); // state 5 is neither
    // The per-block pause is one clock timer before the first worker.
    ASSERT_FALSE(host.delays.empty());
    EXPECT_EQ(host.delays.front(), 600u);
}

TEST_F(RunTest, EveryStopRestoresTheWindowAndStillQuits) {
    struct Case {
        const char* name;
        std::function<void(StartRequest&)> set;
        const char* message;
    };
    const Case cases[] = {
        {"no item", [](StartRequest& r) { r.anyItemTicked = false; }, "Please select test item!"},
        {"die remap", [](StartRequest& r) { r.dieRemapUnsaved = true; }, "Please Save Die Remap!!!"},
        {"cmdop", [](StartRequest& r) { r.cmdOpBinOk = false; }, "Bin is not exist! Please check CmdOpBin"},
        {"thermal",
         [](StartRequest& r) {
             r.download = true;
             r.cusMaxThermal = 101;
         },
         "MaxThermal value Over Spec."},
        {"capacity",
         [](StartRequest& r) {
             r.flashKind = 2;
             r.dieCapacity = 256;
             r.hspdCapacity = 87;
         },
         "HSPDCapacity(87) over Threshold(86)"},
        {"flash kind", [](StartRequest& r) { r.flashKind = 5; }, "Flash kind(5) is not supported!"},
        {"para match",
         [](StartRequest& r) {
             r.checkPara = true;
             r.paraMatch = false;
             r.paraFlags = 6;
         },
         "Please check Para.ini, your setting could be incorrect.(6)\nDo you use a correct Para?\n- Vendor "
         "Mis-match\n"},
        // The section checks stop START whether or not the parameter INI's match is checked.
        {"ini section",
         [](StartRequest& r) {
             r.iniSections = [] { return std::string("[PARA_2] is not exist! Please check Para setting"); };
         },
         "[PARA_2] is not exist! Please check Para setting"},
        {"connection count", [](StartRequest& r) { r.plan.connectDevNum = 2; },
         "Please Make sure the Connection devices Number!!"},
        {"missing bin",
         [](StartRequest& r) {
             r.beforeExecute.download = true;
             r.beforeExecute.binPath = "SYS/none.bin";
         },
         "Can't open: SYS/none.bin"},
    };
    AttachDrives(1);
    Tick({3});
    for (const Case& c : cases) {
        const StartRequest base = request;
        request.autoExecuteQuit = true;
        c.set(request);
        window = RecordingWindow{};
        ASSERT_TRUE(Start()) << c.name;
        EXPECT_EQ(window.locks, 1) << c.name;
        EXPECT_EQ(window.restores, 1) << c.name;
        EXPECT_FALSE(window.locked) << c.name;
        EXPECT_EQ(window.quits, 1) << c.name;
        ASSERT_FALSE(window.shown.empty()) << c.name;
        EXPECT_EQ(window.shown.front(), c.message);
        ASSERT_FALSE(window.animation.empty()) << c.name;
        EXPECT_FALSE(window.animation.back()) << c.name;
        EXPECT_FALSE(controller.LastCompleted()) << c.name;
        request = base;
    }
}

TEST_F(RunTest, ErasesSearchNeedsTwoYesAndASecondStartMidRunDoesNothing) {
    AttachDrives(2);
    Tick({3});
    request.esDoubleCheck = true;
    request.preformatChoice = 2;
    window.answer = false;
    ASSERT_TRUE(Start());
    EXPECT_EQ(window.asked.size(), 1u);
    EXPECT_EQ(window.shown.front(), "Please Check Preformat Type !");

    window = RecordingWindow{};
    window.answer = true;
    request.plan.inputs = inputs;
    const int before = ends;
    controller.ExecuteButtonClick(request);
    EXPECT_TRUE(controller.RunInProgress());
    controller.ExecuteButtonClick(request); // the timer or a K button while the run goes on
    ASSERT_TRUE(host.PumpUntil([&] { return ends > before; }));
    EXPECT_EQ(window.locks, 1);
    EXPECT_EQ(window.asked.size(), 2u);
    EXPECT_EQ(ends, before + 1);
}

// The window being destroyed mid-run detaches the controller: the run still ends, but
// neither the restore step nor the end calls reach the window that is going away.
TEST_F(RunTest, DetachedRunEndsWithoutTouchingTheWindow) {
    AttachDrives(2);
    Tick({3});
    request.plan.inputs = inputs;
    const int before = ends;
    controller.ExecuteButtonClick(request);
    ASSERT_TRUE(controller.RunInProgress());
    controller.Detach();
    ASSERT_TRUE(host.PumpUntil([&] { return !dispatcher.Started().empty() && !dispatcher.Running(); }));
    EXPECT_EQ(window.locks, 1);
    EXPECT_EQ(window.restores, 0);
    EXPECT_EQ(ends, before);
}

// A ticked port whose IDENTIFY times out gets state 6, is refused by its worker and does
// not stop the others.
TEST_F(RunTest, IdentifyTimeoutRefusesOnlyThatPort) {
    AttachDrives(2);
    Tick({3});
    request.plan.inputs = inputs;
    controller.SetPortPrep([](int port, const StartRequest&) {
        PortPrep p;
        p.port = port;
        p.systemMode = port == 1 ? 2 : 0;
        return p;
    });
    request.deviceCount = 2;
    ASSERT_TRUE(Start());
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    EXPECT_EQ(gPortDevInfo[1].nExecuteStatus, 6);
    EXPECT_EQ(window.shown, (std::vector<std::string>{"Device Number Mismatch! Please check it."}));
}

// A failed re-read is shown, and START goes on to the run.
TEST_F(RunTest, FailedTableReReadIsShownAndTheRunGoesOn) {
    AttachDrives(1);
    Tick({3});
    controller.SetPortPrep([](int port, const StartRequest&) {
        PortPrep p;
        p.port = port;
        p.systemMode = 1;
        p.wiped = true;
        p.notice = "Port(1): Fail to rescan the disk partition table!";
        return p;
    });
    ASSERT_TRUE(Start());
    EXPECT_EQ(window.shown, (std::vector<std::string>{"Port(1): Fail to rescan the disk partition table!"}));
    EXPECT_TRUE(controller.LastCompleted());
}

// The window's steps among the checks: the GDP image check after the table files (it
// never stops START), the bar-code hold, and the capacity figures computed again before
// their limits are checked.
TEST_F(RunTest, WindowStepsRunAtTheirPlaceAmongTheChecks) {
    AttachDrives(1);
    Tick({3});
    std::vector<std::string> steps;
    request.checkGdpBin = [&] { steps.push_back("gdp"); };
    request.holdBarcodeCount = [&] { steps.push_back("hold"); };
    request.recalcCapacity = [&](StartRequest& r) {
        steps.push_back("capacity");
        r.flashKind = 2;
        r.dieCapacity = 256;
        r.hspdCapacity = 87;
    };
    struct Case {
        const char* name;
        std::function<void(StartRequest&)> set;
        std::vector<std::string> steps;
        const char* message; // empty: the run goes on
    };
    const Case cases[] = {
        {"stopped before the files", [](StartRequest& r) { r.anyItemTicked = false; }, {}, "Please select test item!"},
        {"stopped at LDPC", [](StartRequest& r) { r.ldpcBinOk = false; }, {}, "Bin is not exist! Please check LDPCBin"},
        {"bar codes held",
         [](StartRequest& r) {
             r.barCodeInputMode = 1;
             r.enPPID = true;
         },
         {"gdp", "hold", "capacity"},
         "HSPDCapacity(87) over Threshold(86)"},
        {"bar codes not held",
         [](StartRequest& r) {
             r.barCodeInputMode = 2;
             r.enBarCode = true;
         },
         {"gdp", "capacity"},
         "HSPDCapacity(87) over Threshold(86)"},
    };
    for (const Case& c : cases) {
        const StartRequest base = request;
        c.set(request);
        steps.clear();
        window = RecordingWindow{};
        ASSERT_TRUE(Start()) << c.name;
        EXPECT_EQ(steps, c.steps) << c.name;
        ASSERT_FALSE(window.shown.empty()) << c.name;
        EXPECT_EQ(window.shown.front(), c.message) << c.name;
        request = base;
    }
}

// A forced preformat type sets exactly its source flag and the radio group's item before
// the Erase Search question; the run's settings carry it.
TEST_F(RunTest, ForcedPreformatTypeSetsItsFlagAndItem) {
    AttachDrives(1);
    Tick({3});
    struct Case {
        int keep, item;
        uint8_t AP_INIState_T::*flag;
    };
    const Case cases[] = {
        {1, 0, &AP_INIState_T::enEarlyBad},        {2, 1, &AP_INIState_T::enLaterToEarly},
        {3, 2, &AP_INIState_T::enEraseReBuildBad}, {4, 3, &AP_INIState_T::enInheritRDT},
        {5, 4, &AP_INIState_T::enInheritSORTING},  {6, 5, &AP_INIState_T::enAutoInherit},
    };
    for (const Case& c : cases) {
        for (const Case& other : cases)
            AP_INIState.*other.flag = 1;
        window = RecordingWindow{};
        request.keepPFormatSetting = c.keep;
        request.preformatChoice = 1 - (c.item == 1 ? 1 : 0); // not the forced item
        request.esDoubleCheck = true;
        ASSERT_TRUE(Start()) << c.keep;
        for (const Case& other : cases)
            EXPECT_EQ(AP_INIState.*other.flag, other.keep == c.keep ? 1 : 0) << c.keep << " " << other.keep;
        EXPECT_EQ(window.preformatItems, std::vector<int>{c.item}) << c.keep;
        EXPECT_EQ(window.asked.size(), c.item == 2 ? 2u : 0u) << c.keep; // the forced Erase Search is confirmed
        EXPECT_TRUE(controller.LastCompleted()) << c.keep;
    }
}

// STOP while the advanced counters are saved (the save lets the click in) and in the pause
// before the first worker: that START ends with no worker and no port record holding a
// number; the counters and the reuse list are as before START, saved so after the advanced
// save; the window is restored; the pause's timer, still queued, starts nothing.
TEST_F(RunTest, StopBeforeTheFirstWorkerGivesEveryNumberBack) {
    AttachDrives(2);
    Tick({3});
    NumberSerials();
    AP_INIState.bSNErrReuse = 1;
    for (const bool inSave : {true, false}) {
        SCOPED_TRACE(inSave ? "during the counters' save" : "in the pause");
        window = RecordingWindow{};
        controller.Recycled() = mprun::SnReuseList{{"YW_000000777"}, 0};
        std::vector<std::string> saved;
        window.saveCounters = [&] {
            saved.push_back(std::string(settings::FieldText(AP_INIState.SerialNum)) + "/" +
                            std::string(settings::FieldText(AP_INIState.UID)));
            if (inSave && saved.size() == 1) {
                EXPECT_TRUE(controller.StopBeforeRun());
            }
            return true;
        };
        request.plan.inputs = inputs;
        const int before = ends;
        controller.ExecuteButtonClick(request);
        if (!inSave) {
            ASSERT_TRUE(host.PumpUntil([&] { return !host.delays.empty(); }));
            EXPECT_TRUE(controller.StopBeforeRun());
            EXPECT_EQ(ends, before + 1); // at once, in the click
        }
        ASSERT_TRUE(host.PumpUntil([&] { return ends > before; }));
        host.Drain();
        // Port 1 took the recycled number, port 2 the counter's first.
        EXPECT_EQ(saved, (std::vector<std::string>{"000000002/000000002", "000000001/000000000"}));
        EXPECT_EQ(settings::FieldText(AP_INIState.SerialNum), "000000001");
        EXPECT_EQ(settings::FieldText(AP_INIState.UID), "000000000");
        EXPECT_EQ(controller.Recycled().next, 0);
        EXPECT_TRUE(dispatcher.Started().empty());
        EXPECT_FALSE(dispatcher.Running());
        EXPECT_FALSE(controller.RunInProgress());
        EXPECT_FALSE(controller.LastCompleted());
        EXPECT_EQ(window.restores, 1);
        EXPECT_TRUE(window.shown.empty());
        EXPECT_FALSE(controller.StopBeforeRun()); // no START in progress
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(gPortDevInfo[p].nExecuteStatus, 0) << p;
            EXPECT_EQ(settings::FieldText(gPortDevInfo[p].sSerialNumber), "") << p;
        }
    }
}

} // namespace
