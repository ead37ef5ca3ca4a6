#include "app/udisks_volume_ops.h"

#include "platform/linux/mount_namespaces.h"
#include "zavuv/log.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QVariantMap>

#include <cerrno>
#include <utility>

namespace app {

namespace {

constexpr char kBlockPathPrefix[] = "/org/freedesktop/UDisks2/block_devices/";
constexpr char kBlockInterface[] = "org.freedesktop.UDisks2.Block";
constexpr char kFilesystemInterface[] = "org.freedesktop.UDisks2.Filesystem";
constexpr char kNotMounted[] = "org.freedesktop.UDisks2.Error.NotMounted";
// An unmount writes back what is cached first; a wipe of a few signatures is quick, but
// the service settles the device before it answers.
constexpr int kUnmountTimeoutMs = 120000;
constexpr int kFormatTimeoutMs = 120000;
constexpr int kRescanTimeoutMs = 60000;
constexpr int kMountTimeoutMs = 60000;

// Calls that would change the machine directly: the service makes them instead. Reads of a
// drive's first blocks through its sg node stay ours.
platform::sysfs::DiskCalls NoDirectCalls(platform::sysfs::BlockReadCall readBlocks) {
    platform::sysfs::DiskCalls calls;
    calls.unmount = [](const std::string&) { return EPERM; };
    calls.openExclusive = [](const std::filesystem::path&) { return -EPERM; };
    calls.readBlocks = std::move(readBlocks);
    calls.rereadTable = [](int) { return EPERM; };
    calls.unmountAt = [](const std::string&, bool) { return EPERM; };
    return calls;
}

// The options of every call: never wait for a password dialog (the service would ask the
// desktop's agent and wait up to two minutes while the step holds its port).
QVariantMap CallOptions() {
    return QVariantMap{{QStringLiteral("auth.no_user_interaction"), true}};
}

// A refusal of the service stands where the direct backend's refused open would; other
// failures are the step's own.
platform::LayoutResult LayoutFailure(int error, platform::LayoutResult stepFailed, int& lastError) {
    lastError = error < 0 ? EIO : error;
    const bool refused = lastError == EACCES || lastError == EBUSY || lastError == ENODEV || lastError == ENOSYS;
    return refused ? platform::LayoutResult::OpenFailed : stepFailed;
}

} // namespace

std::string UdisksBlockObjectPath(const std::string& kernelName) {
    static const char hex[] = "0123456789abcdef";
    std::string path = kBlockPathPrefix;
    for (const char ch : kernelName) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            path += ch;
        } else {
            path += '_';
            path += hex[c >> 4];
            path += hex[c & 0xF];
        }
    }
    return path;
}

int UdisksErrno(const QString& name) {
    if (name.startsWith("org.freedesktop.UDisks2.Error.NotAuthorized"))
        return EACCES; // also ...CanObtain and ...Dismissed
    if (name == "org.freedesktop.UDisks2.Error.DeviceBusy")
        return EBUSY;
    if (name == "org.freedesktop.DBus.Error.UnknownObject" || name == "org.freedesktop.DBus.Error.UnknownInterface" ||
        name == "org.freedesktop.DBus.Error.UnknownMethod")
        return ENODEV;
    if (name == "org.freedesktop.DBus.Error.NoReply" || name == "org.freedesktop.DBus.Error.Timeout" ||
        name == "org.freedesktop.DBus.Error.TimedOut")
        return ETIMEDOUT;
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        name == "org.freedesktop.DBus.Error.NoServer" || name == "org.freedesktop.DBus.Error.Disconnected")
        return ENOSYS;
    return EIO;
}

UdisksVolumeOps::UdisksVolumeOps()
    : UdisksVolumeOps(platform::sysfs::Roots{}, QDBusConnection::systemBus(), "org.freedesktop.UDisks2") {}

UdisksVolumeOps::UdisksVolumeOps(platform::sysfs::Roots roots, QDBusConnection bus, QString service,
                                 platform::sysfs::BlockReadCall readBlocks)
    : local_(std::move(roots), NoDirectCalls(std::move(readBlocks))), bus_(std::move(bus)),
      service_(std::move(service)) {}

bool UdisksVolumeOps::ListVolumes(const std::string& diskPath, std::vector<platform::VolumeInfo>& out) {
    return local_.ListVolumes(diskPath, out);
}

platform::VolumeInfo UdisksVolumeOps::ResolveVolume(const std::string& name) {
    return local_.ResolveVolume(name);
}

