/*
 * Runs the simulated drive's SCSI and ATA requests and the setters and getters that tests use to
 * script and inspect it. Scsi and Ata go through Timed, which calls the Impl handler under the
 * drive's mutex and then sleeps the request's device time with the lock released. Each handler
 * checks the request, decodes it into a RequestInfo, records a transcript entry, and lets a
 * matching fault rule replace or change the execution before counting the request toward a
 * scheduled vanish. A boot from flash that a request asks for runs only after the lock is
 * released, through StartFrom. The other public methods each take the same mutex to read or change
 * Impl state such as mode, RAM, NAND pages, SPI bytes, sectors, faults, presence, log and
 * transcript.
 */
#include "sim/sim_drive.h"

#include "platform/clock.h"
#include "sim/sim_boot_check.h"
#include "sim/sim_boot_reader.h"
#include "sim/sim_drive_impl.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace sim {

// Gives a display name for each enumerator; a value outside them falls out of the switch and gets
// "?".
const char* ModeName(ControllerMode mode) {
    switch (mode) {
    case ControllerMode::Loader:
        return "Loader";
    case ControllerMode::SecuredLoader:
        return "SecuredLoader";
    case ControllerMode::Gdp:
        return "GDP";
    case ControllerMode::RdtSort:
        return "RDT/SORT";
    case ControllerMode::SystemFw:
        return "SystemFW";
    }
    return "?";
}

// The SPI image starts as spiBytes bytes of 0xFF, and both capacity limits start at userSectors.
// The garbage state mixes in the config seed, so drives with different seeds start it from
// different values. ApplySystemFwCapacity runs only after every member is initialized.
SimDrive::Impl::Impl(SimDriveConfig cfg)
    : config(std::move(cfg)), mode(config.mode), tunnel(config.vendorTunnelEnabled),
      nand(config.geometry, config.seed, config.factoryBadPerMille), spi(config.spiBytes, 0xFF),
      nativeMax(config.userSectors), currentMax(config.userSectors), gpioStraps(config.gpioStraps),
      thermalTsad(config.thermalTsad), linkErrors(config.linkErrors), programBusyPolls(config.programBusyPolls),
      garbageState(0x5EED0000ull ^ config.seed) {
    ApplySystemFwCapacity();
}

void SimDrive::Impl::Record(TranscriptEntry&& e) {
    // A long demo run must not grow without bound: keep the newer half when full.
    constexpr size_t kLimit = 200000;
    // At 200000 entries the oldest 100000 are erased, so the transcript drops to 100000 and then
    // holds 100001 after this push. RequestCount reports this size, so it shrinks when trimming
    // happens.
    if (transcript.size() >= kLimit)
        transcript.erase(transcript.begin(), transcript.begin() + kLimit / 2);
    transcript.push_back(std::move(e));
}

// vanishAfter is armed while positive and disarmed at -1. Example: armed at 2, the first request
// makes it 1 and the second makes it 0, so the drive leaves the bus after answering that second
// request.
void SimDrive::Impl::CountRequest() {
    if (vanishAfter > 0 && --vanishAfter == 0) {
        present = false;
        vanishAfter = -1;
    }
}

namespace {
// Only this many leading bytes of outgoing data are kept per transcript entry.
constexpr size_t kOutHead = 512;

void RecordOut(TranscriptEntry& e, const uint8_t* data, uint32_t len) {
    // Null data or zero length records nothing; a 4096-byte write keeps its first 512 bytes.
    if (data && len)
        e.outHead.assign(data, data + std::min<size_t>(len, kOutHead));
}

void CopyInfo(TranscriptEntry& e, const RequestInfo& info) {
    e.hasAta = info.hasAta;
    e.ataCommand = info.ataCommand;
    e.hasLba = info.hasLba;
    e.lba = info.lba;
    e.sectors = info.sectors;
    e.hasVendor = info.hasVendor;
    e.vendorOpcode = info.vendorOpcode;
}
} // namespace

