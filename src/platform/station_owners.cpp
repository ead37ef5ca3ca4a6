/*
 * Holds the station ownership table and the ports' device locks. ClaimPorts and ClaimStation ask
 * ConflictLocked, under the table's mutex, for the first clashing hold. They then either append a
 * Hold with a fresh id or return a refusal built from NewcomerName and HolderName. The OwnerClaim
 * returned carries the table pointer and id; releasing, narrowing or destroying it calls back into
 * the table. The last release runs the callbacks queued by WhenFree. PortDeviceLock hands out one
 * fixed mutex per port, whose unlock also closes that port's mode-change windows.
 */
#include "platform/station_owners.h"

#include "platform/mode_change_windows.h"
#include "platform/stop.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform {

const char* HolderName(Action a) {
    switch (a) {
    case Action::MpRun:
        return "MP run";
    case Action::DiscoveryPass:
        return "Discovery pass";
    case Action::T1:
        return "T 1";
    case Action::T2:
        return "T 2";
    case Action::T3:
        return "T 3";
    case Action::T4:
        return "T 4";
    case Action::ProgramSpi:
        return "Program SPI";
    case Action::EraseSpi:
        return "Erase SPI";
    case Action::EraseCodeBlocks:
        return "Erase CB";
    case Action::EraseAllData:
        return "Erase All Data";
    case Action::DelPartition:
        return "Del Partition";
    case Action::NandSweep:
        return "Nand Sweep";
    case Action::K1:
        return "K 1";
    case Action::K2:
        return "K 2";
    case Action::K3:
        return "K 3";
    case Action::FlashAccess:
        return "Flash access";
    case Action::DeviceInfo:
        return "Device information";
    case Action::Recovery:
        return "Recovery";
    case Action::Cft:
        return "CFT";
    case Action::SortStatusCheck:
        return "SORT status check";
    case Action::ResultRetrieval:
        return "Result retrieval";
    case Action::ScanSortResult:
        return "Scan Sort Result";
    case Action::SaveAll:
        return "Save All Disk Result";
    case Action::JumpToLoader:
        return "Jump to Loader";
    case Action::LoadGdp:
        return "Load GDP";
    case Action::LoadTestBin:
        return "Load TEST bin";
    case Action::DumpDpd:
        return "Dump DPD";
    case Action::FlashAutoDetect:
        return "Flash auto-detection";
    case Action::DumpLogs:
        return "Dump Logs";
    case Action::RemoteRecord:
        return "Remote-control record";
    case Action::GdpImage:
        return "GDP image";
    case Action::Options:
        return "Options";
    case Action::IniSetting:
        return "INI Setting";
    case Action::LoadIni:
        return "Load INI";
    case Action::SaveIni:
        return "Save INI";
    case Action::ResetYield:
        return "Reset";
    case Action::LoadFlashIni:
        return "Load Flash.ini";
    case Action::LoadParaIni:
        return "Load Para INI";
    }
    // Reached only for a value outside the listed enumerators, since every case returns.
    return "An action";
}

const char* NewcomerName(Action a) {
    return a == Action::MpRun ? "START" : HolderName(a);
}

std::string HoldText(Action holder, int port) {
    const std::string text = std::string(HolderName(holder)) + " is working on ";
    // Ports are 0-based inside, so port 2 reads "port 3"; a negative port names the station.
    return port < 0 ? text + "the station" : text + "port " + std::to_string(port + 1);
}

std::string RefusalText(Action newcomer, Action holder, int port) {
    return std::string(NewcomerName(newcomer)) + " refused: " + HoldText(holder, port);
}

// The moved-from claim is left with no table, so its destructor releases nothing and the hold
// keeps exactly one owner.
OwnerClaim::OwnerClaim(OwnerClaim&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)), id_(std::exchange(other.id_, 0)) {}

