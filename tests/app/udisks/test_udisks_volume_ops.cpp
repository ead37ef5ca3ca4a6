// The volume steps through the disk service, against a stand-in service on a private bus
// (a dbus-daemon of the test's own): every call and refusal is real D-Bus traffic.
#include "app/udisks_volume_ops.h"
#include "mprun/copy_image.h"
#include "mprun/copy_image_volumes.h"
#include "platform/linux/mount_namespaces.h"
#include "support/gpt_disk.h"
#include "support/sysfs_tree_builder.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

namespace {

using platform::LayoutResult;

constexpr char kService[] = "org.freedesktop.UDisks2";
constexpr char kPrefix[] = "/org/freedesktop/UDisks2/block_devices/";
constexpr uint64_t kDiskBytes = 4 << 20; // room for the partitions at sectors 2048 and 4096

struct SeenCall {
    std::string object; // kernel name
    std::string interface;
    std::string member;
    std::string signature;
    QVariantList args;
};

// Answers the block objects it exports; refuses a method with the error set for it, and an
// object it does not export as the bus does. What a call does to the machine (a mount gone,
// the kernel's partitions re-read) is the test's hook for that method, run before the answer.
class StandInDiskService : public QDBusVirtualObject {
public:
    explicit StandInDiskService(std::set<std::string> exported) : exported_(std::move(exported)) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const std::string path = message.path().toStdString();
        const std::string name = path.rfind(kPrefix, 0) == 0 ? path.substr(sizeof kPrefix - 1) : path;
        QString refusal;
        std::function<void(const std::string&)> effect;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back({name, message.interface().toStdString(), message.member().toStdString(),
                              message.signature().toStdString(), message.arguments()});
            if (auto r = refuse_.find(message.member().toStdString()); r != refuse_.end())
                refusal = QString::fromStdString(r->second);
            if (auto r = refuseOn_.find({message.member().toStdString(), name}); r != refuseOn_.end())
                refusal = QString::fromStdString(r->second);
            if (auto e = effects_.find(message.member().toStdString()); e != effects_.end())
                effect = e->second;
        }
        if (!exported_.count(name)) {
            connection.send(message.createErrorReply("org.freedesktop.DBus.Error.UnknownObject", "no such object"));
        } else if (!refusal.isEmpty()) {
            connection.send(message.createErrorReply(refusal, "refused by the stand-in"));
        } else {
            if (effect)
                effect(name);
            QVariantList answer;
            {
                std::lock_guard lock(mutex_);
                if (auto a = answers_.find(message.member().toStdString()); a != answers_.end())
                    answer = a->second;
                if (auto a = answersOn_.find({message.member().toStdString(), name}); a != answersOn_.end())
                    answer = a->second;
            }
            connection.send(message.createReply(answer));
        }
        return true;
    }
    std::vector<SeenCall> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void Refuse(const std::string& member, const std::string& errorName) {
        std::lock_guard lock(mutex_);
        refuse_[member] = errorName;
    }
    // What a method answers on success (nothing unless set).
    void Answer(const std::string& member, QVariantList values) {
        std::lock_guard lock(mutex_);
        answers_[member] = std::move(values);
    }
    // The same for one object only.
    void RefuseOn(const std::string& member, const std::string& object, const std::string& errorName) {
        std::lock_guard lock(mutex_);
        refuseOn_[{member, object}] = errorName;
    }
    void AnswerOn(const std::string& member, const std::string& object, QVariantList values) {
        std::lock_guard lock(mutex_);
        answersOn_[{member, object}] = std::move(values);
    }
    void OnSuccess(const std::string& member, std::function<void(const std::string& object)> effect) {
        std::lock_guard lock(mutex_);
        effects_[member] = std::move(effect);
    }