platform::IoStatus SimDrive::Impl::HandleScsi(platform::ScsiRequest& req) {
    // An unreachable drive returns before any transcript entry or request count, so such attempts
    // leave no trace.
    if (!Reachable())
        return platform::IoStatus::OpenFailed;
    req.transferred = 0;
    req.scsiStatus = 0;
    req.lastError = 0;
    req.senseLen = 0;
    req.sense.fill(0);
    // With no transfer direction a stray length is ignored, so the buffer check below cannot
    // reject a no-data command.
    if (req.dir == platform::XferDir::None)
        req.dataLen = 0;
    if (req.dataLen && !req.data) {
        req.lastError = EFAULT;
        return platform::IoStatus::ControlFailed;
    }

    // Only host-to-drive data is recorded, because an In buffer holds nothing the host sent.
    const uint8_t* outData = req.dir == platform::XferDir::Out ? req.data : nullptr;
    RequestInfo info = DecodeScsi(req);
    TranscriptEntry e;
    e.route = Route::Scsi;
    e.cdb = req.cdb;
    e.cdbLen = req.cdbLen;
    e.dir = req.dir;
    e.length = req.dataLen;
    e.timeoutSec = req.timeoutSec;
    CopyInfo(e, info);
    RecordOut(e, outData, req.dataLen);

    platform::IoStatus result = platform::IoStatus::Ok;
    // Any matching fault rule decides below how the command is executed, altered or replaced.
    std::optional<FaultRule> fault = TakeFault(info, req.cdb[0]);
    const bool dataIn = req.dir == platform::XferDir::In && req.dataLen;
    if (!fault) {
        ExecScsi(req);
    } else {
        switch (fault->action) {
        case FaultAction::Fail:
            CheckCondition(req, kSenseAborted);
            break;
        case FaultAction::MediumError:
            CheckCondition(req, info.isWrite ? kSenseWriteError : kSenseUnrecoveredRead);
            break;
        case FaultAction::ControlFail:
            req.lastError = EIO;
            result = platform::IoStatus::ControlFailed;
            break;
        case FaultAction::Timeout:
            // The full command timeout goes into the explicit wait, so the caller really sleeps
            // that long; timeScale does not shorten it.
            pendingWaitMs += static_cast<uint64_t>(req.timeoutSec) * 1000u;
            req.lastError = ETIMEDOUT;
            result = platform::IoStatus::ControlFailed;
            break;
        case FaultAction::Delay:
            pendingWaitMs += fault->delayMs;
            ExecScsi(req);
            break;
        case FaultAction::ShortReply: {
            // The In buffer is saved before execution and the bytes from `moved` onward are
            // restored afterwards, so only the first shortBytes carry the reply. Example: dataLen
            // 512, shortBytes 100 gives bytes 100-511 back as they were and transferred at most
            // 100.
            std::vector<uint8_t> keep;
            if (dataIn)
                keep.assign(req.data, req.data + req.dataLen);
            ExecScsi(req);
            const uint32_t moved = std::min(fault->shortBytes, req.dataLen);
            if (dataIn)
                std::copy(keep.begin() + moved, keep.end(), req.data + moved);
            req.transferred = std::min(req.transferred, moved);
            break;
        }
        case FaultAction::Garbage:
            // The command still runs with all its side effects, then the whole In buffer is
            // overwritten and reported as fully transferred.
            ExecScsi(req);
            if (dataIn) {
                FillGarbage({req.data, req.dataLen});
                req.transferred = req.dataLen;
            }
            break;
        case FaultAction::Vanish:
            result = VanishDuring(req.lastError);
            break;
        case FaultAction::Hang:
            ExecScsi(req);
            HangJobs();
            break;
        case FaultAction::Reset:
            CheckCondition(req, kSenseAborted);
            // The command reports an aborted check condition and then the drive restarts.
            Restart();
            break;
        }
    }
    // The entry is recorded after the fault handling so its status is final, and the request is
    // counted last so a vanishing request still completes.
    e.status = result;
    e.scsiStatus = req.scsiStatus;
    Record(std::move(e));
    CountRequest();
    return result;
}

