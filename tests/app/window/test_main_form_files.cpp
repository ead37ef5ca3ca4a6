// The window's file checks: what the operator is told and what the status bar shows.
#include "window_fixture.h"

#include "mprun/file_checks.h"
#include "mprun/gdp_image_cache.h"
#include "platform/station_owners.h"
#include "records/fixed_text.h"
#include "sim/sim_images.h"
#include "zavuv/port_buffers.h"

#include <QLabel>
#include <QTimer>

namespace {

namespace fs = std::filesystem;

TEST_F(WindowTest, FileChecksReportMissingFilesAndShowImageVersions) {
    auto form = NewForm();
    ASSERT_FALSE(form->StartFailed());
    g_InitDome = 1;
    form->CheckGDPBin();
    EXPECT_EQ(prompts_.Texts(), std::vector<QString>{"The \"GDP.bin\" file cann't be found!\n"});
    EXPECT_EQ(form->CheckOPALBin(), 0);

    form->BinFileChkClick();
    auto* sys = form->findChild<QLabel*>("StatusBar1Panel1");
    ASSERT_NE(sys, nullptr);
    const std::string name = gZQGlobal.SysBinName;
    EXPECT_EQ(sys->text().toStdString(), name); // no image: the bare name
    EXPECT_EQ(form->findChild<QLabel*>("StatusBar1Panel3")->text(), "NO Found SORT.bin");

    std::string image(mprun::kSysHeadSize, '\0');
    image.replace(0, 15, mprun::kSysBinTag);
    image.replace(mprun::kSysVersionOffset, 18, "2A1B2C3D4E5F6G7H21");
    fs::create_directories(Home() / "SYS");
    testsupport::WriteFile(Home() / "SYS" / name, image);
    form->BinFileChkClick();
    EXPECT_EQ(sys->text().toStdString(), name + " (2.A1.B2C.3D4.E5F6G.7H.21)");
    EXPECT_EQ(gZQGlobal.SysFwVerField[2], 21);
    // A wrong tag goes into the pre-run warning list, once however often the check runs.
    image[0] = 'X';
    testsupport::WriteFile(Home() / "SYS" / name, image);
    form->BinFileChkClick();
    form->BinFileChkClick();
    EXPECT_EQ(form->CheckErrorList.filter("is not the SYS FW BIN file").size(), 1);

    // A setting that names a path is refused before any table is looked for.
    const std::size_t before = prompts_.Requests().size();
    settings::StoreText(AP_INIState.LDPCFile1, "../../etc/ldpc.bin");
    EXPECT_EQ(form->CheckLDPCBin(), 0);
    ASSERT_EQ(prompts_.Requests().size(), before + 1);
    EXPECT_TRUE(prompts_.Texts().back().contains("LDPCFile1"));
}

} // namespace

namespace {

// The GDP image is built from files read once: a check with nothing changed reads nothing
// (the files' stamps are the same), a GDP.bin replaced since is read again, and a read holds
// the station (START and the actions are refused meanwhile, the window's input is not held).
TEST_F(WindowTest, GdpImageIsReadAgainOnlyWhenItsFilesChanged) {
    std::string error;
    ASSERT_TRUE(sim::WriteSyntheticImages(Home(), {}, error)) << error;
    auto form = NewForm();
    ASSERT_FALSE(form->StartFailed());
    g_InitDome = 1;
    mprun::GdpFiles().Clear();
    form->CheckGDPBin();
    EXPECT_EQ(gZQGlobal.GdpVersion, "123456");
    const auto read = mprun::GdpFiles().Fresh(mprun::GdpSourcesNow());
    ASSERT_NE(read, nullptr);
    form->CheckGDPBin();
    EXPECT_EQ(mprun::GdpFiles().Fresh(mprun::GdpSourcesNow()), read) << "unchanged files are not read again";

    std::string image = testsupport::ReadFile(Home() / "GDP.bin");
    image.replace(772, 6, "654321");
    testsupport::WriteFile(Home() / "GDP.new", image);
    fs::rename(Home() / "GDP.new", Home() / "GDP.bin");
    // While the files are read the station is held: START from the loop meanwhile is refused.
    bool refused = false;
    QTimer::singleShot(0, [&] { refused = !platform::Owners().ClaimStation(platform::Action::MpRun); });
    form->CheckGDPBin();
    EXPECT_EQ(gZQGlobal.GdpVersion, "654321");
    EXPECT_NE(mprun::GdpFiles().Fresh(mprun::GdpSourcesNow()), read);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(platform::Owners().AnyHeld());
}

} // namespace