private:
    const std::set<std::string> exported_;
    std::mutex mutex_;
    std::vector<SeenCall> calls_;
    std::map<std::string, std::string> refuse_;
    std::map<std::string, std::function<void(const std::string&)>> effects_;
    std::map<std::string, QVariantList> answers_;
    std::map<std::pair<std::string, std::string>, std::string> refuseOn_;   // (member, object): error
    std::map<std::pair<std::string, std::string>, QVariantList> answersOn_; // (member, object): answer
};

// A bus daemon of our own with an open policy, ended with the test.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& dir) {
        const QString exe = QStandardPaths::findExecutable("dbus-daemon");
        if (exe.isEmpty())
            return;
        const std::filesystem::path config = dir / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:dir="
                              << dir.string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\"/><allow own=\"*\"/><allow receive_sender=\"*\"/>"
                                 "</policy></busconfig>\n";
        daemon_.start(exe, {"--config-file=" + QString::fromStdString(config.string()), "--nofork", "--print-address"});
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000))
            daemon_.kill();
    }
    const QString& Address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

class UdisksVolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A SATA host disk sda with / on it; a USB stick sdb, sdb1 mounted; a USB disk sdc
        // the service does not know; a USB disk sdd with a device-mapper layer on sdd1; a
        // second USB stick sde.
        t.RootHub(1, 4, 480);
        t.UsbDevice("usb1", 1, 480);
        t.UsbDevice("usb1", 2, 480);
        t.UsbDevice("usb1", 3, 480);
        t.UsbDevice("usb1", 4, 480);
        t.Disk("sda", 8, 0, "", "sg0", 2, "ATA", "HostDisk", kDiskBytes);
        t.Disk("sdb", 8, 16, "1-1", "sg1", 2, "SIM", "Stick", kDiskBytes);
        t.Disk("sdc", 8, 32, "1-2", "sg2", 1, "SIM", "Other", kDiskBytes);
        t.Disk("sdd", 8, 48, "1-3", "sg3", 1, "SIM", "Held", kDiskBytes);
        t.DeviceMapper(0, "held-crypt", {"sdd1"});
        t.Disk("sde", 8, 64, "1-4", "sg4", 1, "SIM", "Second", kDiskBytes);
        t.Mount("8:2", "/", "ext4", "/dev/sda2");
        t.Mount("8:17", "/media/op/STICK", "vfat", "/dev/sdb1");
        std::ofstream(t.Roots().dev / "sdb", std::ios::binary | std::ios::trunc) << std::string(kDiskBytes, 'D');
        // What the service does on the machine: an unmount takes the mount away, a wipe leaves
        // the kernel without partitions (the drive's own blocks, read through sg1, are zeros).
        service.OnSuccess("Unmount", [this](const std::string& block) {
            if (block == "sdb1")
                t.Unmount("/media/op/STICK");
        });
        service.OnSuccess("Format", [this](const std::string& disk) { t.RemovePartitions(disk); });

        if (bus.Address().isEmpty())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        serviceBus = QDBusConnection::connectToBus(bus.Address(), "stand-in");
        ASSERT_TRUE(serviceBus.isConnected()) << serviceBus.lastError().message().toStdString();
        // The stand-in answers on a thread of its own, as a service in another process would.
        ASSERT_TRUE(serviceBus.registerVirtualObject("/org/freedesktop/UDisks2/block_devices", &service,
                                                     QDBusConnection::SubPath));
        service.moveToThread(&serviceThread); // with the children the registration gave it
        serviceThread.start();
        ASSERT_TRUE(serviceBus.registerService(kService));
        clientBus = QDBusConnection::connectToBus(bus.Address(), "client");
        ASSERT_TRUE(clientBus.isConnected());
        ops = std::make_unique<app::UdisksVolumeOps>(t.Roots(), clientBus, kService, ReadStandIn());
    }
    void TearDown() override {
        ops.reset();
        QDBusConnection::disconnectFromBus("client");
        serviceBus.unregisterObject("/org/freedesktop/UDisks2/block_devices", QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus("stand-in");
        serviceThread.quit();
        serviceThread.wait();
    }
    std::string Dev(const std::string& n) const { return (t.Roots().dev / n).string(); }
    // The drive's blocks as its sg node answers them: the node's stand-in file, or the error
    // set for the reads.
    platform::sysfs::BlockReadCall ReadStandIn() {
        return [this](const std::filesystem::path& node, uint64_t lba, uint32_t count, uint32_t blockSize,
                      std::vector<uint8_t>& out) {
            if (const int e = readError.load(); e != 0)
                return e;
            if (const uint32_t limit = maxTransfer.load(); limit != 0 && uint64_t{count} * blockSize > limit)
                return EINVAL; // more than one transfer of the disk's queue
            std::ifstream in(node, std::ios::binary);
            out.assign(static_cast<size_t>(count) * blockSize, 0);
            in.seekg(static_cast<std::streamoff>(lba * blockSize));
            return in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size())) ? 0 : EIO;
        };
    }
    // An MBR on the drive (written through its sg node) with partitions at these sectors.
    void DriveTable(const std::string& sg, std::initializer_list<uint32_t> starts) {
        std::string mbr(512, '\0');
        int slot = 0;
        for (const uint32_t start : starts) {
            char* e = &mbr[446 + 16 * slot++];
            e[4] = 0x83;
            for (int i = 0; i < 4; ++i) {
                e[8 + i] = static_cast<char>(start >> (8 * i));
                e[12 + i] = static_cast<char>(2048u >> (8 * i));
            }
        }
        mbr[510] = '\x55';
        mbr[511] = '\xAA';
        WriteDrive(sg, std::vector<uint8_t>(mbr.begin(), mbr.end()));
    }
    // Bytes from LBA 0 on, as the drive holds them.
    void WriteDrive(const std::string& sg, const std::vector<uint8_t>& bytes) {
        std::fstream f(t.Roots().dev / sg, std::ios::binary | std::ios::in | std::ios::out);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::atomic<int> readError{0};
    std::atomic<uint32_t> maxTransfer{0}; // bytes one read may move (0: any)

    testsupport::TempDir dir;
    testsupport::SysfsTreeBuilder t{dir.path()};
    PrivateBus bus{dir.path()};
    StandInDiskService service{{"sda", "sda1", "sda2", "sdb", "sdb1", "sdb2", "sdd", "sdd1", "sde", "sde1"}};
    QThread serviceThread;
    QDBusConnection serviceBus{""};
    QDBusConnection clientBus{""};
    std::unique_ptr<app::UdisksVolumeOps> ops;
};