platform::IoStatus SimDrive::Impl::HandleAta(platform::AtaRequest& req) {
    if (!Reachable())
        return platform::IoStatus::OpenFailed;
    req.lastError = 0;
    // More than 65536 bytes is refused before decoding, with EINVAL and no transcript entry.
    if (req.dataLen > 65536) {
        req.lastError = EINVAL;
        return platform::IoStatus::ControlFailed;
    }
    if (req.dataLen && !req.data) {
        req.lastError = EFAULT;
        return platform::IoStatus::ControlFailed;
    }
    const bool is48 = (req.flags & platform::kAta48Bit) != 0;
    AtaCmd cmd;
    cmd.command = req.current.command;
    cmd.device = req.current.device;
    cmd.ext = is48;
    // In 48-bit form the current registers hold the low bytes and the previous registers the high
    // ones. Example: current.count 0x10 and previous.count 0x02 give count 0x0210.
    if (is48) {
        cmd.features = static_cast<uint16_t>(req.current.features | (req.previous.features << 8));
        cmd.count = static_cast<uint16_t>(req.current.count | (req.previous.count << 8));
        cmd.lba =
            static_cast<uint64_t>(req.current.lbaLow) | (static_cast<uint64_t>(req.current.lbaMid) << 8) |
            (static_cast<uint64_t>(req.current.lbaHigh) << 16) | (static_cast<uint64_t>(req.previous.lbaLow) << 24) |
            (static_cast<uint64_t>(req.previous.lbaMid) << 32) | (static_cast<uint64_t>(req.previous.lbaHigh) << 40);
    } else {
        cmd.features = req.current.features;
        cmd.count = req.current.count;
        // A 28-bit LBA takes bits 24-27 from the low nibble of the device register.
        cmd.lba = static_cast<uint64_t>(req.current.lbaLow) | (static_cast<uint64_t>(req.current.lbaMid) << 8) |
                  (static_cast<uint64_t>(req.current.lbaHigh) << 16) |
                  (static_cast<uint64_t>(req.current.device & 0x0F) << 24);
    }
    VDir dir = VDir::None;
    // A direction is set only when there is data; if both flags are set, In wins.
    if (req.dataLen && (req.flags & platform::kAtaDataIn))
        dir = VDir::In;
    else if (req.dataLen && (req.flags & platform::kAtaDataOut))
        dir = VDir::Out;
    std::span<uint8_t> data = dir == VDir::None ? std::span<uint8_t>{} : std::span<uint8_t>{req.data, req.dataLen};

    // The decoder sees the buffer only for outgoing data.
    RequestInfo info = DecodeAta(cmd, dir == VDir::Out ? std::span<const uint8_t>(data) : std::span<const uint8_t>{});
    TranscriptEntry e;
    e.route = Route::Ata;
    e.current = req.current;
    e.previous = req.previous;
    e.ataFlags = req.flags;
    e.dir = dir == VDir::In    ? platform::XferDir::In
            : dir == VDir::Out ? platform::XferDir::Out
                               : platform::XferDir::None;
    e.length = req.dataLen;
    e.timeoutSec = req.timeoutSec;
    CopyInfo(e, info);
    RecordOut(e, dir == VDir::Out ? req.data : nullptr, req.dataLen);

    platform::IoStatus result = platform::IoStatus::Ok;
    AtaResult r;
    // A data transfer must take the protocol of its command: the device aborts a DMA command
    // sent as PIO and a PIO command sent as DMA, before anything else happens.
    const bool dmaFlag = (req.flags & platform::kAtaUseDma) != 0;
    // A no-data command always fits. Otherwise a DMA command needs the DMA flag and a PIO data
    // command must not have it; a command that is neither passes with either flag. A mismatch
    // skips TakeFault, so it consumes no fault rule.
    const bool protocolFits = dir == VDir::None || ((!AtaCommandIsDma(cmd.command) || dmaFlag) &&
                                                    (!AtaCommandIsPioData(cmd.command) || !dmaFlag));
    std::optional<FaultRule> fault = protocolFits ? TakeFault(info, -1) : std::nullopt;
    if (!protocolFits) {
        r.status = kAtaStatusErr;
        r.error = kAtaErrAbrt;
    } else if (!fault) {
        r = ExecAta(cmd, dir, data);
    } else {
        switch (fault->action) {
        case FaultAction::Fail:
            r.status = kAtaStatusErr;
            r.error = kAtaErrAbrt;
            break;
        case FaultAction::MediumError:
            r.status = kAtaStatusErr;
            r.error = kAtaErrUnc;
            break;
        case FaultAction::ControlFail:
            req.lastError = EIO;
            result = platform::IoStatus::ControlFailed;
            break;
        case FaultAction::Timeout:
            pendingWaitMs += static_cast<uint64_t>(req.timeoutSec) * 1000u;
            req.lastError = ETIMEDOUT;
            result = platform::IoStatus::ControlFailed;
            break;
        case FaultAction::Delay:
            pendingWaitMs += fault->delayMs;
            r = ExecAta(cmd, dir, data);
            break;
        case FaultAction::ShortReply: {
            // The buffer is copied for either direction but restored only for In, so an Out
            // transfer keeps the host's data whole.
            std::vector<uint8_t> keep(data.begin(), data.end());
            r = ExecAta(cmd, dir, data);
            const uint32_t moved = std::min<uint32_t>(fault->shortBytes, req.dataLen);
            if (dir == VDir::In)
                std::copy(keep.begin() + moved, keep.end(), data.begin() + moved);
            r.transferred = std::min(r.transferred, moved);
            break;
        }
        case FaultAction::Garbage:
            r = ExecAta(cmd, dir, data);
            if (dir == VDir::In)
                FillGarbage(data);
            break;
        case FaultAction::Vanish:
            result = VanishDuring(req.lastError);
            break;
        case FaultAction::Hang:
            r = ExecAta(cmd, dir, data);
            HangJobs();
            break;
        case FaultAction::Reset:
            r.status = kAtaStatusErr;
            r.error = kAtaErrAbrt;
            Restart();
            break;
        }
    }
    // The task file is written back only on Ok; on a control failure or vanish the registers stay
    // as the host sent them.
    if (result == platform::IoStatus::Ok) {
        req.transferred = std::min(r.transferred, req.dataLen);
        // Returned task file: error register first, status in the command position.
        req.current.features = r.error;
        req.current.command = r.status;
        // In 28-bit form the device register keeps its high nibble. Example: device 0xE0 and
        // lbaOut 0x01234567 give low 0x67, mid 0x45, high 0x23 and device 0xE1.
        if (r.hasLbaOut) {
            req.current.lbaLow = static_cast<uint8_t>(r.lbaOut);
            req.current.lbaMid = static_cast<uint8_t>(r.lbaOut >> 8);
            req.current.lbaHigh = static_cast<uint8_t>(r.lbaOut >> 16);
            if (is48) {
                req.previous.lbaLow = static_cast<uint8_t>(r.lbaOut >> 24);
                req.previous.lbaMid = static_cast<uint8_t>(r.lbaOut >> 32);
                req.previous.lbaHigh = static_cast<uint8_t>(r.lbaOut >> 40);
            } else {
                req.current.device = static_cast<uint8_t>((req.current.device & 0xF0) | ((r.lbaOut >> 24) & 0x0F));
            }
        }
    }
    e.status = result;
    e.ataStatus = r.status;
    Record(std::move(e));
    CountRequest();
    return result;
}

