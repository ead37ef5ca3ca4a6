#include "app/lot_changes.h"

#include <algorithm>
#include <utility>

namespace app {

namespace {

// Arrivals kept per socket: enough for a pull read late after the drives' own returns.
constexpr std::size_t kArrivalsKept = 16;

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

void LotChanges::RunHad(std::vector<LotPort> ports, uint64_t startSeq, uint64_t endSeq) {
    ran_ = true;
    lot_ = std::move(ports);
    startSeq_ = startSeq;
    endSeq_ = endSeq;
}

std::optional<std::vector<int>> LotChanges::Unchanged(const std::function<bool(int)>& holdsDrive) const {
    if (!ran_)
        return std::nullopt;
    std::vector<int> unchanged;
    for (const LotPort& p : lot_) {
        const auto it = sockets_.find(p.socket);
        bool swapped = false;
        if (it != sockets_.end() && it->second.pulled > startSeq_) {
            // The drive put in place of the one pulled: the first arrival after the pull.
            const auto put = it->second.arrivals.upper_bound(it->second.pulled);
            swapped = put != it->second.arrivals.end() && *put > endSeq_;
        }
        if (!swapped || !holdsDrive(p.port))
            unchanged.push_back(p.port);
    }
    return unchanged;
}

} // namespace app
