// START in the window on simulated drives: the progress animation shows while the run goes
// on and is gone after it, and the first run's result lines carry the stamp START made.
#include "app/progress_animation.h"
#include "demo_drives_fixture.h"
#include "platform/debug_output.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

class WindowRunTest : public DemoDrivesTest {
protected:
    std::unique_ptr<TMainForm> ReadyForm();
    // MPTOOL.ini's line "\n<key>=0" set to 1.
    void SwitchOn(const std::string& key) {
        std::string ini = testsupport::ReadFile(Home() / "MPTOOL.ini");
        const std::size_t at = ini.find("\n" + key + "=0");
        ASSERT_NE(at, std::string::npos) << key;
        ini.replace(at + key.size() + 2, 1, "1");
        testsupport::WriteFile(Home() / "MPTOOL.ini", ini);
    }
};

// The window after its first discovery, with one item ticked and not Download (whose firmware
// file the run would need).
std::unique_ptr<TMainForm> WindowRunTest::ReadyForm() {
    auto form = NewForm();
    form->show();
    form->FormShow();
    form->OnTimer129();
    EXPECT_TRUE(ProcessUntil([&] { return form->DiscoveryDone(); }));
    if (auto* list = form->findChild<QListWidget*>("FunCheckListBox"))
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(i == 0 ? Qt::Checked : Qt::Unchecked);
    return form;
}

TEST_F(WindowRunTest, FirstRunAnimatesAndItsLinesCarryTheStartStamp) {
    auto form = ReadyForm();
    auto* image = form->findChild<QLabel*>("ProgressImage");
    ASSERT_NE(image, nullptr);
    const std::size_t startupPrompts = prompts_.Texts().size();
    bool animated = false;
    form->findChild<QAbstractButton*>("ExecuteButton")->click();
    ASSERT_TRUE(ProcessUntil([&] {
        if (gZQGlobal.pMyThread != nullptr && !image->isHidden() && !image->pixmap().isNull())
            animated = true;
        return form->bRunInProgress == 0;
    }));
    const auto texts = prompts_.Texts();
    for (std::size_t i = startupPrompts; i < texts.size(); ++i)
        ADD_FAILURE() << texts[i].toStdString();
    EXPECT_TRUE(animated);
    // The run's end gives START the focus back: Enter or Space starts the next run.
    EXPECT_EQ(form->focusWidget(), form->findChild<QWidget*>("ExecuteButton"));
    EXPECT_EQ(gZQGlobal.pMyThread, nullptr);
    EXPECT_TRUE(image->isHidden());
    EXPECT_TRUE(image->pixmap().isNull());

    const std::string stamp = form->szRunStartTime;
    ASSERT_EQ(stamp.size(), 20u) << stamp; // "YYYY/MM/DD hh:mm:ss\t"
    std::string log;
    for (const auto& e : std::filesystem::directory_iterator(Home() / "log"))
        if (std::string text = testsupport::ReadFile(e.path()); text.find("StartTime") != std::string::npos)
            log = text; // the daily result log
    for (const char* port : {"\t000001\t", "\t000002\t", "\t000003\t"})
        EXPECT_NE(log.find(port + stamp), std::string::npos) << log;
}