TEST(UdisksObjectPath, KernelNamesEscapedAsTheServiceDoes) {
    const std::pair<std::string, std::string> cases[] = {
        {"sdb", "sdb"}, {"sdb1", "sdb1"}, {"nvme0n1p2", "nvme0n1p2"}, {"dm-0", "dm_2d0"}, {"a.b_c", "a_2eb_5fc"},
    };
    for (const auto& [name, escaped] : cases)
        EXPECT_EQ(app::UdisksBlockObjectPath(name), kPrefix + escaped) << name;
}

TEST_F(UdisksVolumeTest, StepsGoToTheServiceAndNothingIsWrittenDirectly) {
    int error = -1;
    EXPECT_TRUE(ops->Dismount(ops->ResolveVolume("/media/op/STICK"), error)) << error;
    EXPECT_EQ(ops->DeleteDriveLayout(Dev("sg1"), error), LayoutResult::Ok) << error;
    EXPECT_EQ(ops->RereadDriveLayout(Dev("sdb"), error), LayoutResult::Ok) << error;

    const std::vector<SeenCall> calls = service.Calls();
    ASSERT_EQ(calls.size(), 3u);
    // None may wait for a password dialog.
    for (const SeenCall& c : calls) {
        const QVariantMap options = qdbus_cast<QVariantMap>(c.args.back());
        EXPECT_EQ(options.value("auth.no_user_interaction"), QVariant(true)) << c.member;
    }
    EXPECT_EQ(calls[0].object, "sdb1");
    EXPECT_EQ(calls[0].interface, "org.freedesktop.UDisks2.Filesystem");
    EXPECT_EQ(calls[0].member, "Unmount");
    EXPECT_EQ(calls[0].signature, "a{sv}");
    EXPECT_EQ(calls[1].object, "sdb"); // the whole disk, whatever path named it
    EXPECT_EQ(calls[1].interface, "org.freedesktop.UDisks2.Block");
    EXPECT_EQ(calls[1].member, "Format");
    EXPECT_EQ(calls[1].signature, "sa{sv}");
    EXPECT_EQ(calls[1].args.value(0).toString(), "empty");
    EXPECT_EQ(calls[2].object, "sdb");
    EXPECT_EQ(calls[2].member, "Rescan");
    EXPECT_EQ(calls[2].signature, "a{sv}");
    EXPECT_EQ(testsupport::ReadFile(t.Roots().dev / "sdb"), std::string(kDiskBytes, 'D'));

    // A volume that is not mounted needs no call.
    EXPECT_TRUE(ops->Dismount(ops->ResolveVolume(Dev("sdc1")), error));
    EXPECT_EQ(service.Calls().size(), 3u);
}

