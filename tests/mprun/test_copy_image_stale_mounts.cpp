// Mounts in the way of a copy-image batch, on the running kernel: what a program killed during its
// batch left under its mnt/ (its mount at mnt/Port_<n>, or its ntfs-3g's mount still in the
// private folder, with that ntfs-3g running on), whatever became of the drive since, is cleared at
// the next batch's start, each mount by its own path: a mount of the partition elsewhere stays,
// a mount held busy fails its own port named by its path. Two file-backed disks stand for the
// ports' drives; the batch runs the real scripts through the script runner, wired as the program
// wires it, and a killed program is a process of its own running it. Needs root, loop devices and
// the file systems' tools; the NTFS cases also a kernel without ntfs3, ntfs-3g and /dev/fuse
// (elsewhere they are skipped and say why).
#include "mprun/copy_image.h"
#include "mprun/copy_image_volumes.h"
#include "platform/linux/script_runner.h"
#include "platform/linux/user_space_mount.h"
#include "support/copy_image_examples.h"
#include "support/loop_disk.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <poll.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::LoopDisk;
using testsupport::MountedType;
using Clock = std::chrono::steady_clock;

// Waits up to seconds for done(); its answer then.
bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (!done() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
}

// The kernel's mount points under folder, in the mount table's order.
std::vector<std::string> MountsUnder(const fs::path& folder) {
    std::ifstream in("/proc/self/mountinfo");
    std::vector<std::string> out;
    const std::string prefix = folder.string() + "/";
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, majMin, root, mountPoint;
        fields >> id >> parent >> majMin >> root >> mountPoint;
        if (mountPoint.rfind(prefix, 0) == 0)
            out.push_back(mountPoint);
    }
    return out;
}

// The private folders of ntfs-3g left in folder.
std::vector<std::string> PrivateFolders(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (platform::sysfs::IsPrivateFolderName(entry.path().filename().string()))
            out.push_back(entry.path().filename().string());
    return out;
}

// A copy that leaves nothing running (what a script leaves fails its port).
constexpr char kCopy[] = "#!/bin/sh\nset -e\n[ $# -eq 2 ] && [ -d \"$2\" ]\ncp -R \"$1\"/. \"$2\"/\n";

