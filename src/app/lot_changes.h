#pragma once
// Whether a port's socket still holds the drive a run worked on there, by what really happened:
// the socket's removals outside the program's own mode changes (pulls) and its arrivals, ordered
// by their device-event numbers whenever they are read, and the serial the drive in it reports
// in IDENTIFY against the serials the run read from that drive or wrote to it. One question, two
// readings:
// - after a run (the automatic start): a port of the lot is changed when its last pull came after
//   the port's own work ended, a drive arrived since, and that drive reports none of the lot's
//   serials for the port; where no serial can be read (a bridge path, a drive in its loader) or
//   the run knows none for the port, the events decide alone. A drive that runs the GDP program
//   kept its RAM through the drop: a drive put in by hand starts in its own firmware, never in a
//   program the station loaded. A pull during the port's work changes nothing, nor does the lot's
//   own drive back by itself;
// - the copy after a run: the socket still holds the drive that passed when no pull came since
//   its worker ended and, where a serial can be read and the run knows one, it reports one of
//   them.
// A drive's return from the program's own jumps and resets is no pull (the caller places the
// events). UI thread.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace app {

// A port the run worked on, and what tells its drive afterwards.
struct LotPort {
    int port = 0;
    std::string socket;
    uint64_t endSeq = 0;             // device events numbered up to it came before the port's work ended
    std::string written;             // the serial the run wrote to its drive ("": none)
    std::vector<std::string> before; // serials its drive reported before the run wrote ("" ignored)
};

// The drive in a port's socket as a pass found it.
struct DriveNow {
    bool present = false; // a drive is connected on the port
    std::string serial;   // the serial it reports in its system firmware ("": none can be read)
    bool inGdp = false;   // it runs the GDP program, which lives in the controller's RAM
    uint64_t readSeq = 0; // device events numbered up to it came before the serial and mode were read
};

struct LotDriveAnswer {
    bool lotDrive = true; // the socket holds the drive the run worked on
    std::string why;      // what says so, or what rules it out ("": the events alone changed it)
};

class LotChanges {
public:
    // A removal in the socket outside every mode change the program asked of its drive.
    void Pulled(const std::string& socket, uint64_t seq);
    // An arrival in the socket.
    void Arrived(const std::string& socket, uint64_t seq);

    // After the lot: whether the port still holds the lot's drive (the automatic start waits
    // then), or was changed.
    LotDriveAnswer AfterLot(const LotPort& p, const DriveNow& now) const;
    // Before a copy onto the drive that passed on the port (p.endSeq: its worker's end): false,
    // with why, when it left or another drive reports in its place.
    // serial: what the drive in the socket reports now ("": none can be read).
    LotDriveAnswer StillPassed(const LotPort& p, const std::string& serial) const;

    // A run's lot: the ports its drives were worked on.
    void RunHad(std::vector<LotPort> ports);
    // No run yet: none (the automatic start arms as the count says). Else each port of the lot
    // that still holds its drive, with why; empty when every one was changed.
    std::optional<std::vector<std::pair<int, std::string>>>
    Unchanged(const std::function<DriveNow(int port)>& now) const;

private:
    struct Socket {
        uint64_t pulled = 0;         // the last pull
        std::set<uint64_t> arrivals; // the latest arrivals (a pull may be read after them)
    };
    // The serial's place among the lot's serials for the port: "" when it is none of them (or
    // none can be compared), else the words that say whose it is.
    static std::string WhoseSerial(const LotPort& p, const std::string& serial);
    const Socket* SocketOf(const std::string& socket) const;

    std::map<std::string, Socket> sockets_;
    bool ran_ = false;
    std::vector<LotPort> lot_;
};

} // namespace app
