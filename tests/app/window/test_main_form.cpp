// The main window on a copy of the sample program folder: the controls it builds, the
// start-up pass, the files of a normal and of a failed start.
#include "app/port_panel_widget.h"
#include "platform/host_tag.h"
#include "platform/paths.h"
#include "settings/pages/page_control_spec.h"
#include "window_fixture.h"
#include "zavuv/port_buffers.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::ReadFile;
using testsupport::WriteFile;
namespace fs = std::filesystem;
namespace pages = settings::pages;

namespace {

const char* const kPortPrefixes[] = {
    "PortLEdit",    "PortLEditWWN",          "PortBitBtn",      "PortCheckBox", "PortCGuage",
    "PortCGuageP",  "PortCycleCounterLabel", "StyletPgTimeBtn", "StyleCFTBtn",  "StyletSortResultBtn",
    "Order_LabEdit"};

int CountNamed(const QObject& root, const QString& name) {
    return static_cast<int>(root.findChildren<QObject*>(name).size());
}

// Puts keys at the head of [Setting] of the program folder's MPTOOL.ini (the first wins).
void SetSettingKeys(const std::string& lines) {
    const fs::path file = fs::path(platform::ProgramDir()) / "MPTOOL.ini";
    std::string ini = ReadFile(file);
    const auto at = ini.find("[Setting]");
    ASSERT_NE(at, std::string::npos);
    ini.insert(at + 9, "\r\n" + lines);
    WriteFile(file, ini);
}

} // namespace

TEST_F(WindowTest, BuildsEveryRunTimeAndNamedControlOnce) {
    auto form = NewForm();
    EXPECT_FALSE(form->StartFailed());
    for (int p = 0; p < 128; ++p) {
        const QString suffix = QString::number(p);
        auto* panel = form->findChild<QFrame*>("PortPanel" + suffix);
        ASSERT_NE(panel, nullptr) << p;
        EXPECT_TRUE(panel->isHidden());
        EXPECT_EQ(panel->property("tag").toInt(), p);
        EXPECT_EQ(PortPanel[static_cast<std::size_t>(p)], panel);
        for (const char* prefix : kPortPrefixes) {
            auto* child = panel->findChild<QWidget*>(prefix + suffix, Qt::FindDirectChildrenOnly);
            EXPECT_NE(child, nullptr) << prefix << p;
        }
    }
    EXPECT_EQ(PortLEdit[0]->EditLabel()->text(), "Port:1  SN");
    for (int k = 0; k < 16; ++k) {
        auto* box = form->findChild<QGroupBox*>(QString::asprintf("Main_SR_GB_%03d", k));
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isHidden());
        EXPECT_EQ(box->title(), QString::asprintf("[Port:%02d]", k + 1));
        EXPECT_EQ(box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 8);
    }
    int lunBoxes = 0;
    for (int c = 0; c < 4; ++c)
        for (int b = 0; b < 8; ++b)
            for (int l = 0; l < 4; ++l)
                lunBoxes += CountNamed(*form, QString::asprintf("Lun_CB_C%dB%dL%d", c, b, l));
    EXPECT_EQ(lunBoxes, 128);
    // A CE's LUNs side by side in their row, in LUN order.
    const QLayout* row = form->LunGB[3][7]->layout();
    ASSERT_NE(row, nullptr);
    EXPECT_LT(row->indexOf(form->LunCB[3][7][0]), row->indexOf(form->LunCB[3][7][3]));

    // Every named control of the tool bar, bottom panel and port area, once (the settings
    // forms' controls: test_page_captions).
    for (const pages::PageControlSpec& spec : pages::WindowFrameControls())
        EXPECT_EQ(CountNamed(*form, spec.name), 1) << spec.name;
    EXPECT_TRUE(form->MissingControlNames().isEmpty()) << form->MissingControlNames().join(",").toStdString();
}