int UdisksVolumeOps::Call(const std::string& kernelName, const char* interface, const char* method,
                          const QVariantList& args, int timeoutMs, QVariantList* answer) {
    const std::string path = UdisksBlockObjectPath(kernelName);
    if (!bus_.isConnected()) {
        LogPrint("######### - udisks2 %s %s: no system bus\n", method, path.c_str());
        return ENOSYS;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service_, QString::fromStdString(path),
                                                       QString::fromLatin1(interface), QString::fromLatin1(method));
    call.setArguments(args);
    // A blocking call from a worker thread: the connection's own thread carries the traffic.
    const QDBusMessage reply = bus_.call(call, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        if (answer != nullptr)
            *answer = reply.arguments();
        return 0;
    }
    if (reply.errorName() == QLatin1String(kNotMounted))
        return -1; // told apart by the caller
    LogPrint("######### - udisks2 %s %s: %s: %s\n", method, path.c_str(), reply.errorName().toUtf8().constData(),
             reply.errorMessage().toUtf8().constData());
    return UdisksErrno(reply.errorName());
}

bool UdisksVolumeOps::Mount(const platform::VolumeInfo& volume, const std::string& folder, std::string& mountPoint,
                            std::string& fsType, int& lastError, platform::MountObstacle& obstacle) {
    (void)folder;
    mountPoint.clear();
    fsType.clear();
    obstacle = {};
    std::vector<std::string> mounts;
    const std::string block = local_.DismountTarget(volume, mounts, lastError);
    if (block.empty())
        return false;
    QVariantList answer;
    const int error = Call(block, kFilesystemInterface, "Mount", {CallOptions()}, kMountTimeoutMs, &answer);
    if (error != 0) {
        lastError = error < 0 ? EIO : error;
        return false;
    }
    if (answer.size() != 1 || answer.front().toString().isEmpty()) {
        LogPrint("######### - udisks2 Mount %s: no mount point in the answer\n", block.c_str());
        lastError = EIO;
        return false;
    }
    mountPoint = answer.front().toString().toStdString();
    return true;
}

bool UdisksVolumeOps::Dismount(const platform::VolumeInfo& volume, int& lastError) {
    std::vector<std::string> mountPoints;
    const std::string block = local_.DismountTarget(volume, mountPoints, lastError);
    if (block.empty())
        return false;
    // One unmount for each mount of the volume; the service takes the latest each time.
    for (size_t i = 0; i < mountPoints.size(); ++i) {
        const int error = Call(block, kFilesystemInterface, "Unmount", {CallOptions()}, kUnmountTimeoutMs);
        if (error == -1)
            break; // nothing mounted any more
        if (error != 0) {
            lastError = error;
            return false;
        }
    }
    return true;
}

std::string UdisksVolumeOps::FreeDisk(const std::string& diskPath, int& lastError) {
    const std::string disk = local_.LayoutTarget(diskPath, lastError);
    if (disk.empty())
        return {};
    // The service would wipe a disk under a mounted file system; the kernel's exclusive open,
    // which the direct backend takes, refuses it, whichever mount namespace the mount is in.
    if (const std::vector<std::string> mounts = platform::sysfs::MountsOf(local_.TreeRoots(), disk); !mounts.empty()) {
        LogPrint("######### - %s: %s is mounted, the disk is in use\n", disk.c_str(), mounts.front().c_str());
        lastError = EBUSY;
        return {};
    }
    if (const auto other = platform::sysfs::MountsInOtherNamespaces(local_.TreeRoots(), disk); !other.empty()) {
        LogPrint("######### - %s: %s is mounted in another mount namespace (process %d), the disk is in use\n",
                 disk.c_str(), other.front().mountPoint.c_str(), other.front().pid);
        lastError = EBUSY;
        return {};
    }
    return disk;
}

platform::LayoutResult UdisksVolumeOps::KernelFollowed(const std::string& disk, const char* step, int& lastError) {
    if (local_.KernelHoldsDiskTable(disk, lastError))
        return platform::LayoutResult::Ok;
    LogPrint("######### - udisks2 %s %s: the kernel did not re-read the partition table (%d)\n", step, disk.c_str(),
             lastError);
    return platform::LayoutResult::UpdateFailed;
}

platform::LayoutResult UdisksVolumeOps::DeleteDriveLayout(const std::string& diskPath, int& lastError) {
    const std::string disk = FreeDisk(diskPath, lastError);
    if (disk.empty())
        return platform::LayoutResult::OpenFailed;
    const int error = Call(disk, kBlockInterface, "Format", {QStringLiteral("empty"), CallOptions()}, kFormatTimeoutMs);
    if (error != 0)
        return LayoutFailure(error, platform::LayoutResult::DeleteFailed, lastError);
    return KernelFollowed(disk, "Format", lastError);
}

platform::LayoutResult UdisksVolumeOps::RereadDriveLayout(const std::string& diskPath, int& lastError) {
    const std::string disk = FreeDisk(diskPath, lastError);
    if (disk.empty())
        return platform::LayoutResult::OpenFailed;
    const int error = Call(disk, kBlockInterface, "Rescan", {CallOptions()}, kRescanTimeoutMs);
    if (error != 0)
        return LayoutFailure(error, platform::LayoutResult::UpdateFailed, lastError);
    return KernelFollowed(disk, "Rescan", lastError);
}

} // namespace app