// The copy's mount: the service mounts the partition where it chooses and its answer is the
// folder; the folder the program would name is not sent. The host's own disk and a held
// partition are refused before any call, a refusal of the service comes back as an error.
TEST_F(UdisksVolumeTest, MountGoesToTheServiceWhichNamesTheFolder) {
    t.Unmount("/media/op/STICK");
    service.Answer("Mount", {QStringLiteral("/media/op/STICK")});
    int error = -1;
    std::string folder;
    std::string type;
    platform::MountObstacle obstacle;
    EXPECT_TRUE(ops->Mount(ops->ResolveVolume(Dev("sdb1")), "/ours/Port_1", folder, type, error, obstacle)) << error;
    EXPECT_EQ(folder, "/media/op/STICK");
    const std::vector<SeenCall> calls = service.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].object, "sdb1");
    EXPECT_EQ(calls[0].interface, "org.freedesktop.UDisks2.Filesystem");
    EXPECT_EQ(calls[0].member, "Mount");
    EXPECT_EQ(calls[0].signature, "a{sv}");
    EXPECT_EQ(qdbus_cast<QVariantMap>(calls[0].args.back()).value("auth.no_user_interaction"), QVariant(true));
    EXPECT_EQ(ops->DiskNode(Dev("sg1")), Dev("sdb"));

    EXPECT_FALSE(ops->Mount(ops->ResolveVolume("/"), "/ours/Port_1", folder, type, error, obstacle));
    EXPECT_EQ(error, EPERM);
    EXPECT_FALSE(ops->Mount(ops->ResolveVolume(Dev("sdd1")), "/ours/Port_1", folder, type, error, obstacle));
    EXPECT_EQ(error, EBUSY);
    EXPECT_EQ(service.Calls().size(), 1u);
    service.Refuse("Mount", "org.freedesktop.UDisks2.Error.NotAuthorized");
    EXPECT_FALSE(ops->Mount(ops->ResolveVolume(Dev("sdb1")), "/ours/Port_1", folder, type, error, obstacle));
    EXPECT_EQ(error, EACCES);
    EXPECT_TRUE(folder.empty());
}