class StaleMountsTest : public ::testing::Test {
protected:
    // Both disks with the file system mkfs makes, the program folder (the first disk's folder)
    // with its scripts and copy/: "" when ready, else why not here.
    std::string Make(const std::string& mkfs) {
        for (LoopDisk& d : disks)
            if (const std::string why = d.Make(mkfs); !why.empty())
                return why;
        home = fs::canonical(disks[0].dir.path());
        Script("diskpart.sh", "#!/bin/sh\nexit 0\n");
        Script("xcopy.sh", kCopy);
        return {};
    }
    void Script(const char* name, const std::string& text) {
        testsupport::WriteFile(home / name, text);
        fs::permissions(home / name, fs::perms::owner_all);
    }
    void TearDown() override {
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        if (home.empty())
            return;
        const std::vector<std::string> left = MountsUnder(home / "mnt");
        for (auto it = left.rbegin(); it != left.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
    }
    // Port n's partition mounted at folder, as something other than this batch left it.
    void Leave(int port, const fs::path& folder) {
        std::string mountPoint;
        std::string fsType;
        int error = 0;
        platform::MountObstacle obstacle;
        ASSERT_TRUE(disks[port].ops->Mount(disks[port].partition, folder.string(), mountPoint, fsType, error, obstacle))
            << std::strerror(error);
        testsupport::WriteFile(folder / "old.txt", "old");
    }
    // A process from outside working in folder.
    void Hold(const fs::path& folder) {
        holder = ::fork();
        if (holder == 0) {
            if (::chdir(folder.c_str()) == 0)
                ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::error_code ec;
        WaitFor([&] { return fs::read_symlink("/proc/" + std::to_string(holder) + "/cwd", ec) == folder; }, 10);
    }
    // The batch on ports, wired as the program wires it, each port to its own disk. What is left
    // under mnt/ is cleared through the disk clearWith's backend (each disk's tree knows its own
    // partition only: the other's mounts look like those of a drive that is gone).
    mprun::CopyImageOutcome Batch(const std::vector<mprun::CopyImagePort>& ports = {{0, 1}, {1, 1}}) {
        auto mounts = std::make_shared<mprun::CopyMounts>();
        mprun::CopyImageCalls calls;
        calls.run = [](const std::string& program, const std::vector<std::string>& args,
                       const mprun::CopyImageControl&) {
            const platform::ScriptRun run = platform::RunScript(program, args, fs::path(program).parent_path(), {});
            return mprun::CopyImageRunEnd{run.exitCode, run.leftOver, run.leftRunning};
        };
        calls.diskOf = [this](int port) -> std::optional<mprun::CopyImageDisk> {
            return mprun::CopyImageDisk{disks[port].Sg(), disks[port].loop};
        };
        calls.mount = [this, mounts](int port, const mprun::CopyImageDisk& disk) {
            // The station's devices manager gives the new partition its node.
            if (const std::string why = disks[port].Repartitioned(); !why.empty())
                return mprun::CopyImageMount{"", why};
            return mounts->Mount(*disks[port].ops, port, disk.devicePath, mprun::CopyMountFolder(home, port).string());
        };
        calls.onPortDisk = [this](int port, const std::string& folder) {
            return mprun::CopyFolderOnDisk(*disks[port].ops, disks[port].Sg(), folder);
        };
        calls.unmount = [this, mounts](int port, const std::string& folder) {
            return mounts->Unmount(*disks[port].ops, port, folder);
        };
        calls.clearStaleMounts = [this] { return mprun::ClearStaleMounts(*disks[clearWith].ops, home / "mnt"); };
        calls.clearPortMounts = [this](int port, const mprun::CopyImageDisk& disk) {
            return mprun::ClearPortMounts(*disks[port].ops, port, disk.devicePath);
        };
        const mprun::CopyImageControl control(~0ull);
        return mprun::RunCopyImageBatch(home, ports, calls, control);
    }
    // What port n's partition holds: its copied file, and the file an earlier mount left.
    std::pair<std::string, bool> Holds(int port) {
        LoopDisk& d = disks[port];
        std::string fsType;
        int error = 0;
        EXPECT_TRUE(d.Mount(fsType, error)) << std::strerror(error);
        std::pair<std::string, bool> out{testsupport::ReadFile(d.folder / "image.txt"),
                                         fs::exists(d.folder / "old.txt")};
        EXPECT_TRUE(d.Unmount(error)) << std::strerror(error);
        return out;
    }
    static std::string Why(const mprun::CopyImageOutcome& out) {
        return out.why.empty() ? "" : out.why.begin()->second;
    }

    std::array<LoopDisk, 2> disks;
    fs::path home;
    int clearWith = 0;
    pid_t holder = 0;
};

TEST_F(StaleMountsTest, MountsLeftUnderMntAndElsewhereAreUnmountedAndThePortsCopied) {
    if (const std::string why = Make("mkfs.ext4 -q -F"); !why.empty())
        GTEST_SKIP() << why;
    Leave(0, mprun::CopyMountFolder(home, 0)); // a killed program's
    Leave(1, disks[1].elsewhere);              // another's
    const mprun::CopyImageOutcome out = Batch();
    EXPECT_EQ(out.copied, (std::vector<int>{0, 1})) << Why(out);
    EXPECT_EQ(MountedType(disks[1].elsewhere), "");
    EXPECT_EQ(MountedType(mprun::CopyMountFolder(home, 0)), "");
    for (int port = 0; port < 2; ++port)
        EXPECT_EQ(Holds(port), std::make_pair(std::string("image"), false)) << port;
}

// A mount under mnt/ held busy fails its own port at the batch's start, naming the mount's path,
// and the port's drive gets none of the batch's steps; the other port is copied.
TEST_F(StaleMountsTest, AMountHeldBusyFailsItsOwnPortNamingItsPath) {
    if (const std::string why = Make("mkfs.ext4 -q -F"); !why.empty())
        GTEST_SKIP() << why;
    const fs::path left = mprun::CopyMountFolder(home, 0);
    Leave(0, left);
    Leave(1, disks[1].elsewhere);
    Hold(left);
    const mprun::CopyImageOutcome out = Batch();
    EXPECT_EQ(out.copied, (std::vector<int>{1}));
    EXPECT_EQ(out.failed, (std::vector<int>{0}));
    EXPECT_EQ(out.why.at(0), "the mount at " + left.string() +
                                 " left by an earlier batch cannot be unmounted (Device or resource busy)");
    EXPECT_EQ(MountedType(left), "ext4");
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    holder = 0;
    int error = 0;
    ASSERT_TRUE(disks[0].ops->Dismount(disks[0].ops->ResolveVolume(left.string()), error)) << std::strerror(error);
    EXPECT_EQ(Holds(0), std::make_pair(std::string(), true)); // its old file system, untouched
    EXPECT_EQ(Holds(1), std::make_pair(std::string("image"), false));
}

// What a killed program left mounted under its mnt/ is unmounted at the next batch's start, also
// where that drive takes no part in the batch (its port failed in the run), and that mount alone:
// the same partition mounted outside mnt/ stays mounted (a drive in no port of the batch is none
// of the batch's business).
TEST_F(StaleMountsTest, AMountUnderMntIsClearedAloneItsPartitionsMountElsewhereStays) {
    if (const std::string why = Make("mkfs.ext4 -q -F"); !why.empty())
        GTEST_SKIP() << why;
    clearWith = 1; // the backend that knows the partition
    const fs::path left = mprun::CopyMountFolder(home, 1);
    Leave(1, left);
    Leave(1, disks[1].elsewhere);
    const mprun::CopyImageOutcome out = Batch({{0, 1}, {1, 2}});
    EXPECT_EQ(out.copied, (std::vector<int>{0})) << Why(out);
    EXPECT_EQ(MountedType(left), "");
    EXPECT_EQ(MountedType(disks[1].elsewhere), "ext4");
    EXPECT_EQ(testsupport::ReadFile(disks[1].elsewhere / "old.txt"), "old");
    ASSERT_EQ(::umount2(disks[1].elsewhere.c_str(), UMOUNT_NOFOLLOW), 0) << std::strerror(errno);
    EXPECT_EQ(Holds(1), std::make_pair(std::string(), true)); // its file system untouched
}

// The example scripts a station starts from, on the root road: both drives partitioned (GPT or
// MBR) and formatted NTFS (through ntfs-3g where the kernel has no ntfs3) or FAT32 by them,
// copied onto, unmounted, and the copy read back. Disks of any size: test_copy_image_examples.
TEST_F(StaleMountsTest, TheExampleScriptsMakeAPartitionThatIsCopiedOnto) {
    if (const std::string why = Make("mkfs.ext4 -q -F"); !why.empty())
        GTEST_SKIP() << why;
    for (const auto& [fileSystem, table] : {std::pair{"ntfs", "gpt"}, std::pair{"fat32", "mbr"}}) {
        SCOPED_TRACE(std::string(fileSystem) + " " + table);
        testsupport::InstallCopyImageExamples(home, fileSystem, table);
        // No device manager here: the examples make the new partitions' nodes themselves.
        for (LoopDisk& d : disks)
            fs::remove(d.loop + "p1");
        const mprun::CopyImageOutcome out = Batch();
        const std::string why = Why(out);
        // FAT32 needs the kernel's vfat; NTFS the kernel's ntfs3 or ntfs-3g with /dev/fuse.
        if (why.find("which the kernel cannot mount") != std::string::npos &&
            (std::string(fileSystem) == "fat32" || !testsupport::NoNtfs3gRoad().empty())) {
            std::cout << "not tried here: " << why << "\n";
            continue;
        }
        EXPECT_EQ(out.copied, (std::vector<int>{0, 1})) << why;
        for (int port = 0; port < 2; ++port)
            EXPECT_EQ(Holds(port).first, "image") << port;
        EXPECT_FALSE(fs::exists(home / "cre.txt"));
        EXPECT_FALSE(fs::exists(home / "set.txt"));
    }
}

// The killed program's own ntfs-3g mount is held here: after its mount in the private folder,
// before the move (only in the killed program's process).
int g_mountHook = -1;

platform::sysfs::UserSpaceMount MountHeldBeforeTheMove(const fs::path& node, const std::string& target,
                                                       const std::string& type, const std::string& options,
                                                       const std::string& folder) {
    platform::sysfs::UserSpaceMounter mounter;
    const platform::sysfs::UserSpaceMount m = mounter.MountPrivately(node, type, options, folder);
    if (g_mountHook >= 0 && m.error == 0) {
        const char at = 'm';
        if (::write(g_mountHook, &at, 1) == 1)
            for (;;)
                ::pause();
    }
    return m.error != 0 ? m : mounter.MoveTo(target);
}

// A name of at most 15 characters (what pkill and killall compare) that no other process has.
std::string UniqueName() {
    static int n = 0;
    std::ostringstream name;
    name << "vl" << std::hex << (::getpid() & 0xfffff) << 'k' << n++;
    return name.str().substr(0, 15);
}

struct Kill {
    const char* name;
    bool duringMount;                 // else during the copy
    std::vector<std::string> command; // the kill by name; empty: by its pid
    bool takenOut;                    // the drive is taken out after the kill
    bool held = false;                // a process from outside works in the mount then
};

void PrintTo(const Kill& k, std::ostream* os) {
    *os << k.name;
}

class KilledProgramTest : public StaleMountsTest, public ::testing::WithParamInterface<Kill> {};

// A program killed (by its pid or by its name) during its NTFS copy as root, or during its own
// ntfs-3g mount, whose drive is then taken out (while its mount is held busy, too) or stays: the
// next batch's start leaves nothing of it (no mount under mnt/, no ntfs-3g of it, no private
// folder; a drive taken out is let go by the kernel) and the batch goes on (the drive that stayed
// is copied again).
TEST_P(KilledProgramTest, TheNextBatchsStartLeavesNothingOfIt) {
    const Kill& k = GetParam();
    if (const std::string why = testsupport::NoNtfs3gRoad(); !why.empty())
        GTEST_SKIP() << why;
    if (!k.command.empty() && testsupport::Shell("command -v " + k.command[0]).first != 0)
        GTEST_SKIP() << k.command[0] << " is not installed";
    disks[0].calls.mountInUserSpace = MountHeldBeforeTheMove;
    if (const std::string why = Make(testsupport::kMkfsNtfs); !why.empty())
        GTEST_SKIP() << why;
    // The killed program's copy says so and works on in the folder.
    Script("xcopy.sh", "#!/bin/sh\nset -e\ncp -R \"$1\"/. \"$2\"/\ncd \"$2\"\n"
                       "echo $$ > \"$(dirname \"$0\")/copying\"\nexec sleep 600\n");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const std::string name = UniqueName();
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    struct EndAtLast {
        pid_t pid;
        ~EndAtLast() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } end{program};
    if (program == 0) {
        ::close(ready[0]);
        ::prctl(PR_SET_NAME, name.c_str());
        if (k.duringMount)
            g_mountHook = ready[1];
        Batch({{0, 1}});
        ::_exit(0);
    }
    ::close(ready[1]);
    const fs::path mnt = home / "mnt";
    if (k.duringMount) {
        pollfd p{ready[0], POLLIN, 0};
        char at = 0;
        EXPECT_TRUE(::poll(&p, 1, 120000) == 1 && ::read(ready[0], &at, 1) == 1);
    } else {
        EXPECT_TRUE(WaitFor([&] { return fs::exists(home / "copying") || !testsupport::ProcessRuns(program); }, 120));
    }
    ::close(ready[0]);
    // Where the kill finds it: mounted at mnt/Port_1, or still in its private folder.
    const std::vector<std::string> mounted = MountsUnder(mnt);
    const std::vector<std::string> privateFolders = PrivateFolders(mnt);
    std::vector<platform::sysfs::UserSpaceServer> servers = platform::sysfs::UserSpaceServersUnder("/proc", mnt);
    const pid_t served = servers.size() == 1 ? servers[0].pid : 0;
    for (platform::sysfs::UserSpaceServer& s : servers)
        ::close(s.pidfd);
    if (k.duringMount) {
        ASSERT_EQ(privateFolders.size(), 1u);
        EXPECT_EQ(privateFolders[0].rfind(".Port_1-", 0), 0u) << privateFolders[0];
        const fs::path inner = mnt / privateFolders[0] / "m";
        EXPECT_EQ(mounted, (std::vector<std::string>{(mnt / privateFolders[0]).string(), inner.string()}));
        EXPECT_EQ(MountedType(inner), "fuseblk");
    } else {
        EXPECT_EQ(mounted, (std::vector<std::string>{mprun::CopyMountFolder(home, 0).string()}));
        EXPECT_EQ(MountedType(mprun::CopyMountFolder(home, 0)), "fuseblk");
    }
    ASSERT_GT(served, 0) << "no ntfs-3g serving under " << mnt;

    if (k.command.empty()) {
        ::kill(program, SIGKILL);
    } else {
        std::string line;
        for (const std::string& word : k.command)
            line += word + " ";
        EXPECT_EQ(testsupport::Shell(line + name).first, 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    end.pid = 0;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The script runner ends the copy script with its program.
    if (!k.duringMount) {
        const auto script = static_cast<pid_t>(std::atoi(testsupport::ReadFile(home / "copying").c_str()));
        EXPECT_TRUE(WaitFor([&] { return !testsupport::ProcessRuns(script); }, 20));
    }
    EXPECT_TRUE(testsupport::ProcessRuns(served)); // its ntfs-3g serves on
    if (k.held)
        Hold(mprun::CopyMountFolder(home, 0));
    if (k.takenOut)
        disks[0].TakeOut();

    Script("xcopy.sh", kCopy);
    const mprun::CopyImageOutcome out = k.takenOut ? Batch({{1, 1}}) : Batch({{0, 1}});
    EXPECT_EQ(out.copied, (std::vector<int>{k.takenOut ? 1 : 0})) << Why(out);
    EXPECT_EQ(MountsUnder(mnt), std::vector<std::string>{});
    EXPECT_EQ(PrivateFolders(mnt), std::vector<std::string>{});
    EXPECT_TRUE(WaitFor([&] { return !testsupport::ProcessRuns(served); }, 5)) << "ntfs-3g " << served << " runs on";
    EXPECT_TRUE(platform::sysfs::UserSpaceServersUnder("/proc", mnt).empty());
    if (k.takenOut) {
        // Nothing of ours holds the detached loop device: the kernel lets it go (once the process
        // from outside lets go of the detached mount, whose file system holds the device).
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
            holder = 0;
        }
        EXPECT_TRUE(WaitFor([&] { return !testsupport::LoopReads(disks[0].image); }, 10));
    } else {
        EXPECT_EQ(Holds(0).first, "image");
    }
}

INSTANTIATE_TEST_SUITE_P(Kills, KilledProgramTest,
                         ::testing::Values(Kill{"DuringTheCopyByPidDriveTakenOut", false, {}, true},
                                           Kill{
                                               "DuringTheCopyByPkillDriveTakenOut", false, {"pkill", "-9", "-x"}, true},
                                           Kill{"DuringTheCopyByKillallDriveTakenOut", false, {"killall", "-9"}, true},
                                           Kill{"DuringTheCopyByPidDriveTakenOutMountHeld", false, {}, true, true},
                                           Kill{"DuringTheCopyByPidDriveStays", false, {}, false},
                                           Kill{"DuringItsOwnMountDriveStays", true, {}, false},
                                           Kill{"DuringItsOwnMountDriveTakenOut", true, {}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
