// The worker's entry and end of run, its publishing to the port record, and its helpers.
#include "mprun/port_run_fields.h"
#include "mprun/port_worker.h"
#include "mprun/port_worker_run.h"
#include "mprun/version_text.h"
#include "mprun/worker_registry.h"
#include "platform/paths.h"
#include "records/run_state.h"
#include "zavuv/ap_instance.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"
#include "zavuv/port_buffers.h"
#include "zavuv/usb_topology_record.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

void CopyText(char* dst, std::size_t size, const std::string& text) {
    std::memset(dst, 0, size);
    std::memcpy(dst, text.data(), std::min(size - 1, text.size()));
}

// The run fields of the context written into the port record (under the port lock).
void WriteRecord(const PortRunContext& ctx, bool final) {
    PortDevInfo& rec = gPortDevInfo[ctx.port];
    for (int r = 0; r < kItemRows && r < kPortItemStatusCount; ++r)
        rec.nItemStatus[r] = ctx.itemStatus[static_cast<std::size_t>(r)];
    rec.nErrorCode = ctx.errorCode;
    rec.nErrorSubCode = static_cast<int32_t>(ctx.errorDetail);
    SetPortFailItem(rec, ctx.failItem);
    rec.nExecuteStatus = ctx.executeStatus;
    rec.nRDTState = ctx.rdtState;
    rec.nRDTResult = ctx.rdtResult;
    if (final) {
        SetPortResult(rec, ctx.result);
        CopyText(rec.sSerialNumber, sizeof rec.sSerialNumber, ctx.burnedSerialNum);
        CopyText(rec.sWWN, sizeof rec.sWWN, ctx.burnedWWN);
    }
}

} // namespace

void WorkerRun::Caption(const std::string& text) const {
    if (ctx.ui != nullptr)
        ctx.ui->Caption(ctx.port, text);
}

void WorkerRun::Gauge(int position) {
    ctx.gauge = std::clamp(position, 0, 100);
    if (ctx.ui != nullptr)
        ctx.ui->Gauge(ctx.port, ctx.gauge);
}

void WorkerRun::PublishItems() const {
    if (ctx.registry != nullptr)
        ctx.registry->Publish(ctx.port, ctx.generation, [this] { WriteRecord(ctx, false); });
}

void WriteDetailRecord(int port, int row, const uint8_t* bytes, std::size_t length) {
    std::span<uint8_t> rec = ErrorDetailTable(port, row); // empty for a row past the table
    if (rec.empty())
        return;
    std::fill(rec.begin(), rec.end(), uint8_t{0});
    std::memcpy(rec.data(), bytes, std::min(length, rec.size()));
}

void EndOfRun(WorkerRun& w) {
    PortRunContext& ctx = w.ctx;
    ctx.mesErrorCode = static_cast<uint8_t>(ctx.errorCode & 0xFF);
    ctx.mesRunFail = w.failed;
    if (w.failed) {
        ctx.executeStatus = w.strapMismatch ? kStateStrapMismatch
                            : w.entry6      ? kStateIdentifyTimeout
                            : w.entry7      ? kStateSerialRange
                                            : kStateFail;
        ctx.result = -1;
    } else {
        ctx.executeStatus = kStatePass;
        ctx.result = 1;
    }
    w.Gauge(100);
    // The record, the MES log's text and the exit code in one step: a watchdog or Stop that
    // won the race leaves the MES log to the dispatcher. The file and its flushes go out once
    // the port lock, which every redraw takes, is released.
    std::optional<MesLogFields> mes;
    const auto last = [&ctx, &mes] {
        WriteRecord(ctx, true);
        mes = MesFieldsOf(ctx, false);
    };
    if (ctx.registry != nullptr)
        ctx.registry->Finish(ctx.port, ctx.generation, last);
    else
        last();
    if (mes)
        SaveNurbLog(static_cast<uint8_t>(ctx.port), *mes);
    if (ctx.watchdog != nullptr)
        ctx.watchdog->Disarm(ctx.port, ctx.generation);
}

MesLogFields MesFieldsOf(const PortRunContext& ctx, bool stopped) {
    const AP_Instance_T& inst = AP_Instance[ctx.port];
    MesLogFields f;
    f.oldSN.assign(inst.sOldSN, strnlen(inst.sOldSN, sizeof inst.sOldSN));
    f.newSN = ctx.burnedSerialNum;
    f.runFail = stopped || ctx.mesRunFail;
    f.errorRow = stopped ? static_cast<uint8_t>(ctx.errorCode & 0xFF) : ctx.mesErrorCode;
    f.rdtResultFail = ctx.mesSortFail;
    f.station = inst.bNurbStation;
    f.root = ctx.inputs != nullptr && !ctx.inputs->mesLogRoot.empty() ? ctx.inputs->mesLogRoot : platform::ProgramDir();
    f.time = MesNow();
    return f;
}

uint32_t ExecuteThread(PortRunContext& ctx) {
    RunINIStateScope bound(*ctx.settings);
    WorkerRun w(ctx);
    LogPrint("#############################################  Port(%d) ExecuteThread "
             "#############################################\n",
             ctx.port + 1);
    if (ctx.executeStatus == kStateIdentifyTimeout || ctx.executeStatus == kStateSerialRange) {
        w.failed = true;
        w.entry6 = ctx.executeStatus == kStateIdentifyTimeout;
        w.entry7 = !w.entry6;
        EndOfRun(w);
        return THREAD_EXIT_DONE;
    }
    ctx.result = 0;
    ctx.errorCode = 0;
    ctx.errorDetail = 0;
    // Nothing the port's previous drive left (swept delays, scan lists, block-unit scan) reaches
    // this drive's init block, parameter pages or tables.
    ClearPortDriveState(static_cast<uint8_t>(ctx.port));
    ctx.executeStatus = kStateRunning;
    w.PublishItems();
    if (!RunPreChecks(w))
        w.failed = true;
    else
        RunTestItems(w);
    EndOfRun(w);
    return THREAD_EXIT_DONE;
}

std::string WwnText(const uint8_t* b) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr int kOrder[8] = {1, 0, 3, 2, 5, 4, 7, 6};
    std::string out;
    for (int i : kOrder) {
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 0xF];
    }
    return out;
}

std::string AtaString(const uint8_t* field, std::size_t bytes) {
    std::string out(bytes, '\0');
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        out[i] = static_cast<char>(field[i + 1]);
        out[i + 1] = static_cast<char>(field[i]);
    }
    out.resize(strnlen(out.c_str(), bytes));
    return out;
}

StrapPins ReadStrapPins(uint8_t port) {
    StrapPins s;
    s.gpio6 = VA_GetGPIO(port, 6) != 0;
    s.gpio7 = VA_GetGPIO(port, 7) != 0;
    s.gpio15 = VA_GetGPIO(port, 15) != 0;
    s.gpio16 = VA_GetGPIO(port, 16) != 0;
    s.value = s.gpio16 << 3 | s.gpio15 << 2 | s.gpio7 << 1 | s.gpio6;
    return s;
}

int ChipRevision(const uint8_t id[4]) {
    static constexpr uint8_t kIds[4][4] = {
        {0xFC, 0x05, 0xCA, 0x80}, {0x40, 0x2C, 0x3F, 0x55}, {0x85, 0x96, 0xCA, 0x75}, {0x48, 0x54, 0x0E, 0x45}};
    for (int r = 0; r < 4; ++r)
        if (std::memcmp(id, kIds[r], 4) == 0)
            return r;
    return -1;
}

std::string FirmwareVersionText(const std::string& v) {
    return " (" + SysFwVersionText(v) + ")";
}
