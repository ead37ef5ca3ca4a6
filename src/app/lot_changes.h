#pragma once
// Whether a port's socket still holds one of the drives a run worked on, by what really happened:
// the socket's removals outside the program's own mode changes (pulls) and its arrivals, ordered
// by their device-event numbers whenever they are read, and the serial the drive in it reports
// in IDENTIFY against the serials that tell the lot's drives (LotSerials). One question, two
// readings:
// - after a run (the automatic start): a port of the lot is changed when its last pull came after
//   the port's worker ended, a drive arrived since, and that drive reports no serial telling one of
//   the lot's drives, on any port; where no serial can be read (a bridge path, a drive in its
//   loader) or none tells it, the events decide alone. A drive that runs the GDP program kept its
//   RAM through the drop: a drive put in by hand starts in its own firmware, never in a program
//   the station loaded. A pull during the port's work changes nothing, nor does the lot's own
//   drive back by itself;
// - the copy after a run: the socket still holds the drive that passed when no pull came since
//   its worker ended and, where a serial can be read and one tells that drive, it reports one.
// Every socket of the hub walk is asked: a drive outside the lot's sockets that reports a serial
// telling one of the lot's drives keeps the automatic start waiting too. A lot the station file
// kept from before the program started has no event of its work: only a pull seen since the start
// counts, and a socket the first pass after the start finds empty counts as emptied at the start,
// where only a serial that tells none of the lot's drives tells a drive put in since.
// A drive's return from the program's own jumps and resets is no pull (the caller places the
// events). UI thread.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace app {

// A port the run worked on, and what tells its drive afterwards.
struct LotPort {
    int port = 0;       // 0-based
    std::string socket; // the USB socket of the port
    // Device events numbered up to it came before the port's worker's last command to its drive
    // (or its stop): a pull after it takes the drive away from the lot, copied or not.
    uint64_t endSeq = 0;
    std::string written;             // the serial the run wrote to its drive ("": none)
    std::vector<std::string> before; // serials its drive reported before the run wrote ("" ignored)
    // Device events numbered up to it came before the run's START (0: unknown): a pull after it and
    // up to endSeq came during the port's work.
    uint64_t beginSeq = 0;
    // written is the serial START planned for the drive, of a lot whose end was never recorded: it
    // may have reached the drive or not, so it and before both tell the drive.
    bool planned = false;
};

// The serials that tell the lot's drives, from the lot as a whole. A serial the lot wrote, on any
// port, tells the drives it was written to, unless one of the lot's drives reported it before
// START; a serial one drive reported before START tells that drive when no other drive of the lot
// reported it, the lot wrote it to no other drive, and the lot wrote that drive nothing else. Any
// other serial (one many drives carry: a firmware's default, a common label) tells none.
class LotSerials {
public:
    LotSerials() = default;
    explicit LotSerials(const std::vector<LotPort>& lot);

    // The lot's ports whose drive the serial tells (empty: none).
    std::vector<int> Owners(const std::string& serial) const;
    // Whether some serial tells the drive of the port; of any port of the lot.
    bool Tells(int port) const { return told_.count(port) != 0; }
    bool TellsAny() const { return !told_.empty(); }
    // The words that say whose the serial is, seen on the port ("": it tells none of the lot's
    // drives). They name the lot's port when it is another.
    std::string Whose(int port, const std::string& serial) const;

private:
    struct Owner {
        std::vector<int> ports;
        bool written = false; // the lot wrote it (else a drive reported it before START)
        bool planned = false; // ... or START planned it, in a lot whose end was not recorded
    };
    std::map<std::string, Owner> owners_;
    std::set<int> told_;
};

// The drive in a port's socket as a pass found it.
struct DriveNow {
    bool present = false; // a drive is connected on the port
    std::string serial;   // the serial it reports in its system firmware ("": none can be read)
    bool inGdp = false;   // it runs the GDP program, which lives in the controller's RAM
    uint64_t readSeq = 0; // device events numbered up to it came before the serial and mode were read
};

// A port of a pass's hub walk: its socket and the drive connected in it.
struct SocketNow {
    int port = 0;       // 0-based
    std::string socket; // "": the host names none
    DriveNow drive;
    bool device = false; // the walk found a USB device in it (a drive connected or not)
};

