#pragma once
// Volumes of a drive under test: which volumes lie on a disk, and taking them away
// (dismount, delete the partition layout) so that the system stops touching the disk
// while it is reprogrammed. A volume's "letter" is its name: its mount point, or its
// partition node when it is not mounted. The host's own disks are refused by the
// destructive helpers whatever the caller says.
#include "platform/volume_ops.h"

#include <span>
#include <string>

// Volumes considered by GetDiskLetters (the letters A to T).
constexpr int kMaxDiskLetters = 20;

// The first volume of the disk (in partition order), skipping a volume of the host's own
// disk. 1 with its name, else 0.
int GetDiskLetter(const std::string& diskPath, std::string& letter);
// Every volume among the disk's first 20, in order, as far as letters holds them; *count
// receives the number stored. 0 when there is none (count not written).
int GetDiskLetters(const std::string& diskPath, std::span<std::string> letters, int* count);

// A volume opened for dismounting. Read and write for removable and fixed disks, read only
// for CD-ROMs; other kinds (network, unknown) are never opened.
struct VolumeHandle {
    bool valid = false;
    bool writable = false;
    platform::VolumeInfo info;
};
VolumeHandle OpenVolume(const std::string& letter);
// Non-zero when the volume was dismounted; else the system's error in *lastError when given.
int DismountVolume(const VolumeHandle& volume, int* lastError = nullptr);
// Dismounts every mounted volume of the disk ("Target Device is ..." for each); a failure is
// logged ("DismountVolume Error: ...") and the others are still tried. The system does not
// clear the table of a disk while one of its partitions is mounted, so this comes first.
// The number of volumes dismounted.
int DismountDiskVolumes(const std::string& diskPath);
// True when the disk's partition table was cleared and the system re-read it.
bool DeleteDriveLayout(const std::string& diskPath);

// The node the port's socket holds now (the port is its socket: the node bound at the pass may
// belong to another drive since); "" when the socket holds no disk. A port without a socket
// (a path set on no socket) gives its path.
std::string PortDiskPath(int port);
// The name of a volume of the disk that holds one of the host's own file systems; "" when none.
// Such a disk is never a port's drive: asked at the bind and before every step that writes to
// the disk through the system or runs a script on it.
std::string SystemVolumeOf(const std::string& diskPath);
