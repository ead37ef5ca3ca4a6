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

LotDriveAnswer LotChanges::AfterLot(const LotSerials& serials, const LotPort& p, const DriveNow& now) const {
    if (!now.present)
        return {true, "no drive connected on it at this pass"};
    const Socket* s = SocketOf(p.socket);
    if (s == nullptr || s->pulled <= p.endSeq) {
        if (s != nullptr && s->pulled > p.beginSeq)
            return {true, "its drive was taken out during its work; START runs the drive in it"};
        return {true, "its drive was not taken out since its work ended"};
    }
    // The drive put in place of the one pulled: an arrival after the pull.
    if (s->arrivals.upper_bound(s->pulled) == s->arrivals.end())
        return {true, "its drive was taken out since its work ended and no drive was seen put in"};
    // What was read describes the drive there only when no drive arrived after it was read.
    const bool readAfter = *s->arrivals.rbegin() <= now.readSeq;
    if (now.inGdp && readAfter)
        return {true, "it runs the GDP program in its RAM, which a drive put in by hand does not"};
    if (now.serial.empty() || !serials.TellsAny())
        return {false, {}}; // nothing the drive reports tells it: the events decide
    if (!readAfter)
        return {true, "a drive put in after its serial was read (the next pass reads it)"};
    if (std::string whose = serials.Whose(p.port, now.serial); !whose.empty())
        return {true, std::move(whose)};
    return {false, "reports " + now.serial};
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
}

std::optional<std::vector<std::pair<int, std::string>>>
LotChanges::Unchanged(const std::function<DriveNow(int)>& now) const {
    if (!ran_)
        return std::nullopt;
    std::vector<std::pair<int, std::string>> unchanged;
    for (const LotPort& p : lot_)
        if (LotDriveAnswer a = AfterLot(serials_, p, now(p.port)); a.lotDrive)
            unchanged.emplace_back(p.port, std::move(a.why));
    return unchanged;
}

} // namespace app