// The copy batch on the disk service's road: the service mounts each port's partition where it
// chooses; one that it cannot unmount (busy: a process from outside works in it) stays mounted
// and fails its port with the folder and the error, and the next port is still copied. The failed
// port's drive may leave only once set.txt, which may name its disk, has ended.
TEST_F(UdisksVolumeTest, ACopyWhosePartitionTheServiceCannotUnmountFailsItsPortAndTheNextIsCopied) {
    t.Unmount("/media/op/STICK");
    const std::map<std::string, std::pair<std::string, std::filesystem::path>> mountOf = {
        {"sdb1", {"8:17", dir / "media" / "STICK"}}, {"sde1", {"8:65", dir / "media" / "SECOND"}}};
    for (const auto& [block, at] : mountOf) {
        std::filesystem::create_directories(at.second);
        service.AnswerOn("Mount", block, {QString::fromStdString(at.second.string())});
    }
    service.OnSuccess("Mount", [&](const std::string& block) {
        t.Mount(mountOf.at(block).first, mountOf.at(block).second.string(), "vfat", "/dev/" + block);
    });
    service.OnSuccess("Unmount", [&](const std::string& block) { t.Unmount(mountOf.at(block).second.string()); });
    service.RefuseOn("Unmount", "sdb1", "org.freedesktop.UDisks2.Error.DeviceBusy");

    const std::string disks[] = {"sg1", "sg4"};
    mprun::CopyMounts mounts;
    std::vector<std::string> copies;
    std::vector<std::string> steps; // the scripts' names and the ports' failures and ends, in turn
    mprun::CopyImageCalls calls;
    calls.run = [&](const std::string& program, const std::vector<std::string>& args, const mprun::CopyImageControl&) {
        if (std::filesystem::path(program).filename() == "xcopy.sh")
            copies.push_back(args.at(1));
        steps.push_back(std::filesystem::path(args.back()).filename().string());
        return mprun::CopyImageRunEnd{0, false, false};
    };
    calls.progress = [&](int port, mprun::CopyImageStage stage, const std::string&) {
        if (stage != mprun::CopyImageStage::Turn)
            steps.push_back((stage == mprun::CopyImageStage::Failed ? "failed " : "ended ") + std::to_string(port));
    };
    calls.diskOf = [&](int port) -> std::optional<mprun::CopyImageDisk> {
        return mprun::CopyImageDisk{Dev(disks[port]), ops->DiskNode(Dev(disks[port]))};
    };
    calls.mount = [&](int port, const mprun::CopyImageDisk& disk) {
        return mounts.Mount(*ops, port, disk.devicePath, mprun::CopyMountFolder(dir / "station", port).string());
    };
    calls.onPortDisk = [&](int port, const std::string& folder) {
        return mprun::CopyFolderOnDisk(*ops, Dev(disks[port]), folder);
    };
    calls.unmount = [&](int port, const std::string& folder) { return mounts.Unmount(*ops, port, folder); };
    const mprun::CopyImageOutcome out =
        mprun::RunCopyImageBatch(dir / "station", {{0, 1}, {1, 1}}, calls, mprun::CopyImageControl(UINT64_MAX));

    EXPECT_EQ(copies,
              (std::vector<std::string>{mountOf.at("sdb1").second.string(), mountOf.at("sde1").second.string()}));
    EXPECT_EQ(out.copied, std::vector<int>{1});
    EXPECT_EQ(out.failed, std::vector<int>{0});
    EXPECT_EQ(out.why.at(0),
              "its partition stays mounted at " + mountOf.at("sdb1").second.string() + ": Device or resource busy");
    EXPECT_EQ(ops->ResolveVolume(mountOf.at("sdb1").second.string()).node, Dev("sdb1"));
    EXPECT_EQ(ops->ResolveVolume(mountOf.at("sde1").second.string()).node, "");
    EXPECT_EQ(steps, (std::vector<std::string>{"sdb", "sdb", "sde", "sde", "cre.txt", "STICK", "failed 0", "SECOND",
                                               "set.txt", "ended 0", "ended 1"}));
}

