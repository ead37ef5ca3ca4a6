// The bar-code prompt: its captions and stores per kind and mode, the MES lookup's texts, and
// the form offscreen with a fake MES client (a script that records its arguments and prints
// a scripted reply).
#include "app/main_globals.h"
#include "dialogs/barcode_input_form.h"
#include "dialogs/barcode_store.h"
#include "dialogs/main_form_services.h"
#include "dialogs/mes_client.h"
#include "dialogs/mes_lookup.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "records/ap_inistate.h"
#include "records/fixed_text.h"
#include "settings/pages/prompts.h"
#include "support/process_runs.h"
#include "support/settled_layout.h"
#include "support/temp_dir.h"
#include "zavuv/usb_topology_record.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

TEST(BarcodeStore, PromptsPerKindAndMode) {
    struct Case {
        int kind, mode, port;
        const char* caption;
        const char* label;
        int max;
    };
    const Case cases[] = {
        {1, 0, 5, "Please Input the SN(Port5)", "Serial Number", 20},
        {1, 1, 5, "Please Input the SN", "Serial Number", 20},
        {2, 2, 5, "Please Input the WWN", "WWN", 20},
        {3, 7, 12, "Please Input the PPID(Port12)", "Customer P/N(PPID)", 23},
        {4, 0, 1, "Please Input the PSID(Port1)", "PSID", 32},
    };
    for (const Case& c : cases) {
        const auto p = BarcodePromptFor(c.kind, c.mode, c.port);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->caption, c.caption);
        EXPECT_EQ(p->label, c.label);
        EXPECT_EQ(p->maxLength, c.max);
    }
    EXPECT_FALSE(BarcodePromptFor(5, 0, 1));
}

TEST(BarcodeStore, StoresPerKindAndMode) {
    struct Slots {
        std::array<char, 50> record{};
        std::array<std::array<char, 34>, 3> table{}; // ports 1..3
        std::array<char, 40> common{};
        BarcodeFields Fields(int port) {
            return {record, port >= 1 && port <= 3 ? std::span<char>(table[port - 1]) : std::span<char>(), common};
        }
    };
    auto text = [](std::span<const char> f) { return std::string(f.data(), strnlen(f.data(), f.size())); };

    // Mode 1: the common slot only, no lookup; the port's slot and record stay as they were.
    Slots s;
    s.table[1].fill('z');
    BarcodeStoreOutcome o = StoreBarcode(1, 1, 2, "SN1", s.Fields(2), true);
    EXPECT_TRUE(o.stored);
    EXPECT_FALSE(o.runLookup);
    EXPECT_EQ(text(s.common), "SN1");
    EXPECT_EQ(s.table[1][0], 'z');
    EXPECT_EQ(text(s.record), "");

    // Mode 0: the port's slot (zeroed whole first) and record; the neighbours stay.
    o = StoreBarcode(4, 0, 2, "PSID-0123456789", s.Fields(2), true);
    EXPECT_FALSE(o.runLookup);
    EXPECT_EQ(text(s.table[1]), "PSID-0123456789");
    EXPECT_EQ(s.table[1][20], '\0');
    EXPECT_EQ(text(s.table[0]), "");
    EXPECT_EQ(text(s.record), "PSID-0123456789");
    EXPECT_EQ(o.logLine, "######### - Port 2 PSID is ***********6789\n"); // masked

    // A WWN goes per port in every mode; over 17 characters it is refused and nothing changes.
    o = StoreBarcode(2, 1, 3, "5000000000000001", s.Fields(3), false);
    EXPECT_EQ(text(s.table[2]), "5000000000000001");
    o = StoreBarcode(2, 0, 3, "500000000000000123", s.Fields(3), false);
    EXPECT_FALSE(o.stored);
    EXPECT_FALSE(o.refusal.empty());
    EXPECT_EQ(text(s.table[2]), "5000000000000001");

    // An SN per port runs the lookup when it is on; port 0 stores nothing but still logs.
    Slots t;
    o = StoreBarcode(1, 2, 1, "0A0020000001", t.Fields(1), true);
    EXPECT_TRUE(o.runLookup);
    EXPECT_EQ(o.logLine, "######### - Port 1 SN is 0A0020000001 (BarCodeInputMode(0))\n");
    Slots u;
    o = StoreBarcode(3, 0, 0, "PP", u.Fields(0), false);
    EXPECT_TRUE(o.stored);
    EXPECT_EQ(text(u.record), ""); // the record of no port is not written
}