// ---------------------------------------------------------------------------------------
// Public side.

SimDrive::SimDrive(SimDriveConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
SimDrive::~SimDrive() = default;

namespace {
// Waits the device time of a request after the drive's lock is released.
void WaitDeviceTime(uint64_t waitMs, uint64_t deviceUs, double scale) {
    // The total is waitMs plus deviceUs × scale / 1000; scale 0 drops device time. Example:
    // 2000000 µs at scale 0.5 adds 1000 ms.
    uint64_t ms = waitMs;
    if (scale > 0.0)
        ms += static_cast<uint64_t>(static_cast<double>(deviceUs) * scale / 1000.0);
    while (ms > 0) {
        // Sleeps in chunks of at most 0x7FFFFFFF ms so each fits the uint32 argument, and stops
        // early as soon as SleepMs reports failure.
        const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(ms, 0x7FFFFFFFu));
        if (!platform::SleepMs(step))
            return;
        ms -= step;
    }
}
} // namespace

// Runs one request under the drive's lock, then waits the device time it took with the lock
// released (so other threads can still see the drive while it "works").
template <class Request, class Handle> platform::IoStatus SimDrive::Timed(Request& req, Handle handle) {
    uint64_t waitMs = 0, deviceUs = 0;
    double scale = 0.0;
    bool boot = false;
    platform::IoStatus st;
    {
        std::lock_guard lock(impl_->mutex);
        // The pending waits are cleared before the handler runs, so they carry only this request's
        // time.
        impl_->pendingWaitMs = 0;
        impl_->pendingDeviceUs = 0;
        st = handle(*impl_, req);
        waitMs = impl_->pendingWaitMs;
        deviceUs = impl_->pendingDeviceUs;
        scale = impl_->timeScale;
        // The boot flag is taken and cleared under the lock, but the boot runs after release
        // because StartFrom's SetMode and SetFirmwareIdentify take the mutex themselves.
        boot = std::exchange(impl_->bootFromFlashPending, false);
    }
    if (boot)
        StartFromFlash();
    WaitDeviceTime(waitMs, deviceUs, scale);
    return st;
}