TEST_F(UdisksVolumeTest, SystemDiskAndStackedDevicesAreRefusedBeforeAnyCall) {
    for (const std::string& path : {Dev("sda"), Dev("sg0")}) {
        int error = 0;
        EXPECT_EQ(ops->DeleteDriveLayout(path, error), LayoutResult::OpenFailed) << path;
        EXPECT_EQ(error, EPERM) << path;
        EXPECT_EQ(ops->RereadDriveLayout(path, error), LayoutResult::OpenFailed) << path;
        EXPECT_EQ(error, EPERM) << path;
    }
    platform::VolumeInfo root = ops->ResolveVolume("/");
    ASSERT_TRUE(root.hostVolume);
    root.hostVolume = false; // a caller that says otherwise is refused all the same
    int error = 0;
    EXPECT_FALSE(ops->Dismount(root, error));
    EXPECT_EQ(error, EPERM);

    EXPECT_EQ(ops->DeleteDriveLayout(Dev("sdb1"), error), LayoutResult::OpenFailed); // a partition
    EXPECT_EQ(error, ENODEV);
    EXPECT_EQ(ops->DeleteDriveLayout(Dev("dm-0"), error), LayoutResult::OpenFailed); // no hardware disk
    EXPECT_EQ(error, ENODEV);
    EXPECT_FALSE(ops->Dismount(ops->ResolveVolume(Dev("sdd1")), error)); // held by device mapper
    EXPECT_EQ(error, EBUSY);
    EXPECT_EQ(ops->DeleteDriveLayout(Dev("sdd"), error), LayoutResult::OpenFailed);
    EXPECT_EQ(error, EBUSY);
    EXPECT_TRUE(service.Calls().empty());
}

TEST_F(UdisksVolumeTest, RefusalsOfTheServiceComeBackAsErrors) {
    struct Case {
        const char* errorName;
        int errnoValue;
        LayoutResult format;
        LayoutResult rescan;
    };
    const Case cases[] = {
        {"org.freedesktop.UDisks2.Error.NotAuthorized", EACCES, LayoutResult::OpenFailed, LayoutResult::OpenFailed},
        {"org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", EACCES, LayoutResult::OpenFailed,
         LayoutResult::OpenFailed},
        {"org.freedesktop.UDisks2.Error.DeviceBusy", EBUSY, LayoutResult::OpenFailed, LayoutResult::OpenFailed},
        {"org.freedesktop.UDisks2.Error.Failed", EIO, LayoutResult::DeleteFailed, LayoutResult::UpdateFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errorName);
        service.Refuse("Unmount", c.errorName);
        int error = 0;
        EXPECT_FALSE(ops->Dismount(ops->ResolveVolume("/media/op/STICK"), error));
        EXPECT_EQ(error, c.errnoValue);
    }

    // A volume the service finds unmounted already is dismounted.
    service.Refuse("Unmount", "org.freedesktop.UDisks2.Error.NotMounted");
    int error = -1;
    EXPECT_TRUE(ops->Dismount(ops->ResolveVolume("/media/op/STICK"), error));

    t.Unmount("/media/op/STICK");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errorName);
        service.Refuse("Format", c.errorName);
        service.Refuse("Rescan", c.errorName);
        EXPECT_EQ(ops->DeleteDriveLayout(Dev("sdb"), error), c.format);
        EXPECT_EQ(error, c.errnoValue);
        EXPECT_EQ(ops->RereadDriveLayout(Dev("sdb"), error), c.rescan);
        EXPECT_EQ(error, c.errnoValue);
    }

    // A disk the service does not know.
    EXPECT_EQ(ops->DeleteDriveLayout(Dev("sdc"), error), LayoutResult::OpenFailed);
    EXPECT_EQ(error, ENODEV);
}

// A mounted partition (or a file system on the whole disk) keeps the disk in use: neither
// the wipe nor the rescan is asked for, as the kernel's exclusive open refuses them on the
// direct road.
TEST_F(UdisksVolumeTest, DiskWithAMountedPartitionIsRefusedBeforeAnyCall) {
    t.Mount("8:32", "/media/op/WHOLE", "exfat", "/dev/sdc"); // the service does not know sdc
    for (const char* disk : {"sdb", "sdc"}) {
        int error = 0;
        EXPECT_EQ(ops->DeleteDriveLayout(Dev(disk), error), LayoutResult::OpenFailed) << disk;
        EXPECT_EQ(error, EBUSY) << disk;
        EXPECT_EQ(ops->RereadDriveLayout(Dev(disk), error), LayoutResult::OpenFailed) << disk;
        EXPECT_EQ(error, EBUSY) << disk;
    }
    EXPECT_TRUE(service.Calls().empty());
    EXPECT_EQ(testsupport::ReadFile(t.Roots().dev / "sdb"), std::string(kDiskBytes, 'D'));
}