// [Setting] EnFlashPNnID set in MPTOOL.ini: the daily result log gets the flash part number and
// ID columns, in its header and in every port's line.
TEST_F(WindowRunTest, FlashPartColumnsFollowTheSetting) {
    SwitchOn("EnFlashPNnID");
    auto form = ReadyForm();
    form->findChild<QAbstractButton*>("ExecuteButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }));
    std::string log;
    for (const auto& e : std::filesystem::directory_iterator(Home() / "log"))
        if (std::string text = testsupport::ReadFile(e.path()); text.find("StartTime") != std::string::npos)
            log = text;
    EXPECT_NE(log.find(" WWN\t NANDFlashPartNumber\t ID\t"), std::string::npos) << log;
    std::size_t lines = 0;
    for (std::size_t from = 0;
         (from = log.find("\tWBGT512A1\t 0xA5 0x3C 0x98 0xB3 0x76 0xE2\t", from)) != std::string::npos; ++from)
        ++lines;
    EXPECT_EQ(lines, 3u) << log;
}

// A MES log root that is not there: START says so once, each port's end logs its failed
// folder, and the run goes on to its end.
TEST_F(WindowRunTest, MissingMesLogRootIsLoggedOnceAtStart) {
    testsupport::WriteFile(Home() / "Station.ini", "[Station]\nMesLogRoot=/nonexistent/mes-root\n");
    std::mutex mutex;
    int missing = 0, failedFolders = 0;
    platform::SetDebuggerSink([&](std::string_view line) {
        std::lock_guard lock(mutex);
        missing += line.find("MES log root /nonexistent/mes-root is missing") != std::string_view::npos ? 1 : 0;
        failedFolders += line.find("create dir Fail(03) !!") != std::string_view::npos ? 1 : 0;
    });
    auto form = ReadyForm();
    form->findChild<QAbstractButton*>("ExecuteButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }));
    platform::SetDebuggerSink({});
    EXPECT_TRUE(form->RunCompleted());
    EXPECT_EQ(missing, 1);
    EXPECT_EQ(failedFolders, 3);
}

// A station file that is there but cannot be read (here a folder in its place) names no MES
// log root: START says so once in the window, no port writes its MES log (not into the
// program folder's MES_Log, the default, either), and the run goes on to its end.
TEST_F(WindowRunTest, UnreadableStationFileWritesNoMesLogAnywhere) {
    std::filesystem::create_directory(Home() / "Station.ini");
    std::mutex mutex;
    int refused = 0;
    platform::SetDebuggerSink([&](std::string_view line) {
        std::lock_guard lock(mutex);
        refused += line.find("MES log not written: The station file") != std::string_view::npos ? 1 : 0;
    });
    auto form = ReadyForm();
    QStringList lines;
    QObject::connect(form.get(), &TMainForm::consoleLine, [&](const QString& line) { lines << line; });
    form->findChild<QAbstractButton*>("ExecuteButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }));
    platform::SetDebuggerSink({});
    EXPECT_TRUE(form->RunCompleted());
    EXPECT_EQ(refused, 3);
    const std::string told = "The station file " + (Home() / "Station.ini").string() +
                             " cannot be read (it is not a regular file): this run writes no MES station log";
    EXPECT_EQ(lines.count(QString::fromStdString(told)), 1) << lines.join("\n").toStdString();
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(Home() / "MES_Log", ec) || !std::filesystem::exists(Home() / "MES_Log"));
}

// A TMC.ini or Dram.ini saved with lone CRs after the load would give the drives no timing or
// DRAM values of its own: START is refused, naming the file, which stays as it is.
TEST_F(WindowRunTest, TimingOrDramFileWithCrOnlyLineEndsStopsStart) {
    for (const char* name : {"TMC.ini", "Dram.ini"}) {
        SCOPED_TRACE(name);
        const std::string good = testsupport::ReadFile(Home() / name);
        auto form = ReadyForm();
        std::string text;
        for (char c : good) // every line end a lone CR
            if (c != '\n' || (!text.empty() && text.back() != '\r'))
                text += c == '\n' ? '\r' : c;
        testsupport::WriteFile(Home() / name, text);
        form->findChild<QAbstractButton*>("ExecuteButton")->click();
        ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }));
        const auto texts = prompts_.Texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back().toStdString(), "The file " + (Home() / name).string() +
                                                  " has CR-only line ends: save it with CR LF or LF; nothing is "
                                                  "read or written");
        EXPECT_EQ(testsupport::ReadFile(Home() / name), text);
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(Home() / "log", ec))
            EXPECT_EQ(testsupport::ReadFile(e.path()).find("StartTime"), std::string::npos) << e.path(); // no run
        form.reset();
        testsupport::WriteFile(Home() / name, good);
    }
}

// A Dram.ini without the profile the settings choose stops START before any worker.
TEST_F(WindowRunTest, MissingDramProfileStopsStart) {
    std::string dram = testsupport::ReadFile(Home() / "Dram.ini");
    const std::size_t at = dram.find("[DRAM_PROFILE_000]");
    ASSERT_NE(at, std::string::npos);
    dram.replace(at, 18, "[DRAM_PROFILE_100]");
    testsupport::WriteFile(Home() / "Dram.ini", dram);
    auto form = ReadyForm();
    form->findChild<QAbstractButton*>("ExecuteButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }));
    const auto texts = prompts_.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().toStdString(), "[DRAM_PROFILE_000] is not exist! Please check Dram setting");
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Home() / "log", ec))
        EXPECT_EQ(testsupport::ReadFile(e.path()).find("StartTime"), std::string::npos) << e.path(); // no run
}

