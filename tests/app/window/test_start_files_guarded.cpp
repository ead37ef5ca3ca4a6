// The files a start reads whole, MPTOOL.ini and DRVSSD.log, and DRVSSD.log again at the run's
// end: whatever stands in their place (a FIFO, a link to /dev/zero, a file over 4 MiB) never
// holds the start or the run's end, never takes the program's memory, and is never written over.
// A refused MPTOOL.ini ends the start as an unreadable one does; a refused DRVSSD.log is told
// once, and the counters start at 0 / 0.
#include "demo_drives_fixture.h"
#include "mprun/result_files_journal.h"
#include "platform/paths.h"
#include "platform/station_owners.h"
#include "program_run.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProcessEnvironment>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kOverBound = (4u << 20) + 1;

// What stands at a path, read without opening it: its kind, a link's target, a file's bytes.
std::string Entry(const fs::path& p) {
    const fs::file_status st = fs::symlink_status(p);
    if (fs::is_symlink(st))
        return "link to " + fs::read_symlink(p).string();
    if (fs::is_fifo(st))
        return "FIFO";
    if (fs::is_regular_file(st))
        return "file of " + std::to_string(fs::file_size(p)) + " bytes: " + testsupport::ReadFile(p);
    return "other";
}

// The things that take a file's place, each made at path; the last keeps a regular file's
// place with content over the bound (a settings or counters file grown by a fault).
struct StandIn {
    const char* what;
    std::function<void(const fs::path&)> make;
};
std::vector<StandIn> StandIns(const std::string& regularText) {
    return {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"a file over 4 MiB",
         [regularText](const fs::path& p) {
             std::string text = regularText;
             while (text.size() < kOverBound)
                 text += ";" + std::string(126, '-') + "\r\n";
             testsupport::WriteFile(p, text);
         }},
    };
}

} // namespace

// The whole program: an MPTOOL.ini it cannot read whole ends the start with 2 after the
// message of an unreadable file, never the one that promises the default file, and leaves the
// thing in its place as it was.
TEST(StartFilesGuarded, ProgramRefusesAnMPToolIniItCannotReadWhole) {
    const std::string sample = testsupport::ReadFile(fs::path(VORLANE_SAMPLE_DIR) / "MPTOOL.ini");
    for (const StandIn& s : StandIns(sample)) {
        SCOPED_TRACE(s.what);
        ProgramFolder folder;
        const fs::path ini = folder.home.path() / "MPTOOL.ini";
        fs::remove(ini);
        s.make(ini);
        const std::string before = Entry(ini);
        const ProgramRun run = RunProgram(folder.home.path(), {"AutoExecuteQuit"}, 60000);
        ASSERT_TRUE(run.ended) << "the start hangs\n" << run.out;
        EXPECT_EQ(run.exitCode, 2) << run.out;
        EXPECT_NE(run.out.find("Error: The file " + ini.string() + " could not be read!"), std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("cann't be found"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("bad_alloc"), std::string::npos) << run.out;
        EXPECT_TRUE(Entry(ini) == before) << Entry(ini).substr(0, 80);
        EXPECT_FALSE(fs::exists(folder.home.path() / "log" / "DRVSSD.log"));
    }
}

namespace {

// The text with every line ending a lone CR.
std::string CrOnly(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && i > 0 && text[i - 1] == '\r')
            continue;
        out += text[i] == '\n' ? '\r' : text[i];
    }
    return out;
}

} // namespace