TEST(MesLookup, SnCheckReplyAndVerdict) {
    for (const char* sn : {"0A0020000001", "9Zab2xyz0000"})
        EXPECT_TRUE(SnFitForMesLookup(sn)) << sn;
    for (const char* sn : {"0A002000001", "0A00200000012", "0A0030000001", "AA0020000001", "0a0020000001",
                           "1A&&2&calc&x", "0A00 2000001", "0A0020000\xc3\xa9"})
        EXPECT_FALSE(SnFitForMesLookup(sn)) << sn;
    EXPECT_EQ(MesRequestArgument("0A0020000001", "10.0.0.7"), "{name=GET_WWN}{value=SN:0A0020000001@IP:10.0.0.7}");

    EXPECT_EQ(MesReplyText("a  b\r\n]} c"), " a b ]}");
    EXPECT_EQ(MesReplyText("x ]}y z"), " x ]}y");
    EXPECT_EQ(MesReplyText("no end"), " no end");
    EXPECT_EQ(MesReplyText(""), "");
    const std::string longWord(1030, 'w');
    EXPECT_EQ(MesReplyText(longWord), " " + std::string(1023, 'w') + " wwwwwww");
    // A runaway client's megabyte: only its first 64 KB are read, so an end marker or a WWN
    // further on is never reached.
    std::string big;
    while (big.size() < (1u << 20))
        big += "word ";
    EXPECT_LE(MesReplyText(big).size(), kMesReplyReadLimit + 1);
    EXPECT_EQ(MesReplyText(big + "MES_OK:5000C500AB12CD34]}").find("]}"), std::string::npos);
    EXPECT_EQ(MesReplyText("{MES_OK:5000C500AB12CD34]} " + big), " {MES_OK:5000C500AB12CD34]}");

    MesVerdict v = JudgeMesReply(" {MES_OK:5000C500AB12CD34]}");
    EXPECT_TRUE(v.ok);
    EXPECT_EQ(v.wwn, "5000C500AB12CD34");
    EXPECT_EQ(v.okPosition, 3);
    v = JudgeMesReply(" MES_ERROR MES_OK=5000C500AB12CD34 ]}");
    EXPECT_TRUE(v.ok);
    v = JudgeMesReply(" MES_OK:5000C500AB12CDZZ]}"); // not hexadecimal
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(v.message, "MES reply holds no valid WWN");
    v = JudgeMesReply(" MES_OK:5000]}");
    EXPECT_FALSE(v.ok);
    v = JudgeMesReply(" {r=MES_ERROR:SN unknown]} tail");
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(v.message, "MES_ERROR:SN unknown");
    EXPECT_EQ(JudgeMesReply(" abc]}").message, " abc]");
    EXPECT_EQ(JudgeMesReply(" abc MES_ERROR").message, "");
    EXPECT_EQ(JudgeMesReply("").message, "");
}

// The window's services as a test records them.
struct BarcodeServices : MainFormServices {
    int kind = 1;
    std::array<std::array<char, 40>, 128> sn{};
    std::array<std::array<char, 18>, 128> wwn{};
    std::array<char, 40> commonSN{};
    int BarcodeKind() override { return kind; }
    std::span<char> BarcodeSlot(int k, int port) override {
        if (port == -1)
            return k == 1 ? std::span<char>(commonSN) : std::span<char>();
        if (k == 1)
            return sn[static_cast<std::size_t>(port)];
        if (k == 2)
            return wwn[static_cast<std::size_t>(port)];
        return {};
    }
    std::string LocalIPAddress() override { return "10.1.2.3"; }
};

