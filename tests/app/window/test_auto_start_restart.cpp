// No lot starts by itself after a program start or an engineer's action: closed and started again
// with the last lot's drives in, the automatic start (EnAutoTest=3) waits for START and says why;
// the lot the station file keeps still tells when every drive was swapped since the start; START
// and Refresh still arm; an engineering action's rediscovery and a Port Mapping click after a lot
// arm nothing. Through the window on the demo's drives and the cart's.
#include "app/last_lot_file.h"
#include "auto_start_fixture.h"

#include "mprun/dispatcher.h"
#include "mprun/result_files.h"
#include "platform/station_owners.h"
#include "platform/whole_file.h"
#include "settings/notifier.h"

#include <QAbstractButton>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <sys/resource.h>

namespace {

class AutoStartRestartTest : public AutoStartTest {
protected:
    AutoStartRestartTest() { in_ = {{1, "ssd1"}, {2, "ssd2"}, {3, "ssd3"}}; }
    // The first lot, armed by the operator's Refresh after the start, to its end.
    std::unique_ptr<TMainForm> FirstLot() {
        auto form = LineForm();
        EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
        Tick(*form);
        EXPECT_EQ(DailyLogLines().size(), 3u);
        AfterLot();
        return form;
    }
    // The station's files a run writes, as they stand (none: not there).
    using Files = std::map<std::string, std::optional<std::string>>;
    Files StationFiles() const {
        Files files;
        for (const char* name : {app::kLastLotFile, "MPTOOL.ini", "CounterMarks.txt"}) {
            const std::filesystem::path file = Home() / name;
            files[name] = std::filesystem::exists(file) ? std::optional(testsupport::ReadFile(file)) : std::nullopt;
        }
        return files;
    }
    // The program killed when the files were taken: they stand as they stood then.
    void PutBack(const Files& files) const {
        for (const auto& [name, text] : files) {
            if (text)
                testsupport::WriteFile(Home() / name, *text);
            else
                std::filesystem::remove(Home() / name);
        }
    }
    // The operator swaps every drive of the first lot: the next lot is armed.
    void SwapEveryDrive(TMainForm& form) {
        ASSERT_NO_FATAL_FAILURE(SwapIn(1, "sys1"));
        ASSERT_NO_FATAL_FAILURE(SwapIn(2, "new2"));
        ASSERT_NO_FATAL_FAILURE(SwapIn(3, "sys3"));
        ASSERT_NO_FATAL_FAILURE(Settle(form, 1500));
        ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    }
    // The program ended (killed when the files were taken: they stand as they stood then), started
    // again, and every drive of the second lot taken out of its port and put back in: nothing
    // runs by itself, and no drive is written by two lots.
    std::unique_ptr<TMainForm> RestartWithTheDrivesReseated(std::unique_ptr<TMainForm> form,
                                                            const std::optional<Files>& atKill = std::nullopt) {
        form.reset();
        if (atKill)
            PutBack(*atKill);
        form = Restart(nullptr);
        for (const auto& [port, drive] : std::map<int, std::string>(in_))
            EXPECT_NO_FATAL_FAILURE(SwapIn(port, drive.c_str()));
        EXPECT_NO_FATAL_FAILURE(Settle(*form, 1500));
        EXPECT_NO_FATAL_FAILURE(NoFurtherRun(*form));
        EXPECT_EQ(DailyLogLines().size(), 6u);
        AfterLot();
        ExpectEveryDriveItsOwn();
        return form;
    }
};

enum class LotFile { Kept, Gone };

class RestartWithTheLotsDrivesTest : public AutoStartRestartTest, public ::testing::WithParamInterface<LotFile> {};

// Closed and started again with the last lot's drives in: no run, and the first pass says why. A
// reseat since the start changes nothing. Every drive swapped after the start: with the lot the
// station file keeps, that pass arms as after a run and the next lot runs once; without the file
// the automatic start still waits, and START runs the lot.
TEST_P(RestartWithTheLotsDrivesTest, NothingRunsUntilStartOrEveryDriveOfTheLotIsSwapped) {
    auto form = FirstLot();
    ASSERT_TRUE(std::filesystem::is_regular_file(Home() / app::kLastLotFile));
    if (GetParam() == LotFile::Gone)
        std::filesystem::remove(Home() / app::kLastLotFile);
    form = Restart(std::move(form));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
    EXPECT_EQ(GateLines(), 1) << console_.join("\n").toStdString();
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));

    ASSERT_NO_FATAL_FAILURE(Swap(2, "ssd2"));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    EXPECT_EQ(GateLines(), 2);

    ASSERT_NO_FATAL_FAILURE(SwapIn(1, "sys1"));
    ASSERT_NO_FATAL_FAILURE(SwapIn(2, "new2"));
    ASSERT_NO_FATAL_FAILURE(SwapIn(3, "sys3"));
    const qsizetype from = console_.size();
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    if (GetParam() == LotFile::Kept) {
        EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
        EXPECT_EQ(GateLines(from), 0);
        ASSERT_NO_FATAL_FAILURE(Tick(*form));
    } else {
        EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
        EXPECT_EQ(GateLines(from), 1);
        ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
        Start(*form);
    }
    EXPECT_EQ(DailyLogLines().size(), 6u);
    AfterLot();
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    ExpectEveryDriveItsOwn();
}

