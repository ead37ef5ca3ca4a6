#include "app/lot_changes.h"

#include <algorithm>
#include <utility>

namespace app {

namespace {

// Arrivals kept per socket: enough for a pull read late after the drives' own returns.
constexpr std::size_t kArrivalsKept = 16;

bool KnowsSerial(const LotPort& p) {
    return !p.written.empty() || std::any_of(p.before.begin(), p.before.end(), [](auto& s) { return !s.empty(); });
}

} // namespace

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

std::string LotChanges::WhoseSerial(const LotPort& p, const std::string& serial) {
    if (serial == p.written)
        return "reports " + serial + ", which this lot wrote";
    if (std::find(p.before.begin(), p.before.end(), serial) != p.before.end())
        return "reports " + serial + ", which its drive reported before this lot";
    return {};
}

LotDriveAnswer LotChanges::AfterLot(const LotPort& p, const DriveNow& now) const {
    if (!now.present)
        return {true, "no drive connected on it at this pass"};
    const Socket* s = SocketOf(p.socket);
    if (s == nullptr || s->pulled <= p.endSeq)
        return {true, "its drive was not taken out since its work ended"};
    // The drive put in place of the one pulled: an arrival after the pull.
    if (s->arrivals.upper_bound(s->pulled) == s->arrivals.end())
        return {true, "its drive was taken out since its work ended and no drive was seen put in"};
    // What was read describes the drive there only when no drive arrived after it was read.
    const bool readAfter = *s->arrivals.rbegin() <= now.readSeq;
    if (now.inGdp && readAfter)
        return {true, "it runs the GDP program in its RAM, which a drive put in by hand does not"};
    if (now.serial.empty() || !KnowsSerial(p))
        return {false, {}}; // nothing the drive reports tells it: the events decide
    if (!readAfter)
        return {true, "a drive put in after its serial was read (the next pass reads it)"};
    if (std::string whose = WhoseSerial(p, now.serial); !whose.empty())
        return {true, std::move(whose)};
    return {false, "reports " + now.serial};
}

LotDriveAnswer LotChanges::StillPassed(const LotPort& p, const std::string& serial) const {
    if (const Socket* s = SocketOf(p.socket); s != nullptr && s->pulled > p.endSeq)
        return {false, "its drive was taken out after its run"};
    if (serial.empty() || !KnowsSerial(p))
        return {true, "no drive taken out since its run"};
    if (std::string whose = WhoseSerial(p, serial); !whose.empty())
        return {true, std::move(whose)};
    return {false, "the drive there reports " + serial + ", not a serial of the drive that passed"};
}

void LotChanges::RunHad(std::vector<LotPort> ports) {
    ran_ = true;
    lot_ = std::move(ports);
}

std::optional<std::vector<std::pair<int, std::string>>>
LotChanges::Unchanged(const std::function<DriveNow(int)>& now) const {
    if (!ran_)
        return std::nullopt;
    std::vector<std::pair<int, std::string>> unchanged;
    for (const LotPort& p : lot_)
        if (LotDriveAnswer a = AfterLot(p, now(p.port)); a.lotDrive)
            unchanged.emplace_back(p.port, std::move(a.why));
    return unchanged;
}

} // namespace app
