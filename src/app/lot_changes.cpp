#include "app/lot_changes.h"

#include <algorithm>
#include <utility>

namespace app {

namespace {

// Arrivals kept per socket: enough for a pull read late after the drives' own returns.
constexpr std::size_t kArrivalsKept = 16;

// "port 2", "ports 1 and 3", "ports 1, 2 and 4" (ports 0-based, named 1-based).
std::string PortsText(const std::vector<int>& ports) {
    std::string text = ports.size() == 1 ? "port " : "ports ";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (i != 0)
            text += i + 1 == ports.size() ? " and " : ", ";
        text += std::to_string(ports[i] + 1);
    }
    return text;
}

void AddPort(std::vector<int>& ports, int port) {
    if (std::find(ports.begin(), ports.end(), port) == ports.end())
        ports.push_back(port);
}

} // namespace

LotSerials::LotSerials(const std::vector<LotPort>& lot) {
    std::map<std::string, std::vector<int>> wrote, reported;
    std::map<std::string, bool> plannedOnly; // every port it went to only had it planned
    std::map<int, std::string> writtenTo;
    for (const LotPort& p : lot) {
        // A planned serial may not have reached the drive: what it reported before still tells it.
        writtenTo[p.port] = p.planned ? std::string() : p.written;
        if (!p.written.empty()) {
            AddPort(wrote[p.written], p.port);
            plannedOnly.try_emplace(p.written, true).first->second &= p.planned;
        }
        for (const std::string& s : p.before)
            if (!s.empty())
                AddPort(reported[s], p.port);
    }
    // Written by the lot and carried by none of its drives before: only the lot's drives have it.
    for (auto& [serial, ports] : wrote)
        if (reported.count(serial) == 0)
            owners_[serial] = {ports, true, plannedOnly[serial]};
    // Reported before START by one drive alone, which the lot wrote nothing else: that drive's own
    // (also when the lot wrote it back to that drive alone).
    for (const auto& [serial, ports] : reported) {
        if (ports.size() != 1)
            continue;
        const int q = ports.front();
        const auto w = wrote.find(serial);
        const bool writtenElsewhere = w != wrote.end() && w->second != ports;
        if (!writtenElsewhere && (writtenTo[q].empty() || writtenTo[q] == serial))
            owners_[serial] = {ports, w != wrote.end(), w != wrote.end() && plannedOnly[serial]};
    }
    for (const auto& [serial, owner] : owners_)
        told_.insert(owner.ports.begin(), owner.ports.end());
}

std::vector<int> LotSerials::Owners(const std::string& serial) const {
    const auto it = serial.empty() ? owners_.end() : owners_.find(serial);
    return it == owners_.end() ? std::vector<int>{} : it->second.ports;
}

std::string LotSerials::Whose(int port, const std::string& serial) const {
    const auto it = serial.empty() ? owners_.end() : owners_.find(serial);
    if (it == owners_.end())
        return {};
    const Owner& o = it->second;
    const bool own = std::find(o.ports.begin(), o.ports.end(), port) != o.ports.end();
    std::string text = "reports " + serial + ", which ";
    if (o.written)
        text += std::string(o.planned ? "this lot was to write" : "this lot wrote") +
                (own ? "" : " to its drive" + std::string(o.ports.size() > 1 ? "s" : "") + " on " + PortsText(o.ports));
    else
        text += own ? "its drive reported before this lot"
                    : "the lot's drive on " + PortsText(o.ports) + " reported before this lot";
    return text;
}

void LotChanges::Pulled(const std::string& socket, uint64_t seq) {
    if (socket.empty())
        return;
    Socket& s = sockets_[socket];
    s.pulled = std::max(s.pulled, seq); // one read late after a later pull changes nothing
}

void LotChanges::Arrived(const std::string& socket, uint64_t seq) {
    if (socket.empty())
        return;
    Socket& s = sockets_[socket];
    s.arrivals.insert(seq);
    if (s.arrivals.size() > kArrivalsKept)
        s.arrivals.erase(s.arrivals.begin());
}

const LotChanges::Socket* LotChanges::SocketOf(const std::string& socket) const {
    const auto it = sockets_.find(socket);
    return it == sockets_.end() ? nullptr : &it->second;
}

bool LotChanges::ReadSinceArrival(const std::string& socket, uint64_t readSeq) const {
    const Socket* s = SocketOf(socket);
    return s == nullptr || s->arrivals.empty() || *s->arrivals.rbegin() <= readSeq;
}

