#include "mprun/run_result_files.h"

#include "mprun/copy_image.h"
#include "mprun/copy_image_volumes.h"
#include "mprun/port_disk.h"
#include "mprun/port_run_context.h"
#include "mprun/port_run_fields.h"
#include "platform/stop.h"
#include "platform/volume_ops.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "zavuv/ap_instance.h"
#include "zavuv/identity_marks.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/port_buffers.h"
#include "zavuv/transport.h"
#include "zavuv/usb_topology_record.h"

#include <algorithm>
#include <cstring>

namespace {

std::string Field(const char* text, std::size_t size) {
    return {text, strnlen(text, size)};
}

} // namespace

RunResultFiles::~RunResultFiles() {
    *alive_ = false;
    Join();
}

void RunResultFiles::Join() {
    if (writer_.joinable())
        writer_.join();
}

std::shared_ptr<RunResultFiles::Job> RunResultFiles::Prepare(const std::vector<int>& ports,
                                                             const std::string& runStartTime) const {
    auto job = std::make_shared<Job>();
    std::vector<int> order = ports;
    std::sort(order.begin(), order.end());
    for (int p : order) {
        const PortDevInfo& rec = gPortDevInfo[p];
        mprun::PortResult r;
        r.port = p;
        r.devicePath = mprun::PortNodeNow(p);
        r.serial = Field(rec.sSerialNumber, sizeof rec.sSerialNumber);
        const uint8_t marks = PortIdentityMarks(rec);
        r.serialWritten = (marks & kMarkSerial) != 0;
        r.wwnWritten = (marks & kMarkWwn) != 0;
        r.serialFromCounter = PortSerialFromCounter(rec);
        r.serialLotWide = PortSerialLotWide(rec);
        r.driveSerial = DriveSerialText(AP_Instance[p].sOldSN);
        // The drive may carry the serial now: the next run on it (no discovery between) names
        // this one as the drive's own.
        if (r.serialWritten)
            settings::StoreText(AP_Instance[p].sOldSN, r.serial);
        r.ppid = Field(rec.sPPID, sizeof rec.sPPID);
        r.wwn = Field(rec.sWWN, sizeof rec.sWWN);
        std::copy(std::begin(rec.nItemStatus), std::end(rec.nItemStatus), r.itemStatus.begin());
        r.executeStatus = rec.nExecuteStatus;
        r.errorCode = rec.nErrorCode;
        r.failItem = PortFailItem(rec);
        const std::span<uint8_t> detail = ErrorDetailTable(p, rec.nErrorCode);
        r.errorDetail.assign(detail.begin(), detail.end());
        r.errorDetailCode = static_cast<uint32_t>(rec.nErrorSubCode);
        const auto& scans = AP_Instance[p].ScanResultList;
        r.scanList.assign(scans.begin(), scans.end());
        r.laterBadThreshold = AP_INIState.bFWLaterBBTh;
        r.laterBadCount = AP_Instance[p].dwLaterBBCount;
        r.result = PortResult(rec);
        job->results.push_back(std::move(r));
    }
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &job->end);
    job->settings = settingsFor_();
    job->runStartTime = runStartTime;
    // The run is counted here, once: the job saves these counters with the run's lines, and
    // the end redraw finds the ports' results taken.
    const mprun::YieldCounters yield = mprun::YieldAfterRun(job->settings, job->results);
    AP_INIState.totalCount = yield.totalCount;
    AP_INIState.passCount = yield.passCount;
    for (const mprun::PortResult& r : job->results)
        if (r.result == 1 || r.result == -1)
            SetPortResult(gPortDevInfo[r.port], 0);
    return job;
}

void RunResultFiles::Write(Job& job) {
    outcome_ = {};
    mprun::WriteRunResults(job.settings, job.results, job.runStartTime, job.end, daily_, reuse_, outcome_);
}

void RunResultFiles::Settle(const Job& job) {
    // The running items have become failed ones and the records say so.
    for (const mprun::PortResult& r : job.results) {
        PortDevInfo& rec = gPortDevInfo[r.port];
        std::copy(r.itemStatus.begin(), r.itemStatus.end(), std::begin(rec.nItemStatus));
        SetPortFailItem(rec, r.failItem);
    }
    // An earlier run's journal, completed by the job, counted drives the window had not counted.
    if (outcome_.yield) {
        AP_INIState.totalCount = outcome_.yield->totalCount;
        AP_INIState.passCount = outcome_.yield->passCount;
    }
    if (!outcome_.dailyLogPath.empty())
        LogPrint("Daily result log: %s\n", outcome_.dailyLogPath.c_str());
}