OwnerClaim& OwnerClaim::operator=(OwnerClaim&& other) noexcept {
    if (this != &other) {
        // The hold this object had is given back before it takes over the other's, so assigning
        // over a live claim never leaves a hold behind.
        Release();
        table_ = std::exchange(other.table_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void OwnerClaim::Narrow(std::span<const int> ports) {
    if (table_ != nullptr)
        table_->Narrow(id_, ports);
}

void OwnerClaim::Release() {
    // Clearing table_ first makes a second Release, or the destructor after one, do nothing.
    if (StationOwners* t = std::exchange(table_, nullptr))
        t->Release(id_);
}

std::optional<std::pair<Action, int>> StationOwners::ConflictLocked(bool station, std::span<const int> ports) const {
    for (const Hold& h : holds_)
        if (h.station)
            return std::pair{h.action, -1};
    // The lowest held port that the newcomer wants (any port for a station claim).
    std::optional<std::pair<int, Action>> first;
    // Example: holds on ports {5,2} and {7}, and a newcomer wanting {7,2}: both 2 and 7 clash, and
    // the lowest, 2, is reported with its holder.
    for (const Hold& h : holds_)
        for (int p : h.ports) {
            const bool wanted = station || std::find(ports.begin(), ports.end(), p) != ports.end();
            if (wanted && (!first || p < first->first))
                first = std::pair{p, h.action};
        }
    if (first)
        return std::pair{first->second, first->first};
    // An action that holds no port (it chose none) still runs: nothing station-wide starts.
    if (station && !holds_.empty())
        return std::pair{holds_.front().action, -1};
    return std::nullopt;
}

ClaimResult StationOwners::ClaimPorts(Action who, std::span<const int> ports) {
    std::lock_guard lock(mutex_);
    ClaimResult r;
    if (const auto held = ConflictLocked(false, ports)) {
        r.refusal = RefusalText(who, held->first, held->second);
        return r;
    }
    // Stored sorted and without duplicates, so Holders reports ascending ports: {3,1,3} becomes
    // {1,3}.
    std::vector<int> held(ports.begin(), ports.end());
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    // Ids start at 1 and only grow, so a live hold never has the 0 of an empty claim.
    const uint64_t id = nextId_++;
    holds_.push_back({id, who, false, std::move(held)});
    r.claim = OwnerClaim(this, id);
    return r;
}

ClaimResult StationOwners::ClaimStation(Action who) {
    std::lock_guard lock(mutex_);
    ClaimResult r;
    if (const auto held = ConflictLocked(true, {})) {
        r.refusal = RefusalText(who, held->first, held->second);
        return r;
    }
    const uint64_t id = nextId_++;
    holds_.push_back({id, who, true, {}});
    r.claim = OwnerClaim(this, id);
    return r;
}

std::string StationOwners::StationRefusal(Action who) const {
    std::lock_guard lock(mutex_);
    const auto held = ConflictLocked(true, {});
    return held ? RefusalText(who, held->first, held->second) : std::string();
}

std::optional<std::pair<Action, int>> StationOwners::StationConflict() const {
    std::lock_guard lock(mutex_);
    return ConflictLocked(true, {});
}

bool StationOwners::AnyHeld() const {
    std::lock_guard lock(mutex_);
    return !holds_.empty();
}

bool StationOwners::PortHeld(int port) const {
    std::lock_guard lock(mutex_);
    for (const Hold& h : holds_)
        if (h.station || std::find(h.ports.begin(), h.ports.end(), port) != h.ports.end())
            return true;
    return false;
}

std::vector<Holder> StationOwners::Holders() const {
    std::lock_guard lock(mutex_);
    std::vector<Holder> out;
    for (const Hold& h : holds_)
        out.push_back({h.action, h.station, h.ports});
    return out;
}

void StationOwners::WhenFree(std::function<void()> f) {
    {
        std::lock_guard lock(mutex_);
        // Queued under the lock, so a release cannot fall between the emptiness check and the push
        // and leave f waiting forever.
        if (!holds_.empty()) {
            whenFree_.push_back(std::move(f));
            return;
        }
    }
    // Run after the lock is let go, so f may claim or query the table itself.
    f();
}

void StationOwners::Release(uint64_t id) {
    std::vector<std::function<void()>> run;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(holds_, [id](const Hold& h) { return h.id == id; });
        // Callbacks are taken out under the lock and run outside it, since one that locks the
        // table again would deadlock on this non-recursive mutex.
        if (holds_.empty())
            run = std::exchange(whenFree_, {});
    }
    // A waiter may claim again; it then waits for that hold's release.
    for (auto& f : run)
        f();
}

void StationOwners::Narrow(uint64_t id, std::span<const int> ports) {
    std::lock_guard lock(mutex_);
    for (Hold& h : holds_)
        if (h.id == id) {
            // Clearing the station flag lets port claims on other ports through from now on.
            h.station = false;
            h.ports.assign(ports.begin(), ports.end());
            std::sort(h.ports.begin(), h.ports.end());
            h.ports.erase(std::unique(h.ports.begin(), h.ports.end()), h.ports.end());
        }
}

StationOwners& Owners() {
    static StationOwners table;
    return table;
}

void PortDeviceMutex::unlock() {
    // The windows are closed while the lock is still held, so this is done before another thread
    // can take the port.
    ReleaseModeChangeWindows(port_);
    mutex_.unlock();
}

PortDeviceMutex& PortDeviceLock(int port) {
    static std::array<PortDeviceMutex, kMaxPorts> locks;
    // Numbers each array lock with its index once, on the first call, in a static initialiser that
    // runs a single time.
    static const bool numbered = [] {
        for (int p = 0; p < kMaxPorts; ++p)
            locks[static_cast<std::size_t>(p)].port_ = p;
        return true;
    }();
    (void)numbered;
    // Out-of-range ports are clamped: -3 uses port 0's lock, and a port past the end uses the lock
    // of kMaxPorts - 1.
    return locks[static_cast<std::size_t>(std::clamp(port, 0, kMaxPorts - 1))];
}

} // namespace platform
