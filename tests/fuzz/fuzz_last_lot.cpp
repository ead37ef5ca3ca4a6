// Arbitrary bytes as the station's last-lot file: the parser either refuses it, naming why, or
// gives a lot of ports 1..128, each once, whose own text reads back to the same lot, ended or not
// as the file said.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "app/last_lot_file.h"

namespace {

bool Same(const std::vector<app::LotPort>& a, const std::vector<app::LotPort>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].port != b[i].port || a[i].socket != b[i].socket || a[i].written != b[i].written ||
            a[i].planned != b[i].planned || a[i].before != b[i].before)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string why;
    bool ended = false;
    const auto lot = app::ParseLastLot(text, why, &ended);
    if (!lot) {
        if (why.empty())
            std::abort();
        return 0;
    }
    std::set<int> ports;
    for (const app::LotPort& p : *lot)
        if (p.port < 0 || p.port >= 128 || !ports.insert(p.port).second)
            std::abort();
    bool endedAgain = !ended;
    const auto again = app::ParseLastLot(app::LastLotText(*lot, ended), why, &endedAgain);
    if (!again || !Same(*again, *lot) || endedAgain != ended)
        std::abort();
    return 0;
}