// The boot ROM after loader event 0: a download in the loader blocks first, then the SORT
// firmware's SPI image; a drive holding neither starts the firmware its scenario put in flash.
// A download that is there but damaged leaves the drive in its loader.
void SimDrive::StartFromFlash() {
    // The firmware that config.flashFirmware names is the fallback when flash holds no download.
    StartFrom(impl_->config.flashFirmware);
}

// The boot ROM reads the flash; `stored` is what starts when no download is there.
void SimDrive::StartFrom(ControllerMode stored) {
    // Loader blocks are tried first. If they are found but do not boot, the SPI image is skipped
    // and the drive falls to its loader. If they are absent and SPI is found but does not boot,
    // the drive also falls to its loader. Only when neither is found does the stored mode start,
    // with the firmware identify cleared.
    const BootResult blocks = BootFromFlash(*this, BootSource::LoaderBlocks);
    if (blocks.booted)
        return;
    if (!blocks.found) {
        const BootResult spi = BootFromFlash(*this, BootSource::Spi);
        if (spi.booted)
            return;
        if (!spi.found) {
            SetFirmwareIdentify(std::nullopt); // the firmware the scenario put in flash
            SetMode(stored);
            return;
        }
    }
    SetMode(impl_->config.securedLoader ? ControllerMode::SecuredLoader : ControllerMode::Loader);
}

platform::IoStatus SimDrive::Scsi(platform::ScsiRequest& req) {
    return Timed(req, [](Impl& impl, platform::ScsiRequest& r) { return impl.HandleScsi(r); });
}

platform::IoStatus SimDrive::Ata(platform::AtaRequest& req) {
    return Timed(req, [](Impl& impl, platform::AtaRequest& r) { return impl.HandleAta(r); });
}

const SimDriveConfig& SimDrive::Config() const {
    return impl_->config;
}
// The bridge path follows only the configured front end, not the current mode.
bool SimDrive::IsBridgePath() const {
    return impl_->config.front == FrontEnd::VendorBridge;
}

ControllerMode SimDrive::Mode() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->mode;
}
void SimDrive::SetMode(ControllerMode mode) {
    std::lock_guard lock(impl_->mutex);
    impl_->EnterMode(mode);
}
bool SimDrive::VendorTunnelEnabled() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->tunnel;
}
void SimDrive::SetVendorTunnel(bool enabled) {
    std::lock_guard lock(impl_->mutex);
    impl_->SetTunnel(enabled);
}
void SimDrive::ForcePramMode(std::optional<ControllerMode> mode) {
    std::lock_guard lock(impl_->mutex);
    impl_->forcedPramMode = mode;
}
void SimDrive::SetProgramBusyPolls(uint32_t polls) {
    std::lock_guard lock(impl_->mutex);
    impl_->programBusyPolls = polls;
}
void SimDrive::SetProgramResult(uint8_t startOpcode, uint8_t status, uint8_t extra) {
    std::lock_guard lock(impl_->mutex);
    impl_->programResults[startOpcode] = {status, extra};
}
void SimDrive::SetProgramHang(bool hang) {
    // The flag applies to later programs and, when one is running, to that one as well.
    std::lock_guard lock(impl_->mutex);
    impl_->programHang = hang;
    if (impl_->program.running)
        impl_->program.hang = hang;
}

std::vector<uint8_t> SimDrive::ReadRam(uint32_t address, uint32_t length) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<uint8_t> out(length);
    impl_->ReadMem(address, out);
    return out;
}
void SimDrive::WriteRam(uint32_t address, std::span<const uint8_t> data) {
    std::lock_guard lock(impl_->mutex);
    impl_->WriteMem(address, data);
}
void SimDrive::SetGpioStraps(uint32_t straps) {
    std::lock_guard lock(impl_->mutex);
    impl_->gpioStraps = straps;
}
void SimDrive::SetThermal(uint16_t tsad) {
    std::lock_guard lock(impl_->mutex);
    impl_->thermalTsad = tsad;
}
void SimDrive::SetLinkErrors(uint8_t value) {
    std::lock_guard lock(impl_->mutex);
    impl_->linkErrors = value;
}