TEST_F(WindowTest, StartUpPassArmsTheFirstDiscoveryAndNamesOnlyExistingControls) {
    auto form = NewForm();
    form->show();
    EXPECT_EQ(g_InitDome.load(), 0);
    form->FormShow();
    EXPECT_EQ(g_InitDome.load(), 1);
    EXPECT_TRUE(form->Timer129()->isActive());
    EXPECT_EQ(form->Timer129()->interval(), 1500);
    form->Timer129()->stop();
    form->FormShow(); // a settings reload runs it again
    EXPECT_TRUE(form->Timer129()->isActive());
    EXPECT_EQ(g_InitDome.load(), 1);
    form->Timer129()->stop();
    EXPECT_TRUE(form->MissingControlNames().isEmpty()) << form->MissingControlNames().join(",").toStdString();
    EXPECT_EQ(form->windowTitle(), "Dravo DVA7702/DVA7701 MP/SORT Tool A.0.09.019a_V2");
    auto* tabs = form->findChild<QTabWidget*>("SettingPageControl");
    EXPECT_FALSE(tabs->isTabVisible(8));
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(std::string(AP_INIState.sMPTimebitmap).size(), 7u);
    EXPECT_NE(std::string(AP_INIState.ToolPath), "");
}

// Command-line ticks run no check handler: the list holds exactly the items the line names,
// and the program path is part of the line.
TEST_F(WindowTest, CommandLineTicksOnlyTheNamedItems) {
    auto form = StartedForm();
    auto* list = form->findChild<QListWidget*>("FunCheckListBox");
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->count(), 5);
    struct Case {
        QStringList args;
        std::vector<int> ticked;
    };
    const Case cases[] = {
        {{"/opt/vorlane/vorlane", "ClearInitFunc", "InitFunc4"}, {4}},
        {{"/opt/InitFunc2/vorlane", "ClearInitFunc"}, {2}},
    };
    for (const Case& c : cases) {
        form->PaserCmdLine(c.args);
        std::vector<int> ticked;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                ticked.push_back(i);
        EXPECT_EQ(ticked, c.ticked) << c.args.join(' ').toStdString();
    }
}

TEST_F(WindowTest, NormalCloseWritesLayoutCountersAndSettings) {
    {
        auto form = NewForm();
        AP_INIState.totalCount = 12;
        AP_INIState.passCount = 10;
    }
    const std::string style = ReadFile(Home() / "Style.cs");
    EXPECT_NE(style.find("[Main]"), std::string::npos);
    EXPECT_NE(style.find("PortPanel127=Left 0 Top 3302 Width 996 Height 26"), std::string::npos);
    int entries = 0;
    for (std::size_t at = style.find("PortPanel"); at != std::string::npos; at = style.find("PortPanel", at + 1))
        ++entries;
    EXPECT_EQ(entries, 128);
    EXPECT_EQ(ReadFile(Home() / "log" / "DRVSSD.log"), "[TestRecord]\r\nTotalTestCount=12\r\nNumberOfPass=10\r\n");
    EXPECT_NE(ReadFile(Home() / "MPTOOL.ini").find("MPFwChannelSet3=255"), std::string::npos);
}

// Work files that killed saves left in the program, log and MES folders and beside a linked
// MPTOOL.ini's target go at the next start (those of a process that still runs stay).
TEST_F(WindowTest, StartRemovesTheWorkFilesOfKilledSaves) {
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string tag = "." + platform::HostTag();
    const std::string gone = tag + "." + std::to_string(dead) + ".0.tmp";
    const std::string running = tag + "." + std::to_string(::getppid()) + ".0.tmp";
    fs::create_directories(Home() / "log");
    fs::create_directories(Home() / "MES_Log");
    // MPTOOL.ini a link to a settings file in another folder, where its saves may leave theirs.
    const fs::path share = Home() / "station-share";
    fs::create_directories(share);
    fs::rename(Home() / "MPTOOL.ini", share / "MPTOOL.ini");
    fs::create_symlink(share / "MPTOOL.ini", Home() / "MPTOOL.ini");
    const std::vector<fs::path> left = {Home() / ("MPTOOL.ini" + gone),
                                        Home() / ("Style.cs" + gone),
                                        Home() / "log" / ("DRVSSD.log" + gone),
                                        Home() / "log" / ("20250305_000.txt" + gone),
                                        Home() / "MES_Log" / ("20250305_081234_SN1.slog" + gone),
                                        share / ("MPTOOL.ini" + gone)};
    for (const fs::path& f : left)
        WriteFile(f, "x");
    // A running save, another station's save in progress in the shared MES folder, a user's
    // file and an engineer's dated backup.
    const std::vector<fs::path> kept = {
        Home() / ("MPTOOL.ini" + running),
        Home() / "MES_Log" /
            ("20250305_081234_SN2.slog.vorlane-station2-0123456789abcdef." + std::to_string(dead) + ".0.tmp"),
        Home() / "log" / "notes.2026.12.tmp", Home() / "SYS" / "GDP.bin.20261213.0.tmp"};
    for (const fs::path& f : kept)
        WriteFile(f, "x");
    auto form = NewForm();
    for (const fs::path& f : left)
        EXPECT_FALSE(fs::exists(f)) << f;
    for (const fs::path& f : kept)
        EXPECT_TRUE(fs::exists(f)) << f;
}