void RunResultFiles::WriteRunResults(const std::vector<int>& ports, const std::string& runStartTime) {
    Join();
    const std::shared_ptr<Job> job = Prepare(ports, runStartTime);
    Write(*job);
    Settle(*job);
}

void RunResultFiles::WriteRunResultsThen(const std::vector<int>& ports, const std::string& runStartTime, RunHost& host,
                                         std::function<void()> then) {
    Join(); // the last run's files are written (its end ran before this run could start)
    std::shared_ptr<Job> job = Prepare(ports, runStartTime);
    std::weak_ptr<bool> alive = alive_;
    // The files are flushed to the disk before they count as written, which can take long on
    // a busy disk: the window's loop goes on meanwhile.
    writer_ = std::thread([this, job, alive, &host, then = std::move(then)]() mutable {
        Write(*job);
        host.Post([this, job, alive, then = std::move(then)] {
            if (auto a = alive.lock(); !a || !*a)
                return;
            Settle(*job);
            then();
        });
    });
}

std::function<mprun::CopyImageOutcome(const mprun::CopyImageControl&)>
RunResultFiles::CopyImageJob(const std::vector<int>& started) {
    const mprun::RunResultSettings settings = settingsFor_();
    if (!settings.copyImage)
        return {};
    std::vector<mprun::CopyImagePort> ports;
    for (int p : started) {
        mprun::CopyImagePort port;
        port.port = p;
        port.executeStatus = gPortDevInfo[p].nExecuteStatus;
        ports.push_back(port);
    }
    mprun::CopyImageCalls calls;
    // The disk is taken after the jump, which may have given the drive another node: the one
    // the port's socket holds then, never the host's own.
    calls.diskOf = [](int port) -> std::optional<mprun::CopyImageDisk> {
        mprun::CopyImageDisk disk;
        disk.devicePath = mprun::PortDiskToWrite(port);
        if (disk.devicePath.empty())
            return std::nullopt;
        disk.node = platform::CurrentVolumeOps().DiskNode(disk.devicePath);
        return disk;
    };
    // One real path of the program folder serves the mount, the check and the unmount: the
    // kernel's mount table names a folder by its real path, whatever link, relative name or
    // doubled separator the program folder was given with.
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::canonical(settings.programFolder, ec);
    if (ec) {
        LogPrint("######### - program folder %s: %s\n", settings.programFolder.string().c_str(), ec.message().c_str());
        folder = settings.programFolder;
    }
    // The partition is looked for on the disk the socket holds now (the scripts ran since).
    auto mounts = std::make_shared<mprun::CopyMounts>();
    calls.mount = [folder, mounts](int port, const mprun::CopyImageDisk&) {
        const std::string node = mprun::PortDiskToWrite(port);
        if (node.empty())
            return mprun::CopyImageMount{"", "its socket holds no disk"};
        return mounts->Mount(platform::CurrentVolumeOps(), port, node, mprun::CopyMountFolder(folder, port).string());
    };
    calls.onPortDisk = [](int port, const std::string& mounted) {
        return mprun::CopyFolderOnDisk(platform::CurrentVolumeOps(), mprun::PortDiskToWrite(port), mounted);
    };
    calls.unmount = [mounts](int port, const std::string& mounted) {
        return mounts->Unmount(platform::CurrentVolumeOps(), port, mounted);
    };
    // Nothing an earlier batch mounted, nor any mount of a port's disk, is in its scripts' way.
    calls.clearStaleMounts = [folder] { return mprun::ClearStaleMounts(platform::CurrentVolumeOps(), folder / "mnt"); };
    calls.clearPortMounts = [](int port, const mprun::CopyImageDisk& disk) {
        return mprun::ClearPortMounts(platform::CurrentVolumeOps(), port, disk.devicePath);
    };
    calls.run = run_;
    calls.progress = progress_;
    calls.holdsPassedDrive = passedDrive_;
    calls.jumpToSystem = [](int port) {
        platform::PortThreadScope bound(port);
        std::vector<uint8_t> identify(128 * 1024, 0);
        VP_JumpToSystem(static_cast<uint8_t>(port), identify.data());
    };
    calls.isSystemMode = [](int port) {
        platform::PortThreadScope bound(port);
        return VP_IsSystemMode(static_cast<uint8_t>(port)) != 0;
    };
    return [folder, ports = std::move(ports), calls = std::move(calls)](const mprun::CopyImageControl& control) {
        return mprun::RunCopyImageBatch(folder, ports, calls, control);
    };
}