void SimDrive::SetFirmwareIdentify(std::optional<std::vector<uint8_t>> image) {
    std::lock_guard lock(impl_->mutex);
    impl_->firmwareIdentify = std::move(image);
}

std::optional<std::vector<uint8_t>> SimDrive::FirmwareIdentify() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->firmwareIdentify;
}

bool SimDrive::IsFactoryBad(uint8_t channel, uint8_t bank, uint16_t block) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->nand.IsFactoryBad(channel, bank, block);
}
bool SimDrive::ReadPage(const NandAddr& a, std::span<uint8_t> out) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->nand.Read(a.channel, a.bank, a.block, a.page, out) == NandResult::Ok;
}
bool SimDrive::WritePage(const NandAddr& a, std::span<const uint8_t> data) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->nand.Program(a.channel, a.bank, a.block, a.page, data) != NandResult::Ok)
        return false;
    // A loader copy is noted only after the page programmed successfully.
    impl_->NoteLoaderCopy(a.channel, a.bank, a.block, a.page);
    return true;
}
bool SimDrive::EraseBlock(uint8_t channel, uint8_t bank, uint16_t block) {
    std::lock_guard lock(impl_->mutex);
    return impl_->nand.Erase(channel, bank, block) == NandResult::Ok;
}
std::vector<uint16_t> SimDrive::LoaderCopies(uint8_t channel, uint8_t bank) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->loaderCopies.find({channel, bank});
    // An unknown (channel, bank) gives an empty list.
    return it == impl_->loaderCopies.end() ? std::vector<uint16_t>{}
                                           : std::vector<uint16_t>(it->second.begin(), it->second.end());
}

void SimDrive::Impl::NoteLoaderCopy(uint8_t ch, uint8_t bank, uint16_t block, uint16_t page) {
    // Only page 0 of blocks 0-3 counts. The page is read back, and its block is added when it
    // starts with the loader signature. A block already noted is not removed by a later write.
    if (block >= 4 || page != 0)
        return;
    std::vector<uint8_t> head(config.geometry.PageBytes(), 0);
    if (nand.Read(ch, bank, block, 0, head) == NandResult::Ok && boot::Starts(head, 0, boot::kLoaderSignature, 16))
        loaderCopies[{ch, bank}].insert(block);
}

bool SimDrive::IsPageWritten(const NandAddr& a) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->nand.IsWritten(a.channel, a.bank, a.block, a.page);
}
size_t SimDrive::WrittenPageCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->nand.WrittenPages();
}
void SimDrive::InjectPageProgramFailure(const NandAddr& addr, int times) {
    std::lock_guard lock(impl_->mutex);
    impl_->nand.InjectPageProgramFailure(addr.channel, addr.bank, addr.block, addr.page, times);
}

void SimDrive::InjectProgramFailure(uint8_t channel, uint8_t bank, uint16_t block, int times) {
    std::lock_guard lock(impl_->mutex);
    impl_->nand.InjectProgramFailure(channel, bank, block, times);
}
void SimDrive::InjectEraseFailure(uint8_t channel, uint8_t bank, uint16_t block, int times) {
    std::lock_guard lock(impl_->mutex);
    impl_->nand.InjectEraseFailure(channel, bank, block, times);
}

std::vector<uint8_t> SimDrive::ReadSpi(uint32_t offset, uint32_t length) const {
    std::lock_guard lock(impl_->mutex);
    const auto& spi = impl_->spi;
    std::vector<uint8_t> out(length, 0xFF);
    // Bytes beyond the image read as 0xFF. Example: image 1024 bytes, offset 1000, length 64
    // copies 24 bytes and leaves 40 bytes of 0xFF.
    if (offset < spi.size()) {
        const size_t n = std::min<size_t>(length, spi.size() - offset);
        std::copy_n(spi.begin() + offset, n, out.begin());
    }
    return out;
}
void SimDrive::WriteSpi(uint32_t offset, std::span<const uint8_t> data) {
    std::lock_guard lock(impl_->mutex);
    auto& spi = impl_->spi;
    // A write past the end is cut at the image size, and an offset at or past the end writes
    // nothing.
    if (offset >= spi.size())
        return;
    const size_t n = std::min<size_t>(data.size(), spi.size() - offset);
    std::copy_n(data.begin(), n, spi.begin() + offset);
}