// A partition mounted in another mount namespace (a container, a sandbox, a service with
// private mounts) keeps the disk in use as well: refused before any call, whether the other
// namespace can be named or only its process's mount table read; once that process has gone,
// the wipe goes on.
TEST_F(UdisksVolumeTest, DiskMountedInAnotherNamespaceIsRefusedBeforeAnyCall) {
    t.Unmount("/media/op/STICK");
    const std::string container = "mnt:[4026532777]";
    // A process of our own namespace: its table is ours, read as our own, not again.
    t.ProcessMount(100, t.kOwnNamespace, "8:17", "/media/op/OLD", "vfat", "/dev/sdb1");
    t.ProcessMount(4242, container, "8:2", "/", "ext4", "/dev/sda2");
    t.ProcessMount(4242, container, "8:17", "/srv/data", "ext4", "/dev/sdb1");
    t.ProcessMount(4243, container, "8:17", "/srv/data", "ext4", "/dev/sdb1");   // the same namespace
    t.ProcessMount(5000, "", "0:52", "/home/op/.var/box", "btrfs", "/dev/sdd1"); // a namespace not ours to name
    int error = 0;
    EXPECT_EQ(ops->DeleteDriveLayout(Dev("sdb"), error), LayoutResult::OpenFailed);
    EXPECT_EQ(error, EBUSY);
    EXPECT_EQ(ops->RereadDriveLayout(Dev("sg1"), error), LayoutResult::OpenFailed);
    EXPECT_EQ(error, EBUSY);
    const auto seen = platform::sysfs::MountsInOtherNamespaces(t.Roots(), "sdb");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].pid, 4242);
    EXPECT_EQ(seen[0].mountPoint, "/srv/data");
    const auto byNode = platform::sysfs::MountsInOtherNamespaces(t.Roots(), "sdd");
    ASSERT_EQ(byNode.size(), 1u);
    EXPECT_EQ(byNode[0].pid, 5000);
    EXPECT_TRUE(service.Calls().empty());
    EXPECT_EQ(testsupport::ReadFile(t.Roots().dev / "sdb"), std::string(kDiskBytes, 'D'));

    t.EndProcess(4242);
    t.EndProcess(4243);
    EXPECT_EQ(ops->DeleteDriveLayout(Dev("sdb"), error), LayoutResult::Ok) << error;
    ASSERT_EQ(service.Calls().size(), 1u);
    EXPECT_EQ(service.Calls()[0].member, "Format");
}