std::string WaitLine(const LotDriveAnswer& a) {
    using Says = LotDriveAnswer::Says;
    switch (a.says) {
    case Says::StillHolds:
        return "the automatic start waits: it still holds the last lot's drive (" + a.why + ")";
    case Says::Holds:
        return "the automatic start waits: it holds a drive of the last lot (" + a.why + ")";
    case Says::MayHold:
        return "the automatic start waits (it may still hold the last lot's drive: " + a.why + ")";
    case Says::Why:
        return "the automatic start waits: " + a.why;
    case Says::ForStart:
        return "the automatic start waits for START: " + a.why;
    }
    return {};
}

std::string WaitWhy(const LotDriveAnswer& a) {
    using Says = LotDriveAnswer::Says;
    switch (a.says) {
    case Says::MayHold:
        return "it may still hold the last lot's drive: " + a.why;
    case Says::ForStart:
        return "only START runs it: " + a.why;
    case Says::StillHolds:
    case Says::Holds:
    case Says::Why:
        break;
    }
    return a.why;
}

LotDriveAnswer LotChanges::AfterLot(const LotSerials& serials, const LotPort& p, const DriveNow& now) const {
    using Says = LotDriveAnswer::Says;
    if (kept_ && unplaced_.count(p.port) != 0)
        return {true,
                p.socket.empty()
                    ? std::string("the last lot's file names no socket for it")
                    : "the last lot's file names socket " + p.socket + " for it, which this host does not have",
                Says::ForStart};
    if (!now.present)
        return {true, "no drive connected on it at this pass", Says::Why};
    const Socket* s = SocketOf(p.socket);
    // What was read describes the drive there only when no drive arrived after it was read.
    const bool readAfter = ReadSinceArrival(p.socket, now.readSeq);
    if (kept_ && emptyAtStart_.count(p.port) != 0) {
        // Emptied at the start: whatever is there came since, and only a serial tells it from the
        // lot's drives (one of them may have been taken out before the start and put back).
        if (!readAfter)
            return {true, "a drive put in after its serial was read (the next pass reads it)", Says::Why};
        if (std::string whose = serials.Whose(p.port, now.serial); !whose.empty())
            return {true, std::move(whose), Says::Holds};
        if (now.serial.empty())
            return {
                true,
                "the program found its socket empty after it started, and no serial is read from the drive in it now",
                Says::ForStart};
        if (!serials.TellsAny())
            return {true,
                    "the program found its socket empty after it started, and no serial tells the last lot's drives",
                    Says::ForStart};
        return {false, "reports " + now.serial};
    }
    // After a start the drive found there may be the lot's or not: the serial alone tells.
    const Says holds = kept_ ? Says::MayHold : Says::StillHolds;
    if (s == nullptr || s->pulled <= p.endSeq) {
        if (kept_) {
            if (std::string whose = readAfter ? serials.Whose(p.port, now.serial) : std::string(); !whose.empty())
                return {true, std::move(whose)};
            return {true, "nothing was taken out of it since the program started", Says::MayHold};
        }
        if (s != nullptr && s->pulled > p.beginSeq)
            return {true, "its drive was taken out during its work; START runs the drive in it"};
        return {true, "its drive was not taken out since its work ended"};
    }
    // The drive put in place of the one pulled: an arrival after the pull.
    if (s->arrivals.upper_bound(s->pulled) == s->arrivals.end())
        return {true,
                kept_ ? "its drive was taken out since the program started and no drive was seen put in"
                      : "its drive was taken out since its work ended and no drive was seen put in",
                holds};
    if (now.inGdp && readAfter)
        return {true, "it runs the GDP program in its RAM, which a drive put in by hand does not", holds};
    if (now.serial.empty() || !serials.TellsAny())
        return {false, {}}; // nothing the drive reports tells it: the events decide
    if (!readAfter)
        return {true, "a drive put in after its serial was read (the next pass reads it)", Says::Why};
    if (std::string whose = serials.Whose(p.port, now.serial); !whose.empty())
        return {true, std::move(whose)};
    return {false, "reports " + now.serial};
}

LotDriveAnswer LotChanges::OutsideLot(const SocketNow& at) const {
    if (!serials_.TellsAny())
        return {false, {}}; // nothing a drive reports tells one of the lot's
    if (!ReadSinceArrival(at.socket, at.drive.readSeq))
        return {true, "a device came on it after this pass read it (the next pass reads it)",
                LotDriveAnswer::Says::Why};
    if (!at.drive.present)
        return {false, {}};
    if (std::string whose = serials_.Whose(-1, at.drive.serial); !whose.empty())
        return {true, std::move(whose), LotDriveAnswer::Says::Holds};
    return {false, {}};
}

