#include "mprun/run_result_files.h"

#include "mprun/copy_image.h"
#include "mprun/port_run_fields.h"
#include "platform/stop.h"
#include "platform/volume_ops.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/port_buffers.h"
#include "zavuv/transport.h"
#include "zavuv/usb_topology_record.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

std::string Field(const char* text, std::size_t size) {
    return {text, strnlen(text, size)};
}

} // namespace

void RunResultFiles::WriteRunResults(const std::vector<int>& started, const std::string& runStartTime) {
    std::vector<int> order = started;
    std::sort(order.begin(), order.end());
    std::vector<mprun::PortResult> results;
    for (int p : order) {
        const PortDevInfo& rec = gPortDevInfo[p];
        mprun::PortResult r;
        r.port = p;
        r.devicePath = Field(rec.sDevicePath, sizeof rec.sDevicePath);
        r.serial = Field(rec.sSerialNumber, sizeof rec.sSerialNumber);
        r.ppid = Field(rec.sPPID, sizeof rec.sPPID);
        r.wwn = Field(rec.sWWN, sizeof rec.sWWN);
        std::copy(std::begin(rec.nItemStatus), std::end(rec.nItemStatus), r.itemStatus.begin());
        r.executeStatus = rec.nExecuteStatus;
        r.errorCode = rec.nErrorCode;
        r.failItem = PortFailItem(rec);
        const std::span<uint8_t> detail = ErrorDetailTable(p, rec.nErrorCode);
        r.errorDetail.assign(detail.begin(), detail.end());
        results.push_back(std::move(r));
    }
    const std::time_t now = std::time(nullptr);
    std::tm end{};
    localtime_r(&now, &end);
    const mprun::RunResultSettings settings = settingsFor_();
    outcome_ = {};
    mprun::WriteRunResults(settings, results, runStartTime, end, daily_, reuse_, outcome_);
    // The running items have become failed ones and the records say so.
    for (const mprun::PortResult& r : results) {
        PortDevInfo& rec = gPortDevInfo[r.port];
        std::copy(r.itemStatus.begin(), r.itemStatus.end(), std::begin(rec.nItemStatus));
        SetPortFailItem(rec, r.failItem);
    }
    if (!outcome_.dailyLogPath.empty())
        LogPrint("Daily result log: %s\n", outcome_.dailyLogPath.c_str());
}

std::function<void()> RunResultFiles::CopyImageJob(const std::vector<int>& started) {
    const mprun::RunResultSettings settings = settingsFor_();
    if (!settings.copyImage)
        return {};
    std::vector<mprun::CopyImagePort> ports;
    for (int p : started) {
        const PortDevInfo& rec = gPortDevInfo[p];
        mprun::CopyImagePort port;
        port.port = p;
        port.devicePath = Field(rec.sDevicePath, sizeof rec.sDevicePath);
        port.executeStatus = rec.nExecuteStatus;
        // The drive's volume in place of its drive letter: its first one, by mount point.
        std::vector<platform::VolumeInfo> volumes;
        if (platform::CurrentVolumeOps().ListVolumes(port.devicePath, volumes) && !volumes.empty())
            port.mountPoint = volumes.front().name;
        ports.push_back(std::move(port));
    }
    mprun::CopyImageCalls calls;
    calls.run = run_;
    calls.jumpToSystem = [](int port) {
        platform::PortThreadScope bound(port);
        std::vector<uint8_t> identify(128 * 1024, 0);
        VP_JumpToSystem(static_cast<uint8_t>(port), identify.data());
    };
    calls.isSystemMode = [](int port) {
        platform::PortThreadScope bound(port);
        return VP_IsSystemMode(static_cast<uint8_t>(port)) != 0;
    };
    calls.diskNumber = [](const std::string& path) -> std::optional<int> {
        STORAGE_DEVICE_NUMBER number{};
        if (!GetStorageDeviceNumber(path, &number))
            return std::nullopt;
        return static_cast<int>(number.DeviceNumber);
    };
    return [folder = settings.programFolder, ports = std::move(ports), calls = std::move(calls)] {
        mprun::RunCopyImageBatch(folder, ports, calls);
    };
}