// The whole program on a station whose settings file, parameter INI or TMC.ini an editor saved
// with lone CRs: the start stops as for a file it cannot read, naming it, and the file is as it
// was, byte for byte, after the program ends (no save writes one line of defaults over it).
TEST(StartFilesGuarded, ProgramRefusesSettingsFilesWithCrOnlyLineEnds) {
    const std::string why = " has CR-only line ends: save it with CR LF or LF; nothing is read or written";
    for (const char* rel : {"MPTOOL.ini", "PARA/Para_WBG.ini", "TMC.ini"}) {
        SCOPED_TRACE(rel);
        ProgramFolder folder;
        const fs::path file = folder.home.path() / rel;
        testsupport::WriteFile(file, CrOnly(testsupport::ReadFile(file)));
        const std::string before = Entry(file);
        const ProgramRun run = RunProgram(folder.home.path(), {"AutoExecuteQuit"}, 60000);
        ASSERT_TRUE(run.ended) << "the start hangs\n" << run.out;
        EXPECT_EQ(run.exitCode, 2) << run.out;
        const std::size_t at = run.out.find(why);
        EXPECT_NE(at, std::string::npos) << run.out;
        EXPECT_NE(run.out.rfind(fs::path(rel).filename().string(), at), std::string::npos) << run.out;
        EXPECT_TRUE(Entry(file) == before) << Entry(file).substr(0, 80);
    }
}

// MPS.txt, written at every start: a FIFO in its place never holds the start and is left; a link
// is replaced by the file, its target unchanged.
TEST(StartFilesGuarded, ProgramWritesMpsTxtPastAFifoAndNeverThroughALink) {
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link");
        ProgramFolder folder;
        const fs::path mps = folder.home.path() / "MPS.txt";
        const fs::path target = folder.home.path() / "notes.txt";
        testsupport::WriteFile(target, "line notes\r\n");
        const std::string targetBefore = Entry(target);
        if (fifo)
            ASSERT_EQ(::mkfifo(mps.c_str(), 0644), 0);
        else
            fs::create_symlink(target, mps);
        const ProgramRun run = RunProgram(folder.home.path(), {"ClearInitFunc", "InitFunc6", "AutoExecuteQuit"},
                                          testsupport::kProgramWaitMs);
        ASSERT_TRUE(run.ended) << "the start hangs\n" << run.out;
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(Entry(mps).substr(0, 4), fifo ? "FIFO" : "file") << Entry(mps).substr(0, 80);
        EXPECT_TRUE(Entry(target) == targetBefore) << Entry(target).substr(0, 80);
    }
}

// The yield files a start does not use, each with why: the stand-ins, and counters files that
// were damaged (zeroed by a power cut, a count that is no number).
struct UnusedYieldFile {
    StandIn standIn;
    const char* why;
};
std::vector<UnusedYieldFile> UnusedYieldFiles() {
    const std::vector<StandIn> s = StandIns("[TestRecord]\r\nTotalTestCount=57\r\nNumberOfPass=55\r\n");
    const auto text = [](std::string t) { return [t](const fs::path& p) { testsupport::WriteFile(p, t); }; };
    return {{s.at(0), "is not a regular file"},
            {s.at(1), "is not a regular file"},
            {s.at(2), "is larger than 4194304 bytes"},
            {{"a file of NUL bytes", text(std::string(4096, '\0'))}, "holds NUL bytes, not the text of its counters"},
            {{"a count that is no number", text("[TestRecord]\r\nTotalTestCount=12x\r\nNumberOfPass=55\r\n")},
             "holds a TotalTestCount that is not a count of drives"},
            {{"more drives passed than tested", text("[TestRecord]\r\nTotalTestCount=55\r\nNumberOfPass=57\r\n")},
             "holds a NumberOfPass above its TotalTestCount"},
            {{"CR-only line ends", text("[TestRecord]\rTotalTestCount=57\rNumberOfPass=55\r")},
             "has CR-only line ends: save it with CR LF or LF; nothing is read or written"}};
}