TEST_F(WindowTest, MovedPanelComesBackAtNextStart) {
    {
        auto form = NewForm();
        PortPanel[5]->setGeometry(40, 600, 500, 30);
    }
    auto form = NewForm();
    EXPECT_EQ(PortPanel[5]->geometry(), QRect(40, 600, 500, 30));
    EXPECT_EQ(PortPanel[4]->geometry(), QRect(0, 104, 996, 26));
}

// A Style.cs damaged by a NUL byte: the start takes the default layout, the close writes the
// file anew and the next start has the moved panel back.
TEST_F(WindowTest, StyleFileWithANulIsWrittenAnewAtClose) {
    WriteFile(Home() / "Style.cs",
              std::string("\0[Main]\r\nLeft=5\r\n[Style]\r\nPortPanel5=Left 1 Top 1 Width 1 Height 1\r\n", 68));
    {
        auto form = NewForm();
        EXPECT_EQ(PortPanel[5]->geometry(), QRect(0, 130, 996, 26));
        PortPanel[5]->setGeometry(40, 600, 500, 30);
    }
    EXPECT_EQ(ReadFile(Home() / "Style.cs").find('\0'), std::string::npos);
    auto form = NewForm();
    EXPECT_EQ(PortPanel[5]->geometry(), QRect(40, 600, 500, 30));
}

