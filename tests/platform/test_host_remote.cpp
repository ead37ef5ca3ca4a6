// The host address rule and the network-drive check.
#include "platform/host_address.h"
#include "platform/remote_disk.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(HostAddress, LastNonLoopbackIPv4) {
    EXPECT_EQ(ChooseHostAddress({}), "0.0.0.0");
    EXPECT_EQ(ChooseHostAddress({{"127.0.0.1", true}}), "0.0.0.0");
    EXPECT_EQ(ChooseHostAddress({{"10.0.0.5", false}, {"127.0.0.1", true}, {"192.168.1.9", false}}), "192.168.1.9");
    EXPECT_EQ(ChooseHostAddress({{"10.0.0.5", false}, {"127.0.0.1", true}}), "10.0.0.5");
    const std::string own = HostAddressText(); // whatever the host has, a dotted address
    // Three dots checks only the dotted form, since the host's own address can be anything.
    EXPECT_EQ(std::count(own.begin(), own.end(), '.'), 3);
}

// Each filesystem magic maps to a kind; for the FUSE magic 0x65735546 the mount type decides, so
// sshfs is remote and gvfsd-fuse local.
TEST(RemoteDisk, KindsByMagic) {
    struct Case {
        int64_t magic;
        const char* fuse;
        RemoteKind kind;
    } cases[] = {
        {0x6969, "", RemoteKind::Nfs},
        {0x517B, "", RemoteKind::Smb},
        {0xFF534D42, "", RemoteKind::Smb},
        {0xFE534D42, "", RemoteKind::Smb},
        {0x5346414F, "", RemoteKind::Afs},
        {0x00C36400, "", RemoteKind::Ceph},
        {0x01021997, "", RemoteKind::NineP},
        {0x65735546, "fuse.sshfs", RemoteKind::Sshfs},
        {0x65735546, "fuse.gvfsd-fuse", RemoteKind::Local},
        {0xEF53, "", RemoteKind::Local},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoteKindOf(c.magic, c.fuse), c.kind) << std::hex << c.magic;
}

TEST(RemoteDisk, MountTypeOfLongestMountPoint) {
    // "\040" in a mount point stands for a space, and "bad line" must be skipped.
    const std::string info = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                             "40 22 0:40 / /mnt/line\\0403 rw - fuse.sshfs host:/srv rw\n"
                             "41 22 0:41 / /mnt/lin rw - nfs4 host:/x rw\n"
                             "bad line\n";
    // The longest mount point containing the path wins, by whole components: "/mnt/linex" falls to
    // "/".
    EXPECT_EQ(MountTypeOf(info, "/mnt/line 3/vorlane"), "fuse.sshfs");
    EXPECT_EQ(MountTypeOf(info, "/mnt/lin"), "nfs4");
    EXPECT_EQ(MountTypeOf(info, "/mnt/linex"), "ext4");
    // An empty mount table gives an empty type; a missing folder reads as local.
    EXPECT_EQ(MountTypeOf("", "/x"), "");
    EXPECT_EQ(RemoteKindOfFolder("/definitely/not/here"), RemoteKind::Local);
}
