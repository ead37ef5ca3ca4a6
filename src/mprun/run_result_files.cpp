#include "mprun/run_result_files.h"

#include "mprun/port_run_fields.h"
#include "records/records.h"
#include "zavuv/ap_instance.h"
#include "zavuv/log.h"
#include "zavuv/port_buffers.h"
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
        r.errorDetailCode = static_cast<uint32_t>(rec.nErrorSubCode);
        const auto& scans = AP_Instance[p].ScanResultList;
        r.scanList.assign(scans.begin(), scans.end());
        r.laterBadThreshold = AP_INIState.bFWLaterBBTh;
        r.laterBadCount = AP_Instance[p].dwLaterBBCount;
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
