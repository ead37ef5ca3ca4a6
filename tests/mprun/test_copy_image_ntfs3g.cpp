// The copy's partition mounted through ntfs-3g as root, on the running kernel (a kernel without
// ntfs3): the copy counts only once the process serving the mount has ended well after the
// unmount; and when the mount cannot be made, the port's reason names what stood in the way, not
// the partition: ntfs-3g not installed or refusing the partition, a folder that cannot be made.
// A read-only /run is no obstacle. Each case has a file-backed disk of its own (a loop device),
// and what a case hides or makes read-only it does in a mount namespace of its own. Needs root,
// loop devices, ntfs-3g, mkfs.ntfs and /dev/fuse; elsewhere the cases are skipped and say why.
#include "mprun/copy_image_volumes.h"
#include "platform/linux/user_space_mount.h"
#include "support/loop_disk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::LoopDisk;

// The program's mount of the disk's partition at its folder, then its unmount: the mount's reason,
// or "" and the unmount's.
std::string MountAndUnmount(LoopDisk& disk) {
    mprun::CopyMounts mounts;
    const mprun::CopyImageMount m = mounts.Mount(*disk.ops, 0, disk.Sg(), disk.folder.string());
    if (!m.why.empty())
        return m.why;
    const std::string unmounted = mounts.Unmount(*disk.ops, 0, m.folder);
    return unmounted.empty() ? "" : "unmount: " + unmounted;
}