// Erase Search and Inherit FW both set in MPTOOL.ini (no other type): the radio group shows one type, START
// turns it into exactly one flag, and the worker's Preformat runs as an erase search.
TEST_F(WindowRunTest, PreformatTypesReachTheWorkerAsOneFlag) {
    std::string ini = testsupport::ReadFile(Home() / "MPTOOL.ini");
    for (const auto& [key, value] : {std::pair{"EnFactoryBad=", "0"}, {"EnInheritFW=", "1"}, {"EnEraseSearch=", "1"}}) {
        const std::size_t at = ini.find(std::string("\n") + key);
        ASSERT_NE(at, std::string::npos) << key;
        ini.replace(ini.find('=', at) + 1, 1, value);
    }
    testsupport::WriteFile(Home() / "MPTOOL.ini", ini);
    std::mutex mutex;
    std::vector<std::string> lines;
    platform::SetDebuggerSink([&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    auto form = ReadyForm();
    auto* list = form->findChild<QListWidget*>("FunCheckListBox");
    ASSERT_NE(list, nullptr);
    bool ticked = false;
    for (int i = 0; i < list->count(); ++i) {
        const bool preformat = list->item(i)->text() == "Preformat";
        ticked = ticked || preformat;
        list->item(i)->setCheckState(preformat ? Qt::Checked : Qt::Unchecked);
    }
    ASSERT_TRUE(ticked);
    form->findChild<QAbstractButton*>("ExecuteButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }));
    platform::SetDebuggerSink({});
    int erase = 0, other = 0;
    for (const std::string& line : lines) {
        if (line.find("Preformat##################### ") == std::string::npos)
            continue;
        if (line.find("enEraseReBuildBad =1, enLaterToEarly =0") != std::string::npos)
            ++erase;
        else
            ++other;
    }
    EXPECT_GT(erase, 0);
    EXPECT_EQ(other, 0);
}

} // namespace

namespace {

// The raw dumps that [RDSetting] DumpDebugFile turns on are saved as the station saves its
// files: what stands at a dump's name in the working folder is replaced, never followed or
// opened. A FIFO (which no one reads) holds no worker, a link leaves the file it names as it
// was, and a folder that keeps a dump from its name is logged with the reason; the run goes
// on to its end either way.
TEST_F(WindowRunTest, RawDumpsReplaceWhatStandsAtTheirNames) {
    SwitchOn("DumpDebugFile");
    const std::filesystem::path work = std::filesystem::current_path();
    ASSERT_EQ(::mkfifo((work / "ZQ_GetChipID.raw").c_str(), 0600), 0); // each port's worker
    testsupport::WriteFile(Home() / "elsewhere.bin", "not a dump");
    std::filesystem::create_symlink(Home() / "elsewhere.bin", work / "WriteCodeToMem.bin");
    std::filesystem::create_directory(work / "Org_WriteGDPToMem.bin"); // START's own dump
    std::mutex mutex;
    std::vector<std::string> told;
    platform::SetDebuggerSink([&](std::string_view line) {
        std::lock_guard lock(mutex);
        if (line.find("Raw dump") != std::string_view::npos)
            told.emplace_back(line.substr(line.find("Raw dump")));
    });
    auto form = ReadyForm();
    form->findChild<QAbstractButton*>("ExecuteButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }));
    platform::SetDebuggerSink({});
    EXPECT_TRUE(form->RunCompleted());
    for (const char* name : {"ZQ_GetChipID.raw", "WriteCodeToMem.bin"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(work / name))) << name;
    }
    EXPECT_EQ(testsupport::ReadFile(Home() / "elsewhere.bin"), "not a dump");
    EXPECT_TRUE(std::filesystem::is_directory(work / "Org_WriteGDPToMem.bin"));
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told[0], "Raw dump Org_WriteGDPToMem.bin cannot be created: Is a directory\n");
}

} // namespace