struct LotDriveAnswer {
    // How the station's line puts it (WaitLine).
    enum class Says : uint8_t {
        StillHolds, // "it still holds the last lot's drive (why)"
        Holds,      // "it holds a drive of the last lot (why)": one the socket did not have in the lot
        MayHold,    // after a start, what was seen tells nothing: "(it may still hold the last lot's drive: why)"
        Why,        // why alone
        ForStart,   // only START tells the drive from the lot's: "for START: why"
    };
    bool lotDrive = true; // the socket holds a drive the run worked on
    std::string why;      // what says so, or what rules it out ("": the events alone changed it)
    Says says = Says::StillHolds;
};
// The words after "Port(N): " of a port that keeps the automatic start waiting.
std::string WaitLine(const LotDriveAnswer& a);
// Why that port waits, in short (the window names the waiting ports with it).
std::string WaitWhy(const LotDriveAnswer& a);

class LotChanges {
public:
    // A removal in the socket outside every mode change the program asked of its drive.
    void Pulled(const std::string& socket, uint64_t seq);
    // An arrival in the socket.
    void Arrived(const std::string& socket, uint64_t seq);

    // After the lot (serials: the lot's): whether the port still holds one of the lot's drives
    // (the automatic start waits then), or was changed.
    LotDriveAnswer AfterLot(const LotSerials& serials, const LotPort& p, const DriveNow& now) const;
    // Before a copy onto the drive that passed on the port (p.endSeq: its worker's end; serials:
    // the run's): false, with why, when it left or another drive reports in its place.
    // serial: what the drive in the socket reports now ("": none can be read).
    LotDriveAnswer StillPassed(const LotSerials& serials, const LotPort& p, const std::string& serial) const;

    // A run's lot: the ports its drives were worked on.
    void RunHad(std::vector<LotPort> ports);
    // The lot the station file kept from before the program started (start: device events
    // numbered up to it came before the start): every port's work is taken as ended at the start.
    void KeptHad(std::vector<LotPort> ports, uint64_t start);
    // The first pass after the start that walked the hubs whole (once, for a kept lot): a port
    // whose socket this host does not have (a file of another station, buses numbered in another
    // order) takes the socket the host gives that port now; a port whose socket holds nothing
    // counts as emptied at the start.
    void FirstPassAfterStart(const std::vector<SocketNow>& station);
    // No run yet: none (the automatic start arms as the count says). Else the ports that keep it
    // waiting, each with what keeps it (WaitLine, WaitWhy), in port order: each port of the lot that still
    // holds one of its drives (found by its socket, named by the port that socket is now), and
    // every other socket of the walk whose drive reports a serial telling one of the lot's
    // drives, or where a device came after the pass read it. Empty when every port of the lot
    // was changed and no other socket holds one of its drives.
    std::optional<std::vector<std::pair<int, LotDriveAnswer>>> Unchanged(const std::vector<SocketNow>& station) const;
    // The ports of the walk whose drive reports a serial that tells one of the lot's drives (read
    // after the last device came in its socket), each with whose it is ("reports ..., which this
    // lot wrote"), in port order; none before a run.
    std::vector<std::pair<int, std::string>> LotSerialsIn(const std::vector<SocketNow>& station) const;

private:
    struct Socket {
        uint64_t pulled = 0;         // the last pull
        std::set<uint64_t> arrivals; // the latest arrivals (a pull may be read after them)
    };
    const Socket* SocketOf(const std::string& socket) const;
    // Whether a pass that read the socket at readSeq read the drive there now: no device came on
    // it after that read.
    bool ReadSinceArrival(const std::string& socket, uint64_t readSeq) const;
    // A drive of the walk in a socket the lot did not have.
    LotDriveAnswer OutsideLot(const SocketNow& at) const;

    std::map<std::string, Socket> sockets_;
    bool ran_ = false;
    std::vector<LotPort> lot_;
    LotSerials serials_;
    bool kept_ = false;          // the lot is the station file's, from before the program started
    bool placed_ = false;        // the first pass after the start has placed its ports
    std::set<int> emptyAtStart_; // its ports (by number) whose socket that pass found empty
    std::set<int> unplaced_;     // its ports this host gives no socket of their own
};

} // namespace app