std::vector<uint8_t> SimDrive::ReadSectors(uint64_t lba, uint32_t count) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->LbaRead(lba, count);
}
void SimDrive::WriteSectors(uint64_t lba, std::span<const uint8_t> data) {
    std::lock_guard lock(impl_->mutex);
    impl_->LbaWrite(lba, data);
}

int SimDrive::AddFault(const FaultRule& rule) {
    std::lock_guard lock(impl_->mutex);
    const int id = impl_->nextFaultId++;
    // The rule's skip and times are copied into the active entry as its own counters, so the
    // caller's rule stays unchanged. Ids grow from nextFaultId and can be used with RemoveFault.
    impl_->faults.push_back({id, rule, rule.skip, rule.times});
    return id;
}
void SimDrive::RemoveFault(int id) {
    std::lock_guard lock(impl_->mutex);
    // An id that is not present removes nothing.
    std::erase_if(impl_->faults, [id](const Impl::ActiveFault& f) { return f.id == id; });
}
void SimDrive::ClearFaults() {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.clear();
}
void SimDrive::SetLoaderEvent10Restarts(bool restarts) {
    std::lock_guard lock(impl_->mutex);
    impl_->config.loaderEvent10Restarts = restarts;
}
void SimDrive::SetNoAnswer(bool noAnswer) {
    std::lock_guard lock(impl_->mutex);
    impl_->noAnswer = noAnswer;
}
void SimDrive::Vanish() {
    std::lock_guard lock(impl_->mutex);
    impl_->LeaveBus();
}
void SimDrive::VanishAfter(uint32_t commands) {
    std::lock_guard lock(impl_->mutex);
    // Zero takes the drive off the bus at once. A value n arms the countdown in CountRequest, so
    // the drive vanishes after the n-th request it handles.
    if (commands == 0) {
        impl_->present = false;
        impl_->vanishAfter = -1;
    } else {
        impl_->vanishAfter = commands;
    }
}
void SimDrive::Reappear() {
    std::lock_guard lock(impl_->mutex);
    // Coming back also cancels any countdown still armed.
    impl_->present = true;
    impl_->vanishAfter = -1;
}
void SimDrive::PowerCycle() {
    ControllerMode stored;
    {
        std::lock_guard lock(impl_->mutex);
        Impl& d = *impl_;
        d.present = true;
        d.vanishAfter = -1;
        // Whatever lived in the controller's RAM is gone: the program it ran, its jobs (a hung one
        // too), its buffers, a waiting tunnel command and a SET MAX ADDRESS.
        d.ram = ControllerMemory{};
        d.diagState.testBuffer1.clear();
        d.pending = false;
        d.jobsHung = false;
        d.currentMax = d.nativeMax;
        d.EnterMode(d.mode);
        // Without a download the drive starts what it started in when it was placed (its boot
        // loader, or a firmware its flash holds); a diagnostic program it was placed in lived in RAM.
        stored = d.config.mode == ControllerMode::Gdp ? d.config.flashFirmware : d.config.mode;
    }
    StartFrom(stored);
}
bool SimDrive::Present() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->present;
}
uint32_t SimDrive::Reenumerations() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->reenumerations;
}

void SimDrive::SetTimeScale(double scale) {
    std::lock_guard lock(impl_->mutex);
    // A negative scale is clamped to 0, which turns off device-time waits but keeps explicit fault
    // waits.
    impl_->timeScale = scale < 0.0 ? 0.0 : scale;
}

void SimDrive::Impl::Note(std::string line) {
    // Keeps the newest 256 lines, dropping the oldest one line at a time.
    constexpr std::size_t kLogLines = 256;
    if (log.size() >= kLogLines)
        log.erase(log.begin());
    log.push_back(std::move(line));
}
std::vector<std::string> SimDrive::Log() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}
void SimDrive::AddLog(std::string line) {
    std::lock_guard lock(impl_->mutex);
    impl_->Note(std::move(line));
}

std::vector<TranscriptEntry> SimDrive::Transcript() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->transcript;
}
void SimDrive::ClearTranscript() {
    std::lock_guard lock(impl_->mutex);
    impl_->transcript.clear();
}
size_t SimDrive::RequestCount() const {
    // The count is the transcript size, so it falls after ClearTranscript or when the transcript
    // is trimmed at 200000 entries.
    std::lock_guard lock(impl_->mutex);
    return impl_->transcript.size();
}

} // namespace sim
