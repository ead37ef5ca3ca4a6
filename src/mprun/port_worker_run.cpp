// The worker's helpers that every step of its run uses: its captions and gauge, the port
// record it publishes, the detail records of failing rows.
#include "mprun/port_worker_run.h"
#include "mprun/port_run_fields.h"
#include "mprun/port_worker.h"
#include "mprun/version_text.h"
#include "mprun/worker_registry.h"
#include "zavuv/port_buffers.h"
#include "zavuv/text_helpers.h"

#include <algorithm>
#include <cstring>

namespace {

void CopyText(char* dst, std::size_t size, const std::string& text) {
    std::memset(dst, 0, size);
    std::memcpy(dst, text.data(), std::min(size - 1, text.size()));
}

} // namespace

void WritePortRecord(const PortRunContext& ctx, bool final) {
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
        // The records name the serial as the drive reports it: a serial read from a drive's
        // tables keeps its field's padding blanks on the drive, not in the records.
        const std::string serial = TrimBlanks(ctx.burnedSerialNum);
        CopyText(rec.sSerialNumber, sizeof rec.sSerialNumber, serial);
        SetPortSerialFromCounter(rec, ctx.serialFromCounter, ctx.serialLotWide);
        CopyText(rec.sWWN, sizeof rec.sWWN, ctx.burnedWWN);
        PublishIdentityMarks(ctx.port, rec, serial, ctx.burnedWWN);
    }
}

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
        ctx.registry->Publish(ctx.port, ctx.generation, [this] { WritePortRecord(ctx, false); });
}

void WriteDetailRecord(int port, int row, const uint8_t* bytes, std::size_t length) {
    std::span<uint8_t> rec = ErrorDetailTable(port, row); // empty for a row past the table
    if (rec.empty())
        return;
    std::fill(rec.begin(), rec.end(), uint8_t{0});
    std::memcpy(rec.data(), bytes, std::min(length, rec.size()));
}

std::string FirmwareVersionText(const std::string& v) {
    return " (" + SysFwVersionText(v) + ")";
}
