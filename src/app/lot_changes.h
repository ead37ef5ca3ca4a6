#pragma once
// Whether the operator changed the lot the last run had, for the automatic start: after a run it
// starts the next lot only when every port the run started holds a drive put in after the run's
// end in place of one pulled outside the program's own mode changes (whether the pull was read
// during the run or after it). A drive's return from the program's own jump or reset, and the
// program's own changes after the run, change nothing. Events are keyed by their socket and
// ordered by their sequence numbers, whenever they are read. A drive that drops off the bus by
// itself outside the program's mode changes and comes back looks like a swap. UI thread.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace app {

struct LotPort {
    int port = 0;
    std::string socket;
};

class LotChanges {
public:
    // A removal in the socket outside every mode change the program asked of its drive.
    void Pulled(const std::string& socket, uint64_t seq);
    // An arrival in the socket.
    void Arrived(const std::string& socket, uint64_t seq);
    // A run started workers on these ports; device events numbered up to startSeq came before its
    // START, those up to endSeq before its end.
    void RunHad(std::vector<LotPort> ports, uint64_t startSeq, uint64_t endSeq);
    // No run yet: none (the automatic start arms as the count says). Else the ports of the lot
    // whose drive was not changed since the run (holdsDrive: a drive is connected on the port
    // now); empty when every one was.
    std::optional<std::vector<int>> Unchanged(const std::function<bool(int port)>& holdsDrive) const;

private:
    struct Socket {
        uint64_t pulled = 0;         // the last pull
        std::set<uint64_t> arrivals; // the latest arrivals (a pull may be read after them)
    };
    std::map<std::string, Socket> sockets_;
    bool ran_ = false;
    std::vector<LotPort> lot_;
    uint64_t startSeq_ = 0, endSeq_ = 0;
};

} // namespace app
