#pragma once
// Raw requests for the simulated drive tests: CDBs built by hand, sent through the platform
// layer on "sim:" paths, exactly as a host would put them on the wire.
#include "platform/clock.h"
#include "platform/pass_through.h"
#include "sim/sim_bus.h"
#include "support/tunnel_cdb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace simtest {

using platform::IoStatus;
using platform::XferDir;

struct Reply {
    IoStatus io = IoStatus::Ok;
    uint8_t scsiStatus = 0;
    uint8_t senseKey = 0;
    uint8_t asc = 0;
    uint32_t transferred = 0;
    std::vector<uint8_t> data;
    bool Good() const { return io == IoStatus::Ok && scsiStatus == 0; }
};

inline uint8_t SenseKeyOf(const platform::ScsiRequest& r) {
    if (r.senseLen == 0)
        return 0;
    return (r.sense[0] & 0x7F) == 0x72 ? r.sense[1] & 0x0F : r.sense[2] & 0x0F;
}

inline uint8_t AscOf(const platform::ScsiRequest& r) {
    if (r.senseLen == 0)
        return 0;
    return (r.sense[0] & 0x7F) == 0x72 ? r.sense[2] : r.sense[12];
}

// Sends one CDB. For XferDir::Out, `data` is sent; for In, `length` bytes come back.
inline Reply Send(const std::string& path, std::initializer_list<uint8_t> cdb, XferDir dir = XferDir::None,
                  std::vector<uint8_t> data = {}, uint32_t length = 0, uint32_t timeoutSec = 10) {
    platform::ScsiRequest req;
    size_t i = 0;
    for (uint8_t b : cdb)
        req.cdb[i++] = b;
    req.cdbLen = static_cast<uint8_t>(cdb.size());
    req.dir = dir;
    req.timeoutSec = timeoutSec;
    if (dir == XferDir::In)
        data.assign(length, 0xEE);
    req.data = data.empty() ? nullptr : data.data();
    req.dataLen = static_cast<uint32_t>(data.size());
    Reply r;
    r.io = platform::ScsiPassThrough(path, req);
    r.scsiStatus = req.scsiStatus;
    r.senseKey = SenseKeyOf(req);
    r.asc = AscOf(req);
    r.transferred = req.transferred;
    r.data = std::move(data);
    return r;
}

// ATA PASS-THROUGH(12) of the vendor tunnel, as the SATA transfer modes build it.
inline std::vector<uint8_t> TunnelCdb(bool write, uint8_t mode, uint8_t sectors, uint8_t lbaLow) {
    return testsupport::TunnelCdb(write, mode, sectors, lbaLow);
}

inline Reply SendCdb(const std::string& path, const std::vector<uint8_t>& cdb, XferDir dir,
                     std::vector<uint8_t> data = {}, uint32_t length = 0) {
    platform::ScsiRequest req;
    std::copy(cdb.begin(), cdb.end(), req.cdb.begin());
    req.cdbLen = static_cast<uint8_t>(cdb.size());
    req.dir = dir;
    if (dir == XferDir::In)
        data.assign(length, 0xEE);
    req.data = data.empty() ? nullptr : data.data();
    req.dataLen = static_cast<uint32_t>(data.size());
    Reply r;
    r.io = platform::ScsiPassThrough(path, req);
    r.scsiStatus = req.scsiStatus;
    r.senseKey = SenseKeyOf(req);
    r.asc = AscOf(req);
    r.transferred = req.transferred;
    r.data = std::move(data);
    return r;
}

// A vendor block {0xFF, 0xE5, opcode, params...} in a zero-padded command sector.
inline std::vector<uint8_t> CommandSector(uint8_t opcode,
                                          std::initializer_list<std::pair<size_t, uint8_t>> params = {}) {
    std::vector<uint8_t> s(512, 0);
    s[0] = 0xFF;
    s[1] = 0xE5;
    s[2] = opcode;
    for (auto [at, v] : params)
        s[at] = v;
    return s;
}

// One tunnelled vendor command on a SATA path: command phase, then the data phase.
// Returns the reply of the last phase that ran; `in` receives read data.
inline Reply Tunnel(const std::string& path, const std::vector<uint8_t>& sector, XferDir dir = XferDir::None,
                    uint32_t sectors = 0, std::vector<uint8_t> out = {}, uint8_t mode = 2) {
    Reply r = SendCdb(path, TunnelCdb(true, mode, 1, 0xFF), XferDir::Out, sector);
    if (!r.Good() || sectors == 0 || dir == XferDir::None)
        return r;
    const uint8_t op = sector[2];
    const uint8_t count = static_cast<uint8_t>(sectors & 0xFF);
    if (dir == XferDir::In)
        return SendCdb(path, TunnelCdb(false, mode, count, op), XferDir::In, {}, sectors * 512u);
    out.resize(sectors * 512u, 0);
    return SendCdb(path, TunnelCdb(true, mode, count, op), XferDir::Out, std::move(out));
}

// A 12-byte vendor CDB on a bridge-path device.
inline Reply BridgeVendor(const std::string& path, std::vector<uint8_t> block, XferDir dir = XferDir::None,
                          uint32_t sectors = 0, std::vector<uint8_t> out = {}) {
    block.resize(12, 0);
    if (dir == XferDir::In)
        return SendCdb(path, block, dir, {}, sectors * 512u);
    if (dir == XferDir::Out)
        out.resize(sectors * 512u, 0);
    return SendCdb(path, block, dir, std::move(out));
}

inline Reply SetFeatures(const std::string& path, uint8_t feature, uint8_t count) {
    return Send(path, {0xA1, 0x06, 0x00, feature, count, 0, 0, 0, 0xE0, 0xEF, 0, 0});
}

inline Reply Identify(const std::string& path) {
    return Send(path, {0xA1, 0x08, 0x0E, 0x00, 1, 0, 0, 0, 0xE0, 0xEC, 0, 0}, XferDir::In, {}, 512);
}

// An ATA text field of an IDENTIFY reply (bytes [first, first + bytes)), read left to right,
// without its trailing blanks.
inline std::string AtaTextOf(const std::vector<uint8_t>& id, int first, int bytes) {
    std::string s;
    for (int i = first; i < first + bytes; i += 2) {
        s += static_cast<char>(id[i + 1]);
        s += static_cast<char>(id[i]);
    }
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Model number of an IDENTIFY reply, read left to right.
inline std::string ModelOf(const std::vector<uint8_t>& id) {
    return AtaTextOf(id, 54, 40);
}

// A bus with a virtual clock installed: no test sleeps for real.
class SimTest : public ::testing::Test {
protected:
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    sim::SimBus bus;
    sim::ScopedSimBus scopedBus{bus};
};

} // namespace simtest
