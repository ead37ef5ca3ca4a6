/*
 * Checks the allocation of the per-port and shared buffers: the sizes and back-to-back layout of
 * each port's buffers, the flat indexing of the error-detail tables with empty spans for
 * out-of-range indices, and the 64-byte alignment of the shared Gdp buffers. It also checks that a
 * second allocation keeps the existing storage and that an injected out-of-memory leaves nothing
 * allocated. TearDown turns the failure injection off before freeing, so every test starts with
 * nothing allocated.
 */
#include "zavuv/ap_instance.h"
#include "zavuv/port_buffers.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

class PortBuffersTest : public ::testing::Test {
protected:
    // Injection is turned off first, so a test that set a failure count cannot affect the free or
    // the next test.
    void TearDown() override {
        SetPortBufferAllocFailureForTest(0);
        FreePortBuffers();
    }
};

TEST_F(PortBuffersTest, EveryPortGetsItsBuffers) {
    std::string message;
    ASSERT_TRUE(AllocPortBuffers(&message));
    EXPECT_TRUE(message.empty());
    for (int port : {0, 63, 127}) {
        const AP_Instance_T& inst = AP_Instance[port];
        for (const auto& t : inst.pTableBuf)
            EXPECT_EQ(t.size(), 131072u);
        EXPECT_EQ(inst.pLoaderBuf.size(), 131072u);
        EXPECT_EQ(inst.pLoaderSector.size(), 512u);
        EXPECT_EQ(inst.pDownloadBuf.size(), 884736u);
        EXPECT_EQ(inst.pWorkerSector.size(), 512u);
        EXPECT_EQ(inst.pWorkerText.size(), 2048u);
        // In the listed order, back to back, zero-filled.
        EXPECT_EQ(inst.pTableBuf[1].data(), inst.pTableBuf[0].data() + 131072);
        EXPECT_EQ(inst.pLoaderBuf.data(), inst.pTableBuf[3].data() + 131072);
        EXPECT_EQ(inst.pWorkerText.data(), inst.pWorkerSector.data() + 512);
        EXPECT_EQ(inst.pDownloadBuf.front(), 0);
        EXPECT_EQ(inst.pWorkerText.back(), 0);
    }
    EXPECT_NE(AP_Instance[0].pWorkerText.data(), AP_Instance[1].pWorkerText.data());

    // Tables are indexed by port 0 to 127 and entry 0 to 102, 2048 bytes each, and laid out flat.
    // Entry (1,0) directly follows (0,102), so the offset is (port * 103 + entry) * 2048; for
    // example, (1,0) starts 103 * 2048 bytes in. Any index outside these ranges, including a
    // negative one, gives an empty span.
    EXPECT_EQ(ErrorDetailTable(127, 102).size(), 2048u);
    EXPECT_EQ(ErrorDetailTextTable(0, 0).size(), 2048u);
    EXPECT_EQ(ErrorDetailTable(0, 1).data(), ErrorDetailTable(0, 0).data() + 2048);
    EXPECT_EQ(ErrorDetailTable(1, 0).data(), ErrorDetailTable(0, 102).data() + 2048);
    EXPECT_TRUE(ErrorDetailTable(128, 0).empty());
    EXPECT_TRUE(ErrorDetailTable(0, 103).empty());
    EXPECT_TRUE(ErrorDetailTable(-1, 0).empty());

    // Each shared Gdp buffer starts on a 64-byte boundary.
    for (auto span : {GdpImageBuffer(), GdpLdpcPageBuffer1(), GdpLdpcPageBuffer2()})
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(span.data()) % 64, 0u);
    EXPECT_EQ(GdpImageBuffer().size(), 0x3C000u);
    EXPECT_EQ(GdpLdpcPageBuffer2().size(), 4096u);

    // A second call keeps what is there.
    uint8_t* first = AP_Instance[5].pLoaderBuf.data();
    EXPECT_TRUE(AllocPortBuffers());
    EXPECT_EQ(AP_Instance[5].pLoaderBuf.data(), first);

    FreePortBuffers();
    EXPECT_FALSE(PortBuffersAllocated());
    EXPECT_TRUE(AP_Instance[5].pLoaderBuf.empty());
    EXPECT_TRUE(ErrorDetailTable(0, 0).empty());
    EXPECT_TRUE(GdpImageBuffer().empty());
}

TEST_F(PortBuffersTest, OutOfMemoryEndsWithAMessageAndNothingAllocated) {
    // nth selects which allocation attempt fails, with 0 meaning none. Failing at several points
    // in the sequence shows that every partial allocation is rolled back, including the shared Gdp
    // buffers, and that the same message is reported each time.
    for (int nth : {1, 70, 129, 133}) {
        SetPortBufferAllocFailureForTest(nth);
        std::string message;
        EXPECT_FALSE(AllocPortBuffers(&message)) << nth;
        EXPECT_EQ(message, "Not enough memory for the port buffers!");
        EXPECT_FALSE(PortBuffersAllocated());
        EXPECT_TRUE(AP_Instance[0].pTableBuf[0].empty());
        EXPECT_TRUE(GdpImageBuffer().empty());
    }
    // With injection off, allocation succeeds again, so the failed attempts left no state behind
    // that blocks a later success.
    SetPortBufferAllocFailureForTest(0);
    EXPECT_TRUE(AllocPortBuffers());
}

} // namespace
