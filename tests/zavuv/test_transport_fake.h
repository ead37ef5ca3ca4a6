/*
 * Records every SCSI and ATA request that reaches the simulated backend, and gives tests a fixture
 * that wires that backend and a log capture into the transport's globals. FakeBackend::Scsi and
 * FakeBackend::Ata each copy the request into a Sent entry in `sent` and then pass the request to
 * the replaceable onScsi or onAta handler, whose defaults report full success.
 * TransportFixture::SetUp first clears the port records and settings, then installs the member
 * backend and a sink that appends each debug line to `log`. TearDown removes both before the
 * fixture's members are destroyed. Tests inspect `sent` through Cdb and `log` through Logged.
 */
#pragma once
// A recording device backend for "sim:" paths and a fixture that resets the port records,
// the settings the transport reads, and captures the log. The backend answers every request
// through a handler that tests replace to inject answers.
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/pass_through.h"
#include "platform/stop.h"
#include "records/records.h"
#include "zavuv/ap_instance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace testfake {

// One entry per request. `ata` tells which fields apply: cdb, cdbLen and dir are filled only for
// SCSI requests, while current, previous and ataFlags are filled only for ATA requests. The other
// fields keep their defaults.
struct Sent {
    std::string path;
    bool ata = false;
    std::array<uint8_t, 16> cdb{};
    uint8_t cdbLen = 0;
    platform::XferDir dir = platform::XferDir::None;
    uint32_t dataLen = 0;
    uint32_t timeoutSec = 0;
    // Filled only when the request moves data to the device and its buffer is non-null, otherwise
    // empty. The copy is taken before the handler runs, so a handler that changes the buffer does
    // not change the record.
    std::vector<uint8_t> out; // bytes sent to the device
    platform::AtaTaskFile current{};
    platform::AtaTaskFile previous{};
    uint16_t ataFlags = 0;
};

class FakeBackend : public platform::DeviceBackend {
public:
    // Default SCSI answer: for an In transfer it writes byte i as 0xA0 + i, truncated to 8 bits,
    // so a 4-byte read yields A0 A1 A2 A3 and byte 0x60 wraps to 0x00. It reports the whole length
    // as transferred and returns Ok.
    std::function<platform::IoStatus(platform::ScsiRequest&)> onScsi = [](platform::ScsiRequest& req) {
        if (req.dir == platform::XferDir::In)
            for (uint32_t i = 0; i < req.dataLen; ++i)
                req.data[i] = static_cast<uint8_t>(0xA0 + i);
        req.transferred = req.dataLen;
        return platform::IoStatus::Ok;
    };
    // Default ATA answer: every request completes with features 0, the command register set to
    // 0x50, and the full length counted as transferred.
    std::function<platform::IoStatus(platform::AtaRequest&)> onAta = [](platform::AtaRequest& req) {
        req.current.features = 0;
        req.current.command = 0x50;
        req.transferred = req.dataLen;
        return platform::IoStatus::Ok;
    };
    // Kept in call order. A new fixture, and so a new backend, is built for each test, so the list
    // starts empty in every test.
    std::vector<Sent> sent;

    // The request is recorded before the handler runs, so a record exists even when an injected
    // handler fails the call.
    platform::IoStatus Scsi(const std::string& path, platform::ScsiRequest& req) override {
        Sent s;
        s.path = path;
        s.cdb = req.cdb;
        s.cdbLen = req.cdbLen;
        s.dir = req.dir;
        s.dataLen = req.dataLen;
        s.timeoutSec = req.timeoutSec;
        if (req.dir == platform::XferDir::Out && req.data != nullptr)
            s.out.assign(req.data, req.data + req.dataLen);
        sent.push_back(s);
        return onScsi(req);
    }
    // Unlike the SCSI path, the data direction comes from the kAtaDataOut bit in the flags, not
    // from a direction field.
    platform::IoStatus Ata(const std::string& path, platform::AtaRequest& req) override {
        Sent s;
        s.path = path;
        s.ata = true;
        s.current = req.current;
        s.previous = req.previous;
        s.ataFlags = req.flags;
        s.dataLen = req.dataLen;
        s.timeoutSec = req.timeoutSec;
        if ((req.flags & platform::kAtaDataOut) != 0 && req.data != nullptr)
            s.out.assign(req.data, req.data + req.dataLen);
        sent.push_back(s);
        return onAta(req);
    }
    // Answers every path with the same fixed number triple and ignores the path.
    platform::IoStatus DeviceNumber(const std::string&, platform::StorageDeviceNumber& out) override {
        out = {7, 3, 0};
        return platform::IoStatus::Ok;
    }
};

// Port 0 is a bridge-path port, port 1 a SATA port, port 2 has no drive.
class TransportFixture : public ::testing::Test {
protected:
    // Indices into AP_Instance. kEmpty gets no path in SetUp, so it stays as ResetApInstances
    // leaves it.
    static constexpr uint8_t kBridge = 0;
    static constexpr uint8_t kSata = 1;
    static constexpr uint8_t kEmpty = 2;

    // The records and settings are zeroed first and then given the values the transport reads.
    // Without this step the command timeout would be 0, not 10.
    void SetUp() override {
        ResetApInstances();
        std::memset(&AP_INIState, 0, sizeof AP_INIState);
        std::memset(&AP_RDT_Param, 0, sizeof AP_RDT_Param);
        AP_INIState.SCSICMDTOValue = 10;
        gWorkingSataBusMode = 2;
        IsAutoDetect = 0;
        AP_Instance[kBridge].path = "sim:bridge";
        AP_Instance[kBridge].bUSBPath = 1;
        AP_Instance[kSata].path = "sim:sata";
        AP_Instance[kSata].bUSBPath = 0;
        // The backend is a member, so the pointer stays valid for the whole test. TearDown clears
        // it before the fixture is destroyed.
        platform::SetSimBackend(&backend);
        platform::SetDebuggerSink([this](std::string_view s) { log.emplace_back(s); });
    }
    // Undoes SetUp in reverse order. The sink and the backend pointer are cleared first. Stop
    // requests left on ports 0 to 2 are cleared, and the globals are zeroed so the next test
    // starts from the same state.
    void TearDown() override {
        platform::SetDebuggerSink({});
        platform::SetSimBackend(nullptr);
        for (int p = 0; p < 3; ++p)
            platform::ClearPortStop(p);
        ResetApInstances();
        std::memset(&AP_INIState, 0, sizeof AP_INIState);
        std::memset(&AP_RDT_Param, 0, sizeof AP_RDT_Param);
        gWorkingSataBusMode = 0;
        IsAutoDetect = 0;
    }
    // Substring search over each captured line. It returns true at the first line that contains
    // the text.
    bool Logged(const std::string& text) const {
        for (const auto& line : log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Each int keeps only its low 8 bits, so 0x1FF and -1 both become 0xFF.
    static std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
        std::vector<uint8_t> v;
        for (int b : list)
            v.push_back(static_cast<uint8_t>(b));
        return v;
    }
    // Only the first cdbLen bytes are used, so unused bytes of the 16-byte array never enter a
    // comparison. An ATA record has cdbLen 0 and gives an empty vector.
    static std::vector<uint8_t> Cdb(const Sent& s) { return {s.cdb.begin(), s.cdb.begin() + s.cdbLen}; }

    FakeBackend backend;
    std::vector<std::string> log;
};

} // namespace testfake