// The whole program on a station whose DRVSSD.log was replaced or damaged (one program run
// each): the start tells it once and runs the demo from 0 / 0, the run's end and the close go
// by it, and it stays as it was, byte for byte. The lot is counted nowhere: every port passes,
// yet the line hears it (exit code 4, the reason before the result line, the exit's files line).
class ProgramYieldFileTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ProgramYieldFileTest, ProgramRunsTheDemoPastAYieldFileItDoesNotUse) {
    const UnusedYieldFile unused = UnusedYieldFiles().at(GetParam());
    const StandIn& standIn = unused.standIn;
    SCOPED_TRACE(standIn.what);
    ProgramFolder folder;
    const fs::path yield = folder.home.path() / "log" / "DRVSSD.log";
    fs::create_directories(yield.parent_path());
    standIn.make(yield);
    const std::string before = Entry(yield);
    const ProgramRun run =
        RunProgram(folder.home.path(), {"ClearInitFunc", "InitFunc6", "AutoExecuteQuit"}, testsupport::kProgramWaitMs);
    ASSERT_TRUE(run.ended) << "the start or the run's end hangs\n" << run.out;
    EXPECT_EQ(run.exitCode, 4) << run.out;
    const std::string told = "Warning: The yield file " + yield.string() + " " + unused.why +
                             ": it is not used and is left as it is; the yield counters start at 0 / 0.";
    const std::size_t at = run.out.find(told);
    EXPECT_NE(at, std::string::npos) << run.out;
    const std::string lot = "\nLot not recorded: the yield file " + yield.string() + " was not used (it " + unused.why +
                            ")\nResult: the drives ran but the lot is not whole or not recorded\n";
    const std::size_t lotAt = run.out.find(lot);
    EXPECT_NE(lotAt, std::string::npos) << run.out;
    // After the start's warning, the file is named only there and where the exit names the files.
    EXPECT_EQ(run.out.find("DRVSSD.log", at + told.size()), run.out.find("DRVSSD.log", lotAt)) << run.out;
    EXPECT_EQ(run.out.find("DRVSSD.log", lotAt + lot.size()), run.out.rfind("DRVSSD.log")) << run.out;
    EXPECT_NE(run.out.rfind("yield counters not saved (not used: " + yield.string() + ")"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Daily result log: "), std::string::npos) << run.out;
    EXPECT_TRUE(Entry(yield) == before) << Entry(yield).substr(0, 80);
    EXPECT_FALSE(fs::exists(folder.home.path() / mprun::kResultFilesJournal));
}

INSTANTIATE_TEST_SUITE_P(FifoLinkToDevZeroOversize, ProgramYieldFileTest, ::testing::Values(0u, 1u, 2u));
INSTANTIATE_TEST_SUITE_P(DamagedCounters, ProgramYieldFileTest, ::testing::Values(3u, 4u, 5u, 6u));

namespace {

class StartFilesGuardedTest : public DemoDrivesTest {
protected:
    fs::path Yield() const { return Home() / "log" / "DRVSSD.log"; }
    static fs::path Journal() { return platform::ProgramDir() / mprun::kResultFilesJournal; }
    static QString Shown(TMainForm& form) { return form.findChild<QLineEdit*>("YieldLabeledEdit")->text(); }
    // The prompts since from that name the yield file.
    std::vector<QString> ToldOfTheYieldFile(std::size_t from) const {
        std::vector<QString> told;
        const std::vector<QString> all = prompts_.Texts();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].contains("DRVSSD.log"))
                told.push_back(all[i]);
        return told;
    }
};

} // namespace