INSTANTIATE_TEST_SUITE_P(Window, RestartWithTheLotsDrivesTest, ::testing::Values(LotFile::Kept, LotFile::Gone),
                         [](const ::testing::TestParamInfo<LotFile>& i) {
                             return i.param == LotFile::Kept ? "LotFileKept" : "LotFileGone";
                         });

// After a start, the operator's Refresh arms the automatic start as before: at once with the last
// lot's drives in (the operator's act), and, pressed with a drive missing, for the pass that finds
// it put in (no lot file kept).
TEST_F(AutoStartRestartTest, RefreshAfterAStartArmsTheAutomaticStart) {
    auto form = FirstLot();
    form = Restart(std::move(form));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
    form->findChild<QAbstractButton*>("RefreshButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    EXPECT_EQ(DailyLogLines().size(), 6u);

    std::filesystem::remove(Home() / app::kLastLotFile);
    form = Restart(std::move(form));
    ASSERT_TRUE(scenario_->Fixture().Remove(Front(), 3));
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    ASSERT_EQ(g_nPortConnectedNum, 2);
    form->findChild<QAbstractButton*>("RefreshButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
    const qsizetype from = console_.size();
    ASSERT_TRUE(scenario_->Fixture().Insert(Front(), 3, "new3"));
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
    EXPECT_EQ(GateLines(from), 0);
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    EXPECT_EQ(DailyLogLines().size(), 9u);
}

enum class Act { DelPartition, JumpToLoader, PortMapping };

class ActionAfterTheLotTest : public AutoStartRestartTest, public ::testing::WithParamInterface<Act> {};

// An action on the lot's drives (Del Partition; Jump to Loader, whose drives leave the bus at the
// program's own jump), whose end rediscovers the ports, or
// a Port Mapping click after the lot: its pass arms nothing, and nothing runs untouched.
TEST_P(ActionAfterTheLotTest, ItsRediscoveryStartsNoRun) {
    auto form = FirstLot();
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
    const int passes = form->DiscoveryPasses();
    if (GetParam() == Act::DelPartition) {
        const settings::pages::ScopedPromptRecorder answer(settings::pages::PromptAnswer{false, QString("0")});
        form->DelPartitionClick();
        EXPECT_FALSE(answer.Texts().empty());
    } else if (GetParam() == Act::JumpToLoader) {
        const settings::pages::ScopedPromptRecorder answer(settings::pages::PromptAnswer{false, QString("0")});
        form->JumptoLoaderClick();
        EXPECT_FALSE(answer.Texts().empty());
    } else {
        form->findChild<QAbstractButton*>("PortMappingButton")->click();
    }
    ASSERT_TRUE(ProcessUntil(
        [&] { return form->DiscoveryPasses() > passes && !form->PassInProgress() && !platform::Owners().AnyHeld(); }));
    EXPECT_EQ(g_nPortConnectedNum, 3);
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    // The operator's Refresh still arms it.
    form->findChild<QAbstractButton*>("RefreshButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
    gZQGlobal.bAutoExecute = 0;
}

INSTANTIATE_TEST_SUITE_P(Window, ActionAfterTheLotTest,
                         ::testing::Values(Act::DelPartition, Act::JumpToLoader, Act::PortMapping),
                         [](const ::testing::TestParamInfo<Act>& i) {
                             return i.param == Act::DelPartition   ? "DelPartition"
                                    : i.param == Act::JumpToLoader ? "JumpToLoader"
                                                                   : "PortMapping";
                         });

// A last lot's file that is no lot (junk in its place) is set aside at the start with a message;
// the automatic start waits for START.
TEST_F(AutoStartRestartTest, AFileThatIsNoLotIsSetAsideAndTheStartWaitsForStart) {
    auto form = FirstLot();
    testsupport::WriteFile(Home() / app::kLastLotFile, std::string(64, '\0'));
    const std::size_t told = prompts_.Texts().size();
    form = Restart(std::move(form));
    const std::string head = "The last lot's file " + (Home() / app::kLastLotFile).string() + " is not used (";
    ASSERT_GT(prompts_.Texts().size(), told);
    EXPECT_EQ(prompts_.Texts()[told].toStdString().rfind(head, 0), 0u) << prompts_.Texts()[told].toStdString();
    EXPECT_FALSE(std::filesystem::exists(Home() / app::kLastLotFile));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
    EXPECT_EQ(GateLines(), 1);
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
}

} // namespace

namespace {

const QString kEndNotRecorded = "the automatic start waits for START: the last lot's end was not recorded (its drives "
                                "may carry serials the station did not keep)";

enum class KillAt { BeforeTheFirstWorker, APortPassed, TheResultFiles, TheEndSave };

struct KillCase {
    KillAt at;
    bool keepRdtSn; // EnKeepRDTSN: the workers were to read the serial from the drives, which hold none
    const char* name;
};

void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.name;
}

class KilledLotTest : public AutoStartRestartTest, public ::testing::WithParamInterface<KillCase> {};

// A lot that started by itself (every drive swapped) killed at a step of its run: the station's
// files stand as the kill left them, the drives hold all the lot gave them (the strictest case).
// Started again, with every drive of that lot taken out and put back: nothing runs until START,
// the window says why, and no drive is written by two lots.
TEST_P(KilledLotTest, ARestartWithItsDrivesReseatedRunsNothing) {
    if (GetParam().keepRdtSn)
        SetKeys(Home() / "MPTOOL.ini", {{"EnKeepRDTSN", "1"}});
    auto form = FirstLot();
    ASSERT_NO_FATAL_FAILURE(SwapEveryDrive(*form));
    Files atKill;
    std::mutex taking;
    const auto take = [&] {
        const std::lock_guard<std::mutex> lock(taking);
        atKill = StationFiles();
    };
    switch (GetParam().at) {
    case KillAt::BeforeTheFirstWorker:
        Dispatcher::SetBatchHookForTest([&](std::size_t from) {
            if (from == 0)
                take();
        });
        break;
    case KillAt::TheResultFiles:
        mprun::SetFileJobStepHookForTest([&](mprun::FileJobStep step) {
            if (step == mprun::FileJobStep::Done)
                take();
        });
        break;
    case KillAt::TheEndSave:
        // The last save of the lot's file, its new bytes flushed, the file not yet renamed.
        platform::SetWholeFileStepHookForTest([&](platform::WholeFileStep step, const std::filesystem::path& target) {
            if (step == platform::WholeFileStep::Written && target.filename() == app::kLastLotFile)
                take();
        });
        break;
    case KillAt::APortPassed:
        HoldAt("sys3", 0x82);
        break;
    }
    if (GetParam().at == KillAt::APortPassed) {
        form->AutoTestTimerTimer();
        ASSERT_TRUE(ProcessUntil([&] { return clock_.Waiting() == 1 && WorkDone(*form, 0); }, kWholeRunMs));
        ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
        take();
        ASSERT_NO_FATAL_FAILURE(ReleaseToTheEnd(*form));
    } else {
        ASSERT_NO_FATAL_FAILURE(Tick(*form));
    }
    Dispatcher::SetBatchHookForTest({});
    mprun::SetFileJobStepHookForTest({});
    platform::SetWholeFileStepHookForTest({});
    ASSERT_EQ(DailyLogLines().size(), 6u);
    AfterLot();
    ASSERT_TRUE(atKill[app::kLastLotFile]);
    EXPECT_NE(atKill[app::kLastLotFile]->find("[LastLot]\r\nEnded=0\r\n"), std::string::npos)
        << *atKill[app::kLastLotFile];

    form = RestartWithTheDrivesReseated(std::move(form), atKill);
    EXPECT_GE(console_.count(kEndNotRecorded), 2) << console_.join("\n").toStdString();
    EXPECT_EQ(GateLines(), 0);
    // START is the operator's: it runs the drives in the sockets once.
    Start(*form);
    EXPECT_EQ(DailyLogLines().size(), 9u);
}

INSTANTIATE_TEST_SUITE_P(Window, KilledLotTest,
                         ::testing::Values(KillCase{KillAt::BeforeTheFirstWorker, false, "BeforeTheFirstWorker"},
                                           KillCase{KillAt::APortPassed, false, "APortPassed"},
                                           KillCase{KillAt::TheResultFiles, false, "TheResultFiles"},
                                           KillCase{KillAt::TheEndSave, false, "TheEndSave"},
                                           KillCase{KillAt::APortPassed, true, "APortPassedKeepRdtSn"}),
                         [](const ::testing::TestParamInfo<KillCase>& i) { return i.param.name; });

// The file size limit the system gives the process at 0, so that every file a save writes from
// then on fails as on a full disk, until Lift.
class FileSizeLimit {
public:
    ~FileSizeLimit() { Lift(); }
    void Set() {
        if (limited_.exchange(true))
            return;
        ::getrlimit(RLIMIT_FSIZE, &full_);
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit none = full_;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    void Lift() {
        if (!limited_.exchange(false))
            return;
        ::setrlimit(RLIMIT_FSIZE, &full_);
        ::signal(SIGXFSZ, previous_);
    }

private:
    std::atomic<bool> limited_{false};
    rlimit full_{};
    sighandler_t previous_ = SIG_DFL;
};

// The lot's save at START fails: the limit is set once the counters' settings file is whole (its
// rename is all that is left), and lifted as the first worker starts.
class SaveFailsAtStart : public FileSizeLimit {
public:
    explicit SaveFailsAtStart(std::function<void()> atFailure = {}) {
        platform::SetWholeFileStepHookForTest(
            [this, atFailure](platform::WholeFileStep step, const std::filesystem::path& target) {
                if (step != platform::WholeFileStep::Named || target.filename() != "MPTOOL.ini" || set_.exchange(true))
                    return;
                if (atFailure)
                    atFailure();
                Set();
            });
        Dispatcher::SetBatchHookForTest([this](std::size_t) { Lift(); });
    }
    ~SaveFailsAtStart() {
        platform::SetWholeFileStepHookForTest({});
        Dispatcher::SetBatchHookForTest({});
    }

private:
    std::atomic<bool> set_{false};
};

// The lot's save at START fails: the older lot's file is set aside as it is, the window says so in
// words that hold, and the lot runs. Killed before its end is recorded, then started again with
// its drives reseated: no lot is known, and nothing runs until START.
TEST_F(AutoStartRestartTest, ALotNotKeptAtStartSetsTheOlderFileAsideAndARestartWaitsForStart) {
    auto form = FirstLot();
    KeepConsole(*form);
    const std::string older = testsupport::ReadFile(Home() / app::kLastLotFile);
    ASSERT_NO_FATAL_FAILURE(SwapEveryDrive(*form));
    Files atKill;
    {
        SaveFailsAtStart fails;
        mprun::SetFileJobStepHookForTest([&](mprun::FileJobStep step) {
            if (step == mprun::FileJobStep::Markers)
                atKill = StationFiles();
        });
        ASSERT_NO_FATAL_FAILURE(Tick(*form));
        mprun::SetFileJobStepHookForTest({});
    }
    ASSERT_EQ(DailyLogLines().size(), 6u);
    AfterLot();
    EXPECT_FALSE(atKill[app::kLastLotFile]) << *atKill[app::kLastLotFile];
    std::vector<std::filesystem::path> aside;
    for (const auto& e : std::filesystem::directory_iterator(Home()))
        if (e.path().filename().string().starts_with("LastLot.ini.set-aside-"))
            aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testsupport::ReadFile(aside[0]), older);
    const std::string told = "The lot could not be kept in " + (Home() / app::kLastLotFile).string() +
                             " at START (File too large); the older file there is kept as " + aside[0].string() +
                             ": until this lot's end is recorded there, the automatic start after a restart waits "
                             "for START.";
    EXPECT_NE(std::find(prompts_.Texts().begin(), prompts_.Texts().end(), QString::fromStdString(told)),
              prompts_.Texts().end());
    EXPECT_TRUE(console_.contains(QString::fromStdString(told)));
    // The run's end recorded the lot after all.
    EXPECT_NE(testsupport::ReadFile(Home() / app::kLastLotFile).find("[LastLot]\r\nEnded=1\r\n"), std::string::npos);

    form = RestartWithTheDrivesReseated(std::move(form), atKill);
    EXPECT_GE(GateLines(), 2);
}

// Neither the lot's save at START nor the older file's setting aside can be done (every name
// beside it taken): START is refused naming the file, before any drive gets anything; the older
// lot's file, the names beside it and the counters stay as they were.
TEST_F(AutoStartRestartTest, ALotThatCanNeitherBeKeptNorSetAsideRefusesStart) {
    auto form = FirstLot();
    const std::string older = testsupport::ReadFile(Home() / app::kLastLotFile);
    const std::string counter = testsupport::IniKeyValue(testsupport::ReadFile(Home() / "MPTOOL.ini"), "SerialNum");
    ASSERT_NO_FATAL_FAILURE(SwapEveryDrive(*form));
    std::map<std::string, std::size_t> written;
    for (const char* drive : {"sys1", "new2", "sys3"})
        written[drive] = scenario_->Drive(drive)->WrittenPageCount();
    std::vector<std::filesystem::path> taken;
    {
        // Every name the setting aside may take in the next seconds.
        SaveFailsAtStart fails([&] {
            for (std::time_t t = std::time(nullptr); t < std::time(nullptr) + 4 && taken.size() < 400; ++t) {
                std::tm local{};
                localtime_r(&t, &local);
                char stamp[32];
                std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
                const std::string base = std::string(app::kLastLotFile) + ".set-aside-" + stamp;
                for (int n = 1; n < 100; ++n) {
                    taken.push_back(Home() / (n == 1 ? base : base + "-" + std::to_string(n)));
                    testsupport::WriteFile(taken.back(), "");
                }
            }
        });
        // The refusal is told before the counters are given back: their save is whole again.
        notices_.clear();
        settings::NotifySink told = settings::SetNotifySink({});
        settings::SetNotifySink([&](const settings::Notice& n) {
            fails.Lift();
            told(n);
        });
        ASSERT_NO_FATAL_FAILURE(Tick(*form));
        settings::SetNotifySink(told);
    }
    EXPECT_EQ(notices_.texts(),
              std::vector<std::string>{"The lot could not be kept in " + (Home() / app::kLastLotFile).string() +
                                       " (File too large), and the older file there could not be set aside: the run "
                                       "does not start!\n"});
    EXPECT_EQ(DailyLogLines().size(), 3u);
    for (const auto& [drive, pages] : written)
        EXPECT_EQ(scenario_->Drive(drive)->WrittenPageCount(), pages) << drive;
    EXPECT_EQ(testsupport::ReadFile(Home() / app::kLastLotFile), older);
    EXPECT_EQ(testsupport::IniKeyValue(testsupport::ReadFile(Home() / "MPTOOL.ini"), "SerialNum"), counter);
    for (const std::filesystem::path& name : taken)
        EXPECT_EQ(testsupport::ReadFile(name), "") << name;
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
}

// The lot's end cannot be recorded (the saves after its result files fail as on a full disk):
// the window says so in words that hold, the file keeps the lot as not ended, and the program
// closed and started again with the lot's drives reseated runs nothing until START.
TEST_F(AutoStartRestartTest, ALotWhoseEndCouldNotBeRecordedWaitsForStartAfterARestart) {
    auto form = FirstLot();
    KeepConsole(*form);
    ASSERT_NO_FATAL_FAILURE(SwapEveryDrive(*form));
    {
        FileSizeLimit limit;
        mprun::SetFileJobStepHookForTest([&](mprun::FileJobStep step) {
            if (step == mprun::FileJobStep::Done)
                limit.Set();
        });
        ASSERT_NO_FATAL_FAILURE(Tick(*form));
        mprun::SetFileJobStepHookForTest({});
    }
    ASSERT_EQ(DailyLogLines().size(), 6u);
    AfterLot();
    const std::string told = "The end of the last lot could not be recorded in " +
                             (Home() / app::kLastLotFile).string() +
                             " (File too large): after a restart the automatic start waits for START.";
    EXPECT_NE(std::find(prompts_.Texts().begin(), prompts_.Texts().end(), QString::fromStdString(told)),
              prompts_.Texts().end());
    EXPECT_TRUE(console_.contains(QString::fromStdString(told))) << console_.join("\n").toStdString();
    EXPECT_NE(testsupport::ReadFile(Home() / app::kLastLotFile).find("[LastLot]\r\nEnded=0\r\n"), std::string::npos);

    form = RestartWithTheDrivesReseated(std::move(form));
    EXPECT_GE(console_.count(kEndNotRecorded), 2) << console_.join("\n").toStdString();
}

} // namespace
