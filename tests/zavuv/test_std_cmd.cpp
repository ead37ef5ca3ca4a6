// Standard ATA and SCSI commands as they go over the wire, on both port kinds.
#include "test_transport_fake.h"

#include "zavuv/std_cmd.h"

#include <functional>

using platform::IoStatus;
using platform::XferDir;
using testfake::TransportFixture;

namespace {

// The buffer holds 64 sectors of 0x77, so a command that does not touch it leaves that fill
// behind.
class StdCmdTest : public TransportFixture {
protected:
    void SetUp() override {
        TransportFixture::SetUp();
        buf.assign(64 * 512, 0x77);
    }
    std::vector<uint8_t> buf;
};

// One command on one port kind: the call, the CDB it must send, its direction and data length, and
// the result it must return when it sends nothing.
struct StdCase {
    const char* name;
    std::function<int(uint8_t port, uint8_t* buf)> call;
    // Expected on the wire (empty: nothing sent) and the result when nothing is sent.
    std::vector<uint8_t> cdb;
    XferDir dir;
    uint32_t length;
    int resultWithoutIo;
};

// SATA sends ATA pass-through: 12-byte 0xA1 CDBs and 16-byte 0x85 CDBs for the Ext forms. ReadDMA
// of 8 sectors at LBA 0x0ABCDEF1 puts F1, DE and BC low byte first, then 0xE0 | 0x0A = 0xEA, and
// moves 8 × 512 = 4096 bytes. ReadCapacity and Inquiry send nothing here and return 2 and 1.
std::vector<StdCase> SataCases() {
    using X = XferDir;
    return {
        {"Identify",
         [](uint8_t p, uint8_t* b) { return VC_STD_Identify(p, b, 1); },
         {0xA1, 0x08, 0x0E, 0x00, 0x01, 0, 0, 0, 0xE0, 0xEC, 0, 0},
         X::In,
         512,
         0},
        {"SetFeatures",
         [](uint8_t p, uint8_t*) { return VC_STD_SetFeatures(p, 0xDA, 0x44332241); },
         {0xA1, 0x06, 0x00, 0xDA, 0x41, 0x22, 0x33, 0x44, 0xE0, 0xEF, 0, 0},
         X::None,
         0,
         0},
        {"ReadDMA",
         [](uint8_t p, uint8_t* b) { return VC_STD_ReadDMA(p, b, 8, 0x0ABCDEF1); },
         {0xA1, 0x14, 0x0E, 0x00, 0x08, 0xF1, 0xDE, 0xBC, 0xEA, 0xC8, 0, 0},
         X::In,
         4096,
         0},
        {"WriteDMA",
         [](uint8_t p, uint8_t* b) { return VC_STD_WriteDMA(p, b, 8, 0x0ABCDEF1); },
         {0xA1, 0x16, 0x06, 0x00, 0x08, 0xF1, 0xDE, 0xBC, 0xEA, 0xCA, 0, 0},
         X::Out,
         4096,
         0},
        {"DataSetManagement",
         [](uint8_t p, uint8_t* b) { return VC_STD_DataSetManagement(p, b); },
         {0xA1, 0x16, 0x06, 0x01, 0x01, 0, 0, 0, 0xE0, 0x06, 0, 0},
         X::Out,
         512,
         0},
        {"ReadCapacity", [](uint8_t p, uint8_t* b) { return VC_STD_ReadCapacity(p, b, 1); }, {}, X::None, 0, 2},
        {"FlushCache",
         [](uint8_t p, uint8_t*) { return VC_STD_FlushCache(p); },
         {0xA1, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x00, 0xE7, 0, 0},
         X::None,
         0,
         0},
        {"Reset",
         [](uint8_t p, uint8_t*) { return VC_STD_Reset(p); },
         {0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         X::None,
         0,
         0},
        {"Inquiry", [](uint8_t p, uint8_t* b) { return VC_STD_Inquiry(p, b); }, {}, X::None, 0, 1},
        {"ReadNativeMax",
         [](uint8_t p, uint8_t*) { return VC_STD_ReadNativeMax(p); },
         {0xA1, 0x06, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0, 0},
         X::None,
         0,
         0},
        {"ReadNativeMaxExt",
         [](uint8_t p, uint8_t*) { return VC_STD_ReadNativeMaxExt(p); },
         {0x85, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x27, 0},
         X::None,
         0,
         0},
        {"SetMaxAddress",
         [](uint8_t p, uint8_t*) { return VC_STD_SetMaxAddress(p, 0x0ABCDEF1); },
         {0xA1, 0x06, 0x00, 0x00, 0x01, 0xF1, 0xDE, 0xBC, 0xEA, 0xF9, 0, 0},
         X::None,
         0,
         0},
        {"SetMaxAddressExt",
         [](uint8_t p, uint8_t*) { return VC_STD_SetMaxAddressExt(p, 0x44332211, 0x6655); },
         {0x85, 0x07, 0, 0, 0, 0, 0x01, 0x44, 0x11, 0x55, 0x22, 0x66, 0x33, 0xE0, 0x37, 0},
         X::None,
         0,
         0},
    };
}

// On the bridge port, reads and writes become SCSI 0x28 and 0x2A with the LBA most significant
// byte first and the count in byte 8. ReadCapacity is 0x25, and Inquiry is 0x12 with a 0x28 =
// 40-byte allocation. DataSetManagement still goes as ATA pass-through. The other commands send
// nothing: Identify returns 2 and the rest return 1.
std::vector<StdCase> BridgeCases() {
    using X = XferDir;
    return {
        {"Identify", [](uint8_t p, uint8_t* b) { return VC_STD_Identify(p, b, 1); }, {}, X::None, 0, 2},
        {"SetFeatures", [](uint8_t p, uint8_t*) { return VC_STD_SetFeatures(p, 0xDA, 0x41); }, {}, X::None, 0, 1},
        {"ReadDMA",
         [](uint8_t p, uint8_t* b) { return VC_STD_ReadDMA(p, b, 8, 0x0ABCDEF1); },
         {0x28, 0x00, 0x0A, 0xBC, 0xDE, 0xF1, 0x00, 0x00, 0x08, 0, 0, 0},
         X::In,
         4096,
         0},
        {"WriteDMA",
         [](uint8_t p, uint8_t* b) { return VC_STD_WriteDMA(p, b, 8, 0x0ABCDEF1); },
         {0x2A, 0x00, 0x0A, 0xBC, 0xDE, 0xF1, 0x00, 0x00, 0x08, 0, 0, 0},
         X::Out,
         4096,
         0},
        {"DataSetManagement",
         [](uint8_t p, uint8_t* b) { return VC_STD_DataSetManagement(p, b); },
         {0xA1, 0x16, 0x06, 0x01, 0x01, 0, 0, 0, 0xE0, 0x06, 0, 0},
         X::Out,
         512,
         0},
        {"ReadCapacity",
         [](uint8_t p, uint8_t* b) { return VC_STD_ReadCapacity(p, b, 1); },
         {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         X::In,
         512,
         0},
        {"FlushCache", [](uint8_t p, uint8_t*) { return VC_STD_FlushCache(p); }, {}, X::None, 0, 1},
        {"Reset", [](uint8_t p, uint8_t*) { return VC_STD_Reset(p); }, {}, X::None, 0, 1},
        {"Inquiry",
         [](uint8_t p, uint8_t* b) { return VC_STD_Inquiry(p, b); },
         {0x12, 0x00, 0x00, 0x00, 0x28, 0x00, 0, 0, 0, 0, 0, 0},
         X::In,
         40,
         0},
        {"ReadNativeMax", [](uint8_t p, uint8_t*) { return VC_STD_ReadNativeMax(p); }, {}, X::None, 0, 1},
        {"ReadNativeMaxExt", [](uint8_t p, uint8_t*) { return VC_STD_ReadNativeMaxExt(p); }, {}, X::None, 0, 1},
        {"SetMaxAddress", [](uint8_t p, uint8_t*) { return VC_STD_SetMaxAddress(p, 5); }, {}, X::None, 0, 1},
        {"SetMaxAddressExt", [](uint8_t p, uint8_t*) { return VC_STD_SetMaxAddressExt(p, 5, 0); }, {}, X::None, 0, 1},
    };
}

// For each case, clears the backend log and refills the buffer. A case with no CDB must return its
// result, send nothing and leave buffer byte 0 alone. Any other must return 1 after exactly one
// request whose first cdbLen bytes, direction and length match.
void RunCases(testfake::FakeBackend& backend, std::vector<uint8_t>& buf, uint8_t port,
              const std::vector<StdCase>& cases) {
    for (const StdCase& c : cases) {
        SCOPED_TRACE(c.name);
        backend.sent.clear();
        std::fill(buf.begin(), buf.end(), 0x77);
        const int result = c.call(port, buf.data());
        if (c.cdb.empty()) {
            EXPECT_EQ(result, c.resultWithoutIo);
            EXPECT_TRUE(backend.sent.empty());
            EXPECT_EQ(buf[0], 0x77) << "buffer untouched";
            continue;
        }
        EXPECT_EQ(result, 1);
        ASSERT_EQ(backend.sent.size(), 1u);
        const auto& s = backend.sent[0];
        EXPECT_EQ(std::vector<uint8_t>(s.cdb.begin(), s.cdb.begin() + s.cdbLen), c.cdb);
        EXPECT_EQ(s.dir, c.dir);
        EXPECT_EQ(s.dataLen, c.length);
    }
}

TEST_F(StdCmdTest, SataPortCommands) {
    RunCases(backend, buf, kSata, SataCases());
}

TEST_F(StdCmdTest, BridgePortCommands) {
    RunCases(backend, buf, kBridge, BridgeCases());
}

// The backend answers every request with SCSI status 2: on both port kinds, the failed command
// returns 2 and stamps the first two 32-bit words with 1 and the LBA for a write, or 2 and the LBA
// for a read; byte 8 is left as it was.
TEST_F(StdCmdTest, FailedReadOrWriteStampsTheBuffer) {
    backend.onScsi = [](platform::ScsiRequest& req) {
        req.scsiStatus = 2;
        return IoStatus::Ok;
    };
    for (uint8_t port : {kSata, kBridge}) {
        std::fill(buf.begin(), buf.end(), 0x77);
        EXPECT_EQ(VC_STD_WriteDMA(port, buf.data(), 1, 1000), 2);
        uint32_t words[2];
        std::memcpy(words, buf.data(), sizeof words);
        EXPECT_EQ(words[0], 1u);
        EXPECT_EQ(words[1], 1000u);
        EXPECT_EQ(buf[8], 0x77);
        EXPECT_EQ(VC_STD_ReadDMA(port, buf.data(), 1, 0x12345678), 2);
        std::memcpy(words, buf.data(), sizeof words);
        EXPECT_EQ(words[0], 2u);
        EXPECT_EQ(words[1], 0x12345678u);
    }
    // Failure without I/O (no drive) stamps too.
    EXPECT_EQ(VC_STD_ReadDMA(kEmpty, buf.data(), 1, 7), 2);
    // With no drive on the port, the read still stamps 2 and its LBA of 7.
    uint32_t words[2];
    std::memcpy(words, buf.data(), sizeof words);
    EXPECT_EQ(words[0], 2u);
    EXPECT_EQ(words[1], 7u);
}

// Counts of 0 or 257 sectors and an Identify count of 0 return 2 without sending anything; 256
// sectors is sent with count byte 0 and 256 × 512 = 131072 bytes of data.
TEST_F(StdCmdTest, CountsOutOfRangeSendNothing) {
    EXPECT_EQ(VC_STD_ReadDMA(kSata, buf.data(), 0, 0), 2);
    EXPECT_EQ(VC_STD_ReadDMA(kSata, buf.data(), 257, 0), 2);
    EXPECT_EQ(VC_STD_Identify(kSata, buf.data(), 0), 2);
    EXPECT_TRUE(backend.sent.empty());
    std::vector<uint8_t> big(256 * 512);
    EXPECT_EQ(VC_STD_ReadDMA(kSata, big.data(), 256, 0), 1);
    EXPECT_EQ(backend.sent.at(0).cdb[4], 0);
    EXPECT_EQ(backend.sent.at(0).dataLen, 131072u);
}

} // namespace