class BarcodeFormTest : public ::testing::Test {
protected:
    BarcodeFormTest() {
        saved_ = AP_INIState;
        platform::SetProgramDir(dir_.path());
        InstallServices(&services_);
        AP_INIState.BarCodeInputMode = 0;
        AP_INIState.EnORVEXWWN = 0;
        AP_INIState.EnShowBarcodeInDeviceNumSequency = 0;
    }
    ~BarcodeFormTest() override {
        InstallServices(nullptr);
        platform::SetProgramDir({});
        AP_INIState = saved_;
        gPortDevInfo[0] = PortDevInfo{};
        gPortDevInfo[1] = PortDevInfo{};
    }
    // The fake client: records its arguments, then prints reply (or sleeps for ever).
    void FakeClient(const std::string& reply, bool hang = false) {
        const std::filesystem::path script = dir_ / "Pennabox.exe";
        std::ofstream(script) << "#!/bin/sh\n"
                              << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << (dir_ / "argv.txt").string()
                              << "'; done\n"
                              << (hang ? "exec sleep 60\n" : "cat '" + (dir_ / "reply.txt").string() + "'\n");
        std::ofstream(dir_ / "reply.txt") << reply;
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    std::string Argv() {
        std::ifstream f(dir_ / "argv.txt");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static std::string Text(std::span<const char> f) { return std::string(f.data(), strnlen(f.data(), f.size())); }
    // The SN prompt of port 1 with the MES lookup on, shown, and an SN scanned into it.
    void ScanSnWithLookup(TBarcodeInputBoxForm& form, const char* sn) {
        AP_INIState.EnORVEXWWN = 1;
        form.m_SelectedPort = 1;
        services_.kind = 1;
        form.show();
        form.FormShow();
        form.Edit()->setText(sn);
        form.OKButtonClick();
    }

    AP_INIState_T saved_{};
    testsupport::TempDir dir_;
    testsupport::ScopedWorkDir work_{dir_.path()};
    platform::VirtualClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    settings::pages::ScopedPromptRecorder prompts_;
    BarcodeServices services_;
};

TEST_F(BarcodeFormTest, EnterIsOkCancelStoresNothingAndScreenshot) {
    TBarcodeInputBoxForm form;
    form.m_SelectedPort = 2;
    services_.kind = 1;
    form.FormShow();
    EXPECT_EQ(form.windowTitle(), "Please Input the SN(Port2)");
    EXPECT_EQ(form.EditLabel()->text(), "Serial Number");
    EXPECT_EQ(form.Edit()->maxLength(), 20);

    // Cancel: nothing stored.
    form.Edit()->setText("CANCELLED");
    form.CancelButtonClick();
    EXPECT_EQ(Text(services_.sn[1]), "");
    EXPECT_EQ(Text(gPortDevInfo[1].sSerialNumber), "");

    // Enter in the edit stores as OK does, once.
    form.show();
    form.FormShow();
    form.Edit()->setText("SN-42");
    const std::filesystem::path shot = std::filesystem::path(VORLANE_SCREENSHOT_DIR) / "barcode_input_form.png";
    std::filesystem::create_directories(shot.parent_path());
    ASSERT_TRUE(testsupport::SaveSettledPicture(form, shot));
    std::cout << "screenshot: " << shot.string() << std::endl;
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(form.Edit(), &enter);
    EXPECT_EQ(Text(services_.sn[1]), "SN-42");
    EXPECT_EQ(Text(gPortDevInfo[1].sSerialNumber), "SN-42");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());

    // The Seq. panel: the last matching slot wins; no match keeps the previous text.
    AP_INIState.EnShowBarcodeInDeviceNumSequency = 1;
    AP_INIState.DevicePortNum[2] = 2;
    AP_INIState.DevicePortNum[6] = 2;
    form.FormShow();
    EXPECT_EQ(form.DeviceNumberPanel()->text(), "7");
    form.m_SelectedPort = 9;
    form.FormShow();
    EXPECT_EQ(form.DeviceNumberPanel()->text(), "7");
}

TEST_F(BarcodeFormTest, MesLookupWithFakeClient) {
    TBarcodeInputBoxForm form;
    // Missing client: its message, the SN stays stored, the form stays open.
    ScanSnWithLookup(form, "0A0020000001");
    ASSERT_EQ(prompts_.Texts().size(), 1u);
    EXPECT_EQ(prompts_.Texts()[0].toStdString(), "MES client not found: " + (dir_ / "Pennabox.exe").string());
    EXPECT_EQ(Text(services_.sn[0]), "0A0020000001");
    EXPECT_TRUE(form.isVisible());

    // A client file that is there but cannot be run says so, not that the reply is missing.
    const std::filesystem::path client = dir_ / "Pennabox.exe";
    std::ofstream(client) << "#!/bin/sh\necho '{MES_OK:5000C500AB12CD34]}'\n";
    std::filesystem::permissions(client, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    form.Edit()->setText("0A0020000001");
    form.OKButtonClick();
    ASSERT_EQ(prompts_.Texts().size(), 2u);
    EXPECT_TRUE(prompts_.Texts()[1].startsWith("MES client could not be started: " + QString::fromStdString(client)))
        << prompts_.Texts()[1].toStdString();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.Edit()->text().isEmpty());
    EXPECT_EQ(Text(services_.wwn[0]), "");

    // Success: one argument, no shell; the WWN goes to the port's record and slot.
    FakeClient("header\n{MES_OK:5000C500AB12CD34]} trailer\n");
    form.Edit()->setText("0A0020000001");
    form.OKButtonClick();
    EXPECT_EQ(Argv(), "{name=GET_WWN}{value=SN:0A0020000001@IP:10.1.2.3}\n");
    EXPECT_EQ(Text(services_.wwn[0]), "5000C500AB12CD34");
    EXPECT_EQ(Text(gPortDevInfo[0].sWWN), "5000C500AB12CD34");
    EXPECT_FALSE(form.isVisible());

    // MES_ERROR: the error part is shown, no WWN, the form stays open with an empty edit.
    std::filesystem::remove(dir_ / "argv.txt");
    services_.wwn[0].fill(0);
    FakeClient("{MES_ERROR:unknown SN]}");
    form.show();
    form.Edit()->setText("0A0020000002");
    form.OKButtonClick();
    EXPECT_EQ(prompts_.Texts().back().toStdString(), "MES_ERROR:unknown SN");
    EXPECT_EQ(Text(services_.wwn[0]), "");
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.Edit()->text().isEmpty());

