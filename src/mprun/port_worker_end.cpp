// The worker's entry and end of run, and the text helpers of its records.
#include "mprun/copy_image_records.h"
#include "mprun/port_run_fields.h"
#include "mprun/port_worker.h"
#include "mprun/port_worker_run.h"
#include "mprun/worker_registry.h"
#include "platform/mode_change_windows.h"
#include "platform/paths.h"
#include "records/run_state.h"
#include "results/drive_check.h"
#include "zavuv/ap_instance.h"
#include "zavuv/identity_marks.h"
#include "zavuv/log.h"
#include "zavuv/text_helpers.h"
#include "zavuv/usb_topology_record.h"

#include <algorithm>
#include <cstring>
#include <optional>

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
    // Nothing more goes to the drive: a pull from here on comes after the port's work.
    ctx.lastCommandSeq = platform::DeviceEventSeqnumNow();
    // With Copy Image ticked a passed drive is not done before its copy: its gauge holds short
    // of 100 until the batch ends its turn.
    ctx.copyToCome = !w.failed && ctx.inputs != nullptr && ctx.inputs->ticked[kCopyImageRow];
    w.Gauge(ctx.copyToCome ? kGaugeCopyToCome : 100);
    if (ctx.copyToCome)
        w.Caption("Copy Image to come");
    // The record, the MES log's text and the exit code in one step: a watchdog or Stop that
    // won the race leaves the MES log to the dispatcher. The file and its flushes go out once
    // the port lock, which every redraw takes, is released.
    std::optional<MesLogFields> mes;
    const auto last = [&ctx, &mes] {
        WritePortRecord(ctx, true);
        mes = MesFieldsOf(ctx, false);
    };
    if (ctx.registry != nullptr)
        ctx.registry->Finish(ctx.port, ctx.generation, last);
    else
        last();
    if (mes && ctx.inputs != nullptr && ctx.inputs->ticked[kCopyImageRow])
        ctx.mesLogLeft = std::move(mes);
    else if (mes)
        ctx.mesLogWritten = SaveNurbLog(static_cast<uint8_t>(ctx.port), *mes);
    if (ctx.watchdog != nullptr)
        ctx.watchdog->Disarm(ctx.port, ctx.generation);
}

MesLogFields MesFieldsOf(const PortRunContext& ctx, bool stopped) {
    const AP_Instance_T& inst = AP_Instance[ctx.port];
    MesLogFields f;
    f.oldSN.assign(inst.sOldSN, strnlen(inst.sOldSN, sizeof inst.sOldSN));
    // NewSN names the serial this run put on the drive (also a run that failed after it went
    // out), as the drive reports it; a run that sent none leaves it empty.
    if ((IdentityMarks(static_cast<uint8_t>(ctx.port)) & kMarkSerial) != 0)
        f.newSN = TrimBlanks(ctx.burnedSerialNum);
    f.runFail = stopped || ctx.mesRunFail;
    f.errorRow = stopped ? static_cast<uint8_t>(ctx.errorCode & 0xFF) : ctx.mesErrorCode;
    f.rdtResultFail = ctx.mesSortFail;
    f.station = inst.bNurbStation;
    f.root = ctx.inputs != nullptr && !ctx.inputs->mesLogRoot.empty() ? ctx.inputs->mesLogRoot : platform::ProgramDir();
    if (ctx.inputs != nullptr)
        f.refused = ctx.inputs->mesLogProblem;
    f.time = MesNow();
    return f;
}

namespace {

// A pre-check that failed without a row of its own says why. The shared drive check tells a
// drive that stopped answering (pulled, gone from the bus) or reset: the time-out row, and the
// log and the port's result line name which. A drive that still answers failed the step itself:
// the step is named.
void NameRowlessFailure(WorkerRun& w) {
    const DriveState state = CheckDriveAfterFailure(w.port, w.gdpLoaded ? ResultMode::Gdp : ResultMode::Neither);
    if (DriveLost(state)) {
        w.ctx.endWhy = std::string("the drive ") + DriveLostWord(state);
        w.FailWith(kWatchdogErrorRow);
    } else {
        w.ctx.endWhy = w.failedStep;
    }
    if (!w.ctx.endWhy.empty())
        LogPrint("Port(%d) FAIL: %s\n", w.port + 1, w.ctx.endWhy.c_str());
}

} // namespace

uint32_t ExecuteThread(PortRunContext& ctx) {
    RunINIStateScope bound(*ctx.settings);
    WorkerRun w(ctx);
    LogPrint("#############################################  Port(%d) ExecuteThread "
             "#############################################\n",
             ctx.port + 1);
    ClearIdentityMarks(static_cast<uint8_t>(ctx.port)); // nothing went out to this drive yet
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
    if (!RunPreChecks(w)) {
        w.failed = true;
        if (ctx.errorCode == 0 && !w.strapMismatch)
            NameRowlessFailure(w);
    } else {
        RunTestItems(w);
    }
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