// Runs body in a child process with a mount namespace of its own (what it mounts or hides is seen
// nowhere else and goes with it): body's answer.
std::string InOwnMountNamespace(const std::function<std::string()>& body) {
    int out[2];
    if (::pipe(out) != 0)
        return std::string("no pipe: ") + std::strerror(errno);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::string answer;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            answer = std::string("no mount namespace of its own: ") + std::strerror(errno);
        else
            answer = body();
        for (std::size_t at = 0; at < answer.size();) {
            const ssize_t n = ::write(out[1], answer.data() + at, answer.size() - at);
            if (n <= 0)
                break;
            at += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    std::string answer;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        answer.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return answer;
}

// Makes folder read-only here (a read-only bind of itself): "" or why not.
std::string ReadOnly(const fs::path& folder) {
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return "cannot make " + folder.string() + " read-only: " + std::strerror(errno);
    return {};
}

// ntfs-3g's process is what the copy waits for after the unmount: one that ends with another
// status than 0 fails the port; one that ends well counts once it has ended (the unmount answers
// only then). A stand-in serves the mount through the real ntfs-3g and ends after it, late.
TEST(Ntfs3gEndTest, ACopyCountsOnlyOnceItsNtfs3gHasEndedWellAfterTheUnmount) {
    if (const std::string why = testsupport::NoNtfs3gRoad(); !why.empty())
        GTEST_SKIP() << why;
    struct Case {
        int exitCode;
        const char* why; // after "its partition <node>"
    };
    const Case cases[] = {
        {3, " did not take the copy: the process serving its mount did not end well (Input/output error)"},
        {0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exitCode);
        LoopDisk disk;
        const fs::path standIn = fs::canonical(disk.dir.path()) / "ntfs-3g-stand-in";
        testsupport::WriteFile(standIn, "#!/bin/sh\n" + platform::sysfs::UserSpaceMountProgram("ntfs") +
                                            " \"$@\"\nsleep 0.5\nexit " + std::to_string(c.exitCode) + "\n");
        fs::permissions(standIn, fs::perms::owner_all);
        pid_t served = 0;
        disk.calls.mountInUserSpace = [&](const fs::path& node, const std::string& target, const std::string& type,
                                          const std::string& options, const std::string& folder) {
            platform::sysfs::UserSpaceMounter mounter(standIn.string());
            platform::sysfs::UserSpaceMount m = mounter.MountPrivately(node, type, options, folder);
            if (m.error == 0)
                m = mounter.MoveTo(target);
            served = m.pid;
            return m;
        };
        if (const std::string why = disk.Make(testsupport::kMkfsNtfs); !why.empty())
            GTEST_SKIP() << why;
        mprun::CopyMounts mounts;
        ASSERT_EQ(mounts.Mount(*disk.ops, 0, disk.Sg(), disk.folder.string()).why, "");
        ASSERT_GT(served, 0);
        testsupport::WriteFile(disk.folder / "image.txt", "image");
        const std::string why = mounts.Unmount(*disk.ops, 0, disk.folder.string());
        EXPECT_EQ(why, *c.why == '\0' ? "" : "its partition " + disk.partition.node + c.why);
        EXPECT_FALSE(testsupport::ProcessRuns(served))
            << "the unmount answered while the process serving the mount ran on";
        EXPECT_EQ(testsupport::MountedType(disk.folder), "");
    }
}

struct Obstacle {
    const char* name;
    const char* mkfs;
    // Done in the case's own mount namespace before the mount: "" or why it cannot be done here.
    std::function<std::string(LoopDisk& disk)> prepare;
    // The port's reason (or "" when the copy's mount and unmount go through).
    std::function<std::string(LoopDisk& disk)> why;
    // The script started in place of ntfs-3g; empty: ntfs-3g.
    std::string standIn = {};
};

void PrintTo(const Obstacle& o, std::ostream* os) {
    *os << o.name;
}

// The disk's folder, which stands for the program folder (mnt/Port_1 in it is the mount folder).
fs::path Home(const LoopDisk& disk) {
    return fs::canonical(disk.dir.path());
}

class MountObstacleTest : public ::testing::TestWithParam<Obstacle> {};

TEST_P(MountObstacleTest, ThePortsReasonNamesIt) {
    const Obstacle& o = GetParam();
    if (std::string(o.mkfs) == testsupport::kMkfsNtfs)
        if (const std::string why = testsupport::NoNtfs3gRoad(); !why.empty())
            GTEST_SKIP() << why;
    LoopDisk disk;
    if (!o.standIn.empty()) {
        const fs::path standIn = Home(disk) / "ntfs-3g-stand-in";
        testsupport::WriteFile(standIn, o.standIn);
        fs::permissions(standIn, fs::perms::owner_all);
        disk.calls.mountInUserSpace = [standIn](const fs::path& node, const std::string& target,
                                                const std::string& type, const std::string& options,
                                                const std::string& folder) {
            platform::sysfs::UserSpaceMounter mounter(standIn.string());
            const platform::sysfs::UserSpaceMount m = mounter.MountPrivately(node, type, options, folder);
            return m.error != 0 ? m : mounter.MoveTo(target);
        };
    }
    if (const std::string why = disk.Make(o.mkfs); !why.empty())
        GTEST_SKIP() << why;
    const std::string answer = InOwnMountNamespace([&]() -> std::string {
        if (const std::string cannot = o.prepare(disk); !cannot.empty())
            return "not prepared: " + cannot;
        return MountAndUnmount(disk);
    });
    EXPECT_EQ(answer, o.why(disk));
    EXPECT_EQ(testsupport::MountedType(disk.folder), "");
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, MountObstacleTest,
    ::testing::Values(
        // Every file the program looks for ntfs-3g at hides behind an empty node here.
        Obstacle{"Ntfs3gNotInstalled", testsupport::kMkfsNtfs,
                 [](LoopDisk&) -> std::string {
                     for (const char* file :
                          {"/usr/sbin/mount.ntfs-3g", "/sbin/mount.ntfs-3g", "/usr/bin/ntfs-3g", "/bin/ntfs-3g"})
                         if (::access(file, F_OK) == 0 && ::mount("/dev/null", file, nullptr, MS_BIND, nullptr) != 0)
                             return std::string("cannot hide ") + file + ": " + std::strerror(errno);
                     return platform::sysfs::UserSpaceMountProgram("ntfs").empty() ? "" : "ntfs-3g still found";
                 },
                 [](LoopDisk& disk) {
                     return "its partition " + disk.partition.node +
                            " carries ntfs and ntfs-3g is not installed (mount.ntfs-3g not found)";
                 }},
        // ntfs-3g's private folder lies in the program's mnt/, not under /run.
        Obstacle{"RunReadOnly", testsupport::kMkfsNtfs, [](LoopDisk&) { return ReadOnly("/run"); },
                 [](LoopDisk&) { return std::string(); }},
        Obstacle{"ProgramFolderReadOnlyWithoutMnt", "mkfs.ext4 -q -F",
                 [](LoopDisk& disk) { return ReadOnly(Home(disk)); },
                 [](LoopDisk& disk) {
                     return "the folder " + (Home(disk) / "mnt").string() + " cannot be made (Read-only file system)";
                 }},
        Obstacle{"MntReadOnly", testsupport::kMkfsNtfs,
                 [](LoopDisk& disk) {
                     fs::create_directories(disk.folder);
                     return ReadOnly(Home(disk) / "mnt");
                 },
                 [](LoopDisk& disk) {
                     return "the private folder of ntfs-3g cannot be made at " + (Home(disk) / "mnt").string() +
                            " (Read-only file system)";
                 }},
        // ntfs-3g refuses the partition (a stand-in that ends as ntfs-3g does on a volume it will
        // not mount).
        Obstacle{"Ntfs3gRefusesIt", testsupport::kMkfsNtfs, [](LoopDisk&) { return std::string(); },
                 [](LoopDisk& disk) {
                     return "its partition " + disk.partition.node +
                            " (ntfs) was not mounted by ntfs-3g (it ended with status 14)";
                 },
                 "#!/bin/sh\necho 'The disk contains an unclean file system' >&2\nexit 14\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