// MPTOOL.ini and Style.cs that an editor saved with a UTF-8 byte-order mark, each opening with
// its first section's header: the start reads that section, and the close writes each file
// back with the section once, holding the station's values (not a second one of defaults).
TEST_F(WindowTest, SettingsAndLayoutBehindAByteOrderMarkKeepTheirFirstSection) {
    const std::string bom = "\xEF\xBB\xBF";
    std::string mptool = ReadFile(Home() / "MPTOOL.ini");
    mptool.erase(0, mptool.find("[Setting]"));
    const std::size_t timeOut = mptool.find("TimeOut=200");
    ASSERT_NE(timeOut, std::string::npos);
    mptool.replace(timeOut, 11, "TimeOut=7");
    WriteFile(Home() / "MPTOOL.ini", bom + mptool);
    WriteFile(Home() / "Style.cs", bom + "[Style]\r\nPortPanel5=Left 40 Top 600 Width 500 Height 30\r\n");
    const auto count = [](const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    {
        auto form = NewForm();
        const uint32_t watchdogMs = AP_INIState.TimeOut; // a packed field
        EXPECT_EQ(watchdogMs, 7u * 60 * 1000);
        EXPECT_EQ(PortPanel[5]->geometry(), QRect(40, 600, 500, 30));
    }
    const std::string saved = ReadFile(Home() / "MPTOOL.ini");
    EXPECT_EQ(count(saved, "[Setting]"), 1);
    EXPECT_EQ(count(saved, "TimeOut="), 1);
    const std::size_t at = saved.find("TimeOut=");
    EXPECT_EQ(saved.substr(at, saved.find_first_of("\r\n", at) - at), "TimeOut=7");
    const std::string style = ReadFile(Home() / "Style.cs");
    EXPECT_EQ(count(style, "[Style]"), 1);
    EXPECT_NE(style.find("PortPanel5=Left 40 Top 600 Width 500 Height 30"), std::string::npos);
}

// A FIFO in Style.cs's place holds neither the start nor the close: the start takes the
// default layout, the close leaves the FIFO as it is and says that the layout was not written.
TEST_F(WindowTest, StyleFileThatIsAFifoHoldsNeitherTheStartNorTheClose) {
    const fs::path style = Home() / "Style.cs";
    ASSERT_EQ(::mkfifo(style.c_str(), 0644), 0);
    {
        auto form = NewForm();
        EXPECT_EQ(PortPanel[5]->geometry(), QRect(0, 130, 996, 26));
    }
    struct stat st {};
    ASSERT_EQ(::lstat(style.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    bool told = false;
    for (const QString& text : prompts_.Texts())
        told = told || text.contains("Style.cs\" file cannot be written");
    EXPECT_TRUE(told);
}

// A failed start still builds and shows the window once, ends with 2 after its message, and
// saves nothing: the settings file stays byte for byte as it was.
TEST_F(WindowTest, FailedStartEndsWithTwoAndSavesNothing) {
    const std::string before = ReadFile(Home() / "MPTOOL.ini");
    for (const char* failure : {"missing TMC.ini", "port buffers"}) {
        settings::ScopedNotifyCollector notices;
        pages::ScopedPromptRecorder prompts;
        if (failure == std::string("missing TMC.ini"))
            fs::rename(Home() / "TMC.ini", Home() / "TMC.ini.away");
        else
            SetPortBufferAllocFailureForTest(1);
        {
            auto form = NewForm();
            EXPECT_TRUE(form->StartFailed()) << failure;
            EXPECT_EQ(form->StartExitCode(), 2) << failure;
            EXPECT_NE(PortPanel[127], nullptr) << failure; // the window is still built, to show once
        }
        SetPortBufferAllocFailureForTest(0);
        if (fs::exists(Home() / "TMC.ini.away"))
            fs::rename(Home() / "TMC.ini.away", Home() / "TMC.ini");
        EXPECT_EQ(ReadFile(Home() / "MPTOOL.ini"), before) << failure;
        EXPECT_FALSE(fs::exists(Home() / "log" / "DRVSSD.log")) << failure;
        EXPECT_FALSE(PortBuffersAllocated()) << failure;
        EXPECT_EQ(notices.notices().size() + prompts.Requests().size(), 1u) << failure; // said why, once
    }
}

TEST_F(WindowTest, LogFolderThatCannotBeMadeEndsConstruction) {
    SetSettingKeys("LogPath=MPTOOL.ini/log");
    try {
        NewForm();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot create log directory.");
    }
    EXPECT_EQ(MainForm, nullptr);
}

// The program folder must fit ToolPath (259 characters and its separator); above 200 the
// start goes on with a warning.
TEST_F(WindowTest, ProgramFolderLength) {
    struct Case {
        std::size_t length;
        bool refused;
        bool warned;
    } cases[] = {{150, false, false}, {230, false, true}, {300, true, false}};
    for (const Case& c : cases) {
        fs::path deep = Home();
        while (deep.string().size() + 1 < c.length)
            deep /= std::string(std::min<std::size_t>(60, c.length - deep.string().size() - 1), 'd');
        fs::create_directories(deep);
        fs::copy(VORLANE_SAMPLE_DIR, deep, fs::copy_options::recursive | fs::copy_options::skip_existing);
        testsupport::ScopedWorkDir there(deep);
        pages::ScopedPromptRecorder prompts;
        auto form = NewForm();
        EXPECT_EQ(form->StartFailed(), c.refused) << c.length;
        if (!c.refused)
            form->StartUpPass();
        form->Timer129()->stop();
        bool warned = false;
        for (const QString& text : prompts.Texts())
            warned = warned || text == "Package dir Path length too long!";
        EXPECT_EQ(warned, c.warned || c.refused) << c.length;
    }
}

TEST_F(WindowTest, DisplayKeysOfTheSettings) {
    SetSettingKeys("LogPath=Logs\\Line3\r\nCustomTitle=Line 3\r\nBackGroundText=LINE A\r\nBackGroundColor=notacolour");
    WriteFile(Home() / "Logs" / "Line3" / "DRVSSD.log", "[TestRecord]\nTotalTestCount=12\nNumberOfPass=10\n");
    auto form = NewForm();
    EXPECT_FALSE(form->StartFailed());
    EXPECT_EQ(form->sLogPath, (Home() / "Logs" / "Line3").string() + "/");
    EXPECT_EQ(form->windowTitle(), "Dravo DVA7702/DVA7701 MP/SORT Tool A.0.09.019a_V2 - Line 3");
    EXPECT_EQ(form->findChild<QLabel*>("BackGroundLabel2")->text(), "LINE A");
    EXPECT_EQ(form->findChild<QLineEdit*>("YieldLabeledEdit")->text(), "10 / 12");
    // A colour text that is no colour is reported; the start goes on.
    bool reported = false;
    for (const QString& text : prompts_.Texts())
        reported = reported || text == "'notacolour' is not a valid integer value";
    EXPECT_TRUE(reported);
    EXPECT_TRUE(form->findChild<QLabel*>("CRC32Label")->text().startsWith("CRC32: "));
}