// A DRVSSD.log the start does not use: told once at the start, the counters from 0 / 0, the
// run counted in the window only; neither the run's end nor the close writes over it, and no
// journal is left for the next start. A link to a counters file is not used either.
TEST_F(StartFilesGuardedTest, AYieldFileTheStartDoesNotUseIsNeverWrittenOver) {
    const std::string counters = "[TestRecord]\r\nTotalTestCount=57\r\nNumberOfPass=55\r\n";
    std::vector<StandIn> standIns = StandIns(counters);
    const fs::path elsewhere = Home() / "elsewhere.log";
    standIns.push_back({"a link to a counters file", [&](const fs::path& p) {
                            testsupport::WriteFile(elsewhere, counters);
                            fs::create_symlink(elsewhere, p);
                        }});
    for (const StandIn& s : standIns) {
        SCOPED_TRACE(s.what);
        fs::remove_all(Yield().parent_path());
        fs::create_directories(Yield().parent_path());
        s.make(Yield());
        const std::string before = Entry(Yield());
        const std::size_t asked = prompts_.Texts().size();
        {
            auto form = ReadyForm();
            const std::vector<QString> told = ToldOfTheYieldFile(asked);
            ASSERT_EQ(told.size(), 1u);
            EXPECT_TRUE(told[0].startsWith(QString::fromStdString("The yield file " + Yield().string() + " is ")))
                << told[0].toStdString();
            EXPECT_TRUE(told[0].endsWith("the yield counters start at 0 / 0.")) << told[0].toStdString();
            EXPECT_EQ(Shown(*form), "0 / 0");
            RunFirstItemAlone(*form);
            EXPECT_EQ(Shown(*form), "2 / 3");
            EXPECT_EQ(ToldOfTheYieldFile(asked).size(), 1u); // the run's end has nothing to tell
        }
        EXPECT_TRUE(Entry(Yield()) == before) << Entry(Yield()).substr(0, 80);
        EXPECT_FALSE(fs::exists(Journal()));
        if (fs::exists(elsewhere)) {
            EXPECT_EQ(testsupport::ReadFile(elsewhere), counters);
            fs::remove(elsewhere);
        }
    }
}

// The run's end reads DRVSSD.log again, on the file job's thread: one replaced by a FIFO after
// the start holds neither the job nor the window. The run's end tells it once and writes nothing
// over it, the close leaves it too, and the next start tells it and counts from 0 / 0. That
// run's lot, and the next run's, are not recorded, each told once on the console.
TEST_F(StartFilesGuardedTest, AFifoInPlaceOfTheYieldFileAtTheRunsEndIsToldAndLeft) {
    fs::create_directories(Yield().parent_path());
    testsupport::WriteFile(Yield(), "[TestRecord]\r\nTotalTestCount=57\r\nNumberOfPass=55\r\n");
    {
        auto form = ReadyForm();
        QStringList lines;
        QObject::connect(form.get(), &TMainForm::consoleLine, [&lines](const QString& l) { lines << l; });
        EXPECT_EQ(Shown(*form), "55 / 57");
        fs::remove(Yield());
        ASSERT_EQ(::mkfifo(Yield().c_str(), 0644), 0);
        const std::size_t asked = prompts_.Texts().size();
        RunFirstItemAlone(*form);
        const std::vector<QString> told = ToldOfTheYieldFile(asked);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].toStdString(), "The yield file " + Yield().string() +
                                             " is not a regular file: it is left as it is, and this run is not "
                                             "counted in it.");
        EXPECT_EQ(Shown(*form), "57 / 60");
        EXPECT_FALSE(fs::exists(Journal()));
        const QString notWritten =
            QString::fromStdString("Lot not recorded: result file not written: " + Yield().string());
        const QString notUsed = QString::fromStdString("Lot not recorded: the yield file " + Yield().string() +
                                                       " was not used (it is not a regular file)");
        EXPECT_EQ(lines.count(notWritten), 1) << lines.join("\n").toStdString();
        EXPECT_EQ(lines.count(notUsed), 0) << lines.join("\n").toStdString();
        lines.clear();
        RunFirstItemAlone(*form); // the next run is given no yield file
        EXPECT_EQ(lines.count(notWritten), 0) << lines.join("\n").toStdString();
        EXPECT_EQ(lines.count(notUsed), 1) << lines.join("\n").toStdString();
        EXPECT_EQ(Shown(*form), "59 / 63");
    }
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(Yield())));
    const std::size_t asked = prompts_.Texts().size();
    auto form = NewForm();
    EXPECT_EQ(ToldOfTheYieldFile(asked).size(), 1u);
    EXPECT_EQ(Shown(*form), "0 / 0");
}