LotDriveAnswer LotChanges::StillPassed(const LotSerials& serials, const LotPort& p, const std::string& serial) const {
    const Socket* s = SocketOf(p.socket);
    if (s != nullptr && s->pulled > p.endSeq)
        return {false, "its drive was taken out after its worker ended"};
    const std::vector<int> owners = serials.Owners(serial);
    if (std::find(owners.begin(), owners.end(), p.port) != owners.end())
        return {true, serials.Whose(p.port, serial)};
    // Nothing it reports can tell the drive that passed: the events decide.
    if (serial.empty() || !serials.Tells(p.port))
        return {true, s != nullptr && s->pulled > p.beginSeq
                          ? "its drive was taken out during its work, before its worker ended on the drive there"
                          : "no drive taken out since its run began"};
    return {false, "the drive there reports " + serial + ", not a serial of the drive that passed"};
}

void LotChanges::RunHad(std::vector<LotPort> ports) {
    ran_ = true;
    lot_ = std::move(ports);
    serials_ = LotSerials(lot_);
    kept_ = placed_ = false;
    emptyAtStart_.clear();
    unplaced_.clear();
}

void LotChanges::KeptHad(std::vector<LotPort> ports, uint64_t start) {
    for (LotPort& p : ports)
        p.beginSeq = p.endSeq = start;
    RunHad(std::move(ports));
    kept_ = true;
}

void LotChanges::FirstPassAfterStart(const std::vector<SocketNow>& station) {
    if (!kept_ || std::exchange(placed_, true))
        return;
    std::set<std::string> host, taken;
    for (const SocketNow& at : station)
        if (!at.socket.empty())
            host.insert(at.socket);
    for (const LotPort& p : lot_)
        if (host.count(p.socket) != 0)
            taken.insert(p.socket);
    for (LotPort& p : lot_) {
        if (host.count(p.socket) != 0)
            continue;
        // The socket this host gives the port now, unless another port of the lot has it.
        const auto at =
            std::find_if(station.begin(), station.end(), [&](const SocketNow& a) { return a.port == p.port; });
        if (at == station.end() || at->socket.empty() || !taken.insert(at->socket).second) {
            unplaced_.insert(p.port);
            continue;
        }
        p.socket = at->socket;
    }
    for (const LotPort& p : lot_) {
        const auto at =
            std::find_if(station.begin(), station.end(), [&](const SocketNow& a) { return a.socket == p.socket; });
        if (unplaced_.count(p.port) == 0 && (at == station.end() || !(at->device || at->drive.present)))
            emptyAtStart_.insert(p.port);
    }
}

std::optional<std::vector<std::pair<int, LotDriveAnswer>>>
LotChanges::Unchanged(const std::vector<SocketNow>& station) const {
    if (!ran_)
        return std::nullopt;
    std::vector<std::pair<int, LotDriveAnswer>> unchanged;
    std::set<std::string> lotSockets;
    for (const LotPort& p : lot_) {
        // The lot's socket, wherever the walk has it now; a port kept without one by its number.
        const auto at = std::find_if(station.begin(), station.end(), [&](const SocketNow& a) {
            return p.socket.empty() ? a.port == p.port : a.socket == p.socket;
        });
        DriveNow now;
        if (at != station.end()) {
            now = at->drive;
            lotSockets.insert(at->socket);
        } else if (!station.empty()) {
            now.readSeq = station.front().drive.readSeq;
        }
        if (LotDriveAnswer a = AfterLot(serials_, p, now); a.lotDrive)
            unchanged.emplace_back(at != station.end() ? at->port : p.port, std::move(a));
    }
    for (const SocketNow& at : station)
        if (!at.socket.empty() && lotSockets.count(at.socket) == 0)
            if (LotDriveAnswer a = OutsideLot(at); a.lotDrive)
                unchanged.emplace_back(at.port, std::move(a));
    std::stable_sort(unchanged.begin(), unchanged.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return unchanged;
}

std::vector<std::pair<int, std::string>> LotChanges::LotSerialsIn(const std::vector<SocketNow>& station) const {
    std::vector<std::pair<int, std::string>> found;
    if (!ran_)
        return found;
    for (const SocketNow& at : station) {
        if (!at.drive.present || !ReadSinceArrival(at.socket, at.drive.readSeq))
            continue;
        // Named from the lot's port in that socket, if any.
        const auto lotPort = std::find_if(lot_.begin(), lot_.end(), [&](const LotPort& p) {
            return !at.socket.empty() && p.socket == at.socket && unplaced_.count(p.port) == 0;
        });
        if (std::string whose = serials_.Whose(lotPort != lot_.end() ? lotPort->port : -1, at.drive.serial);
            !whose.empty())
            found.emplace_back(at.port, std::move(whose));
    }
    return found;
}

} // namespace app
