#pragma once
// One owner per drive and per station. Every run, engineering action, device dialog, status
// check, retrieval and save-all names, when it starts, the ports it works on or the whole
// station (when it changes what every port uses: the settings, the port table, the shared
// result tables). A second one on a held port, or any one while the station is held, is
// refused before it changes a setting or sends a command, with one message. The table is
// shared by every thread; a hold may be released on any thread.
//
// Beside it, the ports' device locks: every command stream to a drive (a run's worker, an
// action's worker, a dialog's request, a discovery pass, a panel probe) holds its port's lock
// for as long as it runs, so two streams never interleave on one drive.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The kinds of work that take the table.
enum class Action {
    MpRun,
    DiscoveryPass,
    T1,
    T2,
    T3,
    T4,
    ProgramSpi,
    EraseSpi,
    EraseCodeBlocks,
    EraseAllData,
    DelPartition,
    NandSweep,
    K1,
    K2,
    K3,
    FlashAccess,
    DeviceInfo,
    Recovery,
    Cft,
    SortStatusCheck,
    ResultRetrieval,
    ScanSortResult,
    SaveAll,
    JumpToLoader,
    LoadGdp,
    LoadTestBin,
    DumpDpd,
    FlashAutoDetect,
    DumpLogs,
    RemoteRecord,
    GdpImage, // the GDP image's files being read
    // The dialogs that write or reload the MP-tool INI, open; the yield counters' reset.
    Options,
    IniSetting,
    LoadIni,
    SaveIni,
    ResetYield,
    // The file dialogs that reload the flash list or the parameter INI, open.
    LoadFlashIni,
    LoadParaIni,
};

// The name an action has in the refusal message while it holds (e.g. "MP run", "Erase All Data").
const char* HolderName(Action a);
// The name it has as the newcomer that is refused ("START" for the MP run, else its holder name).
const char* NewcomerName(Action a);
// "<holder> is working on port %d" (1-based), or "... on the station" when port is negative.
std::string HoldText(Action holder, int port);
// "<newcomer> refused: " and the hold's text.
std::string RefusalText(Action newcomer, Action holder, int port);

class StationOwners;

// A hold in the table; released when the object goes (or by Release), on whatever thread.
class OwnerClaim {
public:
    OwnerClaim() = default;
    ~OwnerClaim() { Release(); }
    OwnerClaim(OwnerClaim&& other) noexcept;
    OwnerClaim& operator=(OwnerClaim&& other) noexcept;
    OwnerClaim(const OwnerClaim&) = delete;
    OwnerClaim& operator=(const OwnerClaim&) = delete;

    bool Held() const { return table_ != nullptr; }
    // A station hold becomes a hold of these ports only (the action has chosen its ports and
    // changes nothing station-wide any more). Nothing else can have claimed meanwhile.
    void Narrow(std::span<const int> ports);
    void Release();

private:
    friend class StationOwners;
    OwnerClaim(StationOwners* table, uint64_t id) : table_(table), id_(id) {}
    StationOwners* table_ = nullptr;
    uint64_t id_ = 0;
};

// The answer to a claim: the hold, or the refusal message (nothing held).
struct ClaimResult {
    OwnerClaim claim;
    std::string refusal;
    explicit operator bool() const { return claim.Held(); }
};

// Who holds what, for a look without claiming.
struct Holder {
    Action action;
    bool station = false;
    std::vector<int> ports; // 0-based, ascending; empty for the station
};

class StationOwners {
public:
    StationOwners() = default;
    StationOwners(const StationOwners&) = delete;
    StationOwners& operator=(const StationOwners&) = delete;

    // Refused when the station or any of these ports is held.
    ClaimResult ClaimPorts(Action who, std::span<const int> ports);
    // Refused when anything is held (also by an action that holds no port).
    ClaimResult ClaimStation(Action who);
    // The message a station claim would get now; empty when it would be granted.
    std::string StationRefusal(Action who) const;
    // The hold that claim would meet: its action and the port it names (-1: the station); none
    // when it would be granted (RefusalText and HoldText say it).
    std::optional<std::pair<Action, int>> StationConflict() const;

    bool AnyHeld() const;
    // True when the port is held, alone or with the station.
    bool PortHeld(int port) const;
    std::vector<Holder> Holders() const;

    // Runs f once nothing is held any more: at once when nothing is, else on the thread that
    // releases the last hold (after the table's own lock is let go).
    void WhenFree(std::function<void()> f);

private:
    friend class OwnerClaim;
    struct Hold {
        uint64_t id;
        Action action;
        bool station;
        std::vector<int> ports;
    };
    // The hold a claim would meet: its action and the port it names (-1: the station).
    std::optional<std::pair<Action, int>> ConflictLocked(bool station, std::span<const int> ports) const;
    void Release(uint64_t id);
    void Narrow(uint64_t id, std::span<const int> ports);

    mutable std::mutex mutex_;
    std::vector<Hold> holds_;
    uint64_t nextId_ = 1;
    std::vector<std::function<void()>> whenFree_;
};

// The program's one table.
StationOwners& Owners();

// A port's device lock. Letting it go also closes the mode-change windows of the commands its
// holder sent that no wait closed (mode_change_windows.h). One made apart (port -1) is a plain
// lock, for tests of the code that takes one.
class PortDeviceMutex {
public:
    PortDeviceMutex() = default;
    PortDeviceMutex(const PortDeviceMutex&) = delete;
    PortDeviceMutex& operator=(const PortDeviceMutex&) = delete;
    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock();

private:
    friend PortDeviceMutex& PortDeviceLock(int port);
    std::mutex mutex_;
    int port_ = -1;
};

// The port's device lock (0-based port; one lock per port of the 128).
PortDeviceMutex& PortDeviceLock(int port);

} // namespace platform