    // A text that could do harm in a command line never starts the client.
    std::filesystem::remove(dir_ / "argv.txt");
    const std::size_t shown = prompts_.Texts().size();
    form.Edit()->setText("1A&&2&calc&x");
    form.OKButtonClick();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "argv.txt"));
    EXPECT_EQ(prompts_.Texts().size(), shown); // silent
    EXPECT_TRUE(form.Edit()->text().isEmpty());

    // Mode 1: the common SN only, and no lookup.
    AP_INIState.BarCodeInputMode = 1;
    form.Edit()->setText("0A0020000003");
    form.OKButtonClick();
    EXPECT_EQ(Text(services_.commonSN), "0A0020000003");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "argv.txt"));
}

// A station file that is there but cannot be read names no client: the one in the program
// folder (the default) is not run in its place; the operator is told why, the SN stays.
TEST_F(BarcodeFormTest, UnreadableStationFileRunsNoClient) {
    FakeClient("{MES_OK:5000C500AB12CD34]}");
    std::filesystem::create_directory(dir_ / "Station.ini");
    TBarcodeInputBoxForm form;
    ScanSnWithLookup(form, "0A0020000001");
    ASSERT_EQ(prompts_.Texts().size(), 1u);
    EXPECT_EQ(prompts_.Texts()[0].toStdString(), "MES client not run: The station file " +
                                                     (dir_ / "Station.ini").string() +
                                                     " cannot be read (it is not a regular file)");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "argv.txt"));
    EXPECT_EQ(Text(services_.sn[0]), "0A0020000001");
    EXPECT_EQ(Text(services_.wwn[0]), "");
    EXPECT_TRUE(form.isVisible());
}

// While a slow client answers, the window's timers keep running; the dialog takes no input
// meanwhile, and the reply is stored once it comes. The client answers once the window's timer
// has ticked ten times while it ran (or after 20 s, for a window that does not run meanwhile).
TEST_F(BarcodeFormTest, SlowClientLeavesTheWindowRunning) {
    AP_INIState.EnORVEXWWN = 1;
    TBarcodeInputBoxForm form;
    form.m_SelectedPort = 1;
    services_.kind = 1;
    const std::filesystem::path script = dir_ / "Pennabox.exe";
    const std::filesystem::path ticked = dir_ / "ticked";
    std::ofstream(script) << "#!/bin/sh\ni=0\nwhile [ ! -e '" << ticked.string()
                          << "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                             "echo '{MES_OK:5000C500AB12CD34]}'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    form.show();
    form.FormShow();
    int ticks = 0;
    bool enabledMeanwhile = true;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 10)
            std::ofstream{ticked};
        enabledMeanwhile = enabledMeanwhile && form.isEnabled();
    });
    timer.start(10);
    form.Edit()->setText("0A0020000001");
    form.OKButtonClick();
    EXPECT_GE(ticks, 10);
    EXPECT_FALSE(enabledMeanwhile);
    EXPECT_TRUE(form.isEnabled());
    EXPECT_EQ(Text(services_.wwn[0]), "5000C500AB12CD34");
    EXPECT_FALSE(form.isVisible());
}

// The hanging client and the child it started both end when its time is up.
TEST_F(BarcodeFormTest, HangingClientIsKilledWithWhatItStarted) {
    const std::filesystem::path script = dir_ / "Pennabox.exe";
    std::ofstream(script) << "#!/bin/sh\nsleep 60 &\necho $! > '" << (dir_ / "child.pid").string()
                          << "'\nexec sleep 60\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::filesystem::path log = dir_ / "log.txt";
    std::ofstream(log) << "stale reply";
    // Its time is up long after it has started its child (a start takes milliseconds).
    const MesClientRun run = RunMesClient(script, "{name=GET_WWN}", log, 3000);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.finished);
    EXPECT_EQ(run.error, "MES client did not end in time");
    EXPECT_FALSE(std::filesystem::exists(log)); // neither the stale nor a partial reply is read
    pid_t child = 0;
    std::ifstream(dir_ / "child.pid") >> child;
    ASSERT_GT(child, 0);
    for (int i = 0; i < 3000 && testsupport::ProcessRuns(child); ++i) // a bound only a hang passes
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(testsupport::ProcessRuns(child));
    if (testsupport::ProcessRuns(child))
        ::kill(child, SIGKILL);
}

} // namespace