// The service answers a rescan with success even when the kernel refused to re-read the
// table (a partition still open): success only when the kernel's partitions are those the
// drive's own table describes.
TEST_F(UdisksVolumeTest, RescanOrWipeTheKernelDidNotFollowFails) {
    t.Unmount("/media/op/STICK");
    int error = 0;
    // The drive's table was zeroed; the kernel keeps sdb1 and sdb2.
    EXPECT_EQ(ops->RereadDriveLayout(Dev("sg1"), error), LayoutResult::UpdateFailed);
    EXPECT_EQ(error, EBUSY);
    // The drive holds a table with the kernel's two partitions.
    DriveTable("sg1", {2048, 4096});
    EXPECT_EQ(ops->RereadDriveLayout(Dev("sg1"), error), LayoutResult::Ok) << error;
    // Another start on the drive than in the kernel.
    DriveTable("sg1", {2048, 6144});
    EXPECT_EQ(ops->RereadDriveLayout(Dev("sg1"), error), LayoutResult::UpdateFailed);
    EXPECT_EQ(error, EBUSY);
    // The drive cannot be read: nothing shows the table was re-read.
    readError = EIO;
    EXPECT_EQ(ops->RereadDriveLayout(Dev("sg1"), error), LayoutResult::UpdateFailed);
    EXPECT_EQ(error, EIO);
    readError = 0;
    // A wipe whose re-read the kernel refused.
    service.OnSuccess("Format", {});
    EXPECT_EQ(ops->DeleteDriveLayout(Dev("sg1"), error), LayoutResult::UpdateFailed);
    EXPECT_EQ(error, EBUSY);
    // A rescan the kernel followed.
    service.OnSuccess("Rescan", [this](const std::string& disk) { t.RemovePartitions(disk); });
    DriveTable("sg1", {});
    EXPECT_EQ(ops->RereadDriveLayout(Dev("sg1"), error), LayoutResult::Ok) << error;
}

// A GPT on the drive counts as the kernel counts it: a whole one names the kernel's
// partitions; one whose primary header fails its checksum is no table, so the kernel that
// dropped its partitions on the rescan did follow the drive.
TEST_F(UdisksVolumeTest, RescanIsCheckedAgainstTheGptAsTheKernelReadsIt) {
    t.Unmount("/media/op/STICK");
    testsupport::GptDisk gpt{512, kDiskBytes / 512, 128, {}};
    gpt.Build({2048, 4096});
    WriteDrive("sg1", gpt.bytes);
    int error = 0;
    EXPECT_EQ(ops->RereadDriveLayout(Dev("sg1"), error), LayoutResult::Ok) << error;
    gpt.bytes[gpt.HeaderAt() + 16] ^= 1;
    WriteDrive("sg1", gpt.bytes);
    EXPECT_EQ(ops->RereadDriveLayout(Dev("sg1"), error), LayoutResult::UpdateFailed); // the kernel kept sdb1, sdb2
    EXPECT_EQ(error, EBUSY);
    service.OnSuccess("Rescan", [this](const std::string& disk) { t.RemovePartitions(disk); });
    EXPECT_EQ(ops->RereadDriveLayout(Dev("sg1"), error), LayoutResult::Ok) << error;
}

// A USB disk whose queue takes 32 KiB at a time: its GPT of 1024 entries (128 KiB) is read in
// pieces the queue takes, so the rescan the kernel followed passes.
TEST_F(UdisksVolumeTest, RescanReadsTheGptInPiecesTheDisksQueueTakes) {
    t.Unmount("/media/op/STICK");
    const auto queue = t.Roots().sys / "block" / "sdb" / "queue";
    std::filesystem::create_directories(queue);
    std::ofstream(queue / "max_sectors_kb") << "32\n";
    maxTransfer = 32 * 1024;
    testsupport::GptDisk gpt{512, kDiskBytes / 512, 128, {}};
    gpt.entries = 1024;
    gpt.Build({2048, 4096});
    WriteDrive("sg1", gpt.bytes);
    int error = 0;
    EXPECT_EQ(ops->RereadDriveLayout(Dev("sg1"), error), LayoutResult::Ok) << error;
}

TEST_F(UdisksVolumeTest, NoServiceOnTheBus) {
    app::UdisksVolumeOps absent(t.Roots(), clientBus, "org.example.NoDiskService");
    int error = 0;
    EXPECT_FALSE(absent.Dismount(absent.ResolveVolume("/media/op/STICK"), error));
    EXPECT_EQ(error, ENOSYS);
    t.Unmount("/media/op/STICK");
    EXPECT_EQ(absent.DeleteDriveLayout(Dev("sdb"), error), LayoutResult::OpenFailed);
    EXPECT_EQ(error, ENOSYS);
    EXPECT_EQ(testsupport::ReadFile(t.Roots().dev / "sdb"), std::string(kDiskBytes, 'D'));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
