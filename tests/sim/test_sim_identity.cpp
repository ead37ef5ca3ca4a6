// How the drive names itself: INQUIRY (bridge tag, loader text), IDENTIFY model per firmware
// mode, capacity, and the SCSI commands a bridge answers itself.
#include "sim_test_support.h"

#include <cstring>

using namespace simtest;
using sim::ControllerMode;
using sim::FrontEnd;

namespace {

// Adds nothing to SimTest; the tests below use its bus and its Send and Identify helpers.
class IdentityTest : public SimTest {};

// Reads n raw bytes from offset at, so fixed-width, space-padded INQUIRY fields compare whole,
// padding included.
std::string Text(const std::vector<uint8_t>& d, size_t at, size_t n) {
    return std::string(reinterpret_cast<const char*>(d.data() + at), n);
}

TEST_F(IdentityTest, InquiryCarriesTheBridgeTag) {
    struct Case {
        int type;
        std::array<uint8_t, 4> tag;
    };
    // Each bridge type maps to the four bytes expected at INQUIRY offsets 36 to 39; type 10 alone
    // is built as a vendor bridge (see the front selection below).
    const Case cases[] = {
        {1, {'z', '4', '7', '1'}},  {9, {'z', '4', '7', '2'}},  {4, {'z', '4', '7', '3'}},
        {7, {'z', '4', '7', '4'}},  {8, {'z', '4', '7', '5'}},  {11, {'z', '4', '8', '1'}},
        {12, {'z', '4', '8', '2'}}, {13, {'z', '4', '8', '4'}}, {14, {0x05, 0xE3, 0x07, 0x18}},
        {10, {'z', '4', '9', '1'}},
    };
    for (const auto& c : cases) {
        sim::SimDriveConfig cfg;
        cfg.front = c.type == 10 ? FrontEnd::VendorBridge : FrontEnd::SataBridge;
        cfg.bridgeType = c.type;
        // Every case attaches under the same name, and the reply checked next must come from this
        // configuration, so the test relies on a new attach taking the name over.
        bus.Attach("b", cfg);
        // The host asks for 40 bytes, as the bridge identification does.
        Reply r = Send("sim:b", {0x12, 0, 0, 0, 0x28, 0}, XferDir::In, {}, 40);
        ASSERT_TRUE(r.Good()) << c.type;
        // Forty bytes are the 36 of standard INQUIRY data plus the four tag bytes.
        EXPECT_EQ(r.transferred, 40u);
        EXPECT_EQ(0, std::memcmp(&r.data[36], c.tag.data(), 4)) << "type " << c.type;
    }
    // An explicit tag overrides the table (three-character tags sit in bytes 37-39).
    sim::SimDriveConfig cfg;
    cfg.inquiryTag = std::array<uint8_t, 4>{'x', '7', '1', '8'};
    bus.Attach("b", cfg);
    Reply r = Send("sim:b", {0x12, 0, 0, 0, 0x28, 0}, XferDir::In, {}, 40);
    EXPECT_EQ(Text(r.data, 36, 4), "x718");
}

TEST_F(IdentityTest, IdentifyModelTellsTheFirmware) {
    auto d = bus.Attach("s", {});
    // Only the start of the model string is compared, so text after these prefixes may vary.
    const std::pair<ControllerMode, std::string> cases[] = {
        {ControllerMode::Loader, "Generi Loader SATA Device"},
        {ControllerMode::SecuredLoader, "Security_Loader_SATA_Device"},
        {ControllerMode::Gdp, "Dravonix GDP"},
        {ControllerMode::RdtSort, "Dravonix RDT"},
        {ControllerMode::SystemFw, "Dravo SSD 1GB"},
    };
    for (const auto& [mode, prefix] : cases) {
        d->SetMode(mode);
        Reply r = Identify("sim:s");
        ASSERT_TRUE(r.Good());
        EXPECT_EQ(ModelOf(r.data).substr(0, prefix.size()), prefix) << sim::ModeName(mode);
        // Integrity word: signature and a byte sum of zero.
        uint8_t sum = 0;
        for (uint8_t b : r.data)
            sum = static_cast<uint8_t>(sum + b);
        EXPECT_EQ(r.data[510], 0xA5);
        EXPECT_EQ(sum, 0);
    }
    // The first model word in IDENTIFY byte order: byte 54 is the second character.
    d->SetMode(ControllerMode::SystemFw);
    Reply r = Identify("sim:s");
    // ATA strings store each pair of characters swapped inside a 16-bit word, and the model begins
    // at word 27 (byte 54), so "Dr" appears as 'r' then 'D'.
    EXPECT_EQ(r.data[54], 'r');
    EXPECT_EQ(r.data[55], 'D');
}

TEST_F(IdentityTest, IdentifyCapacityWords) {
    sim::SimDriveConfig cfg;
    cfg.userSectors = 0x12345678ull; // beyond 28 bits
    bus.Attach("s", cfg);
    Reply r = Identify("sim:s");
    ASSERT_TRUE(r.Good());
    // Reads little-endian 16-bit IDENTIFY word w.
    auto word = [&](int w) { return r.data[w * 2] | (r.data[w * 2 + 1] << 8); };
    // Words 60 and 61 hold the 28-bit capacity, capped at 0x0FFFFFFF because 0x12345678 needs 29
    // bits; words 100 and 101 carry the low 32 bits of the 48-bit count uncapped.
    EXPECT_EQ(word(60) | (word(61) << 16), 0x0FFFFFFF);
    EXPECT_EQ(word(100) | (word(101) << 16), 0x12345678);
}

TEST_F(IdentityTest, BridgePathLoaderNamesItselfInInquiry) {
    sim::SimDriveConfig cfg;
    cfg.front = FrontEnd::VendorBridge;
    cfg.bridgeType = 10;
    cfg.mode = ControllerMode::Loader;
    auto d = bus.Attach("u", cfg);
    Reply r = Send("sim:u", {0x12, 0, 0, 0, 0x28, 0}, XferDir::In, {}, 40);
    ASSERT_TRUE(r.Good());
    // Bytes 8 to 30 cover the vendor field and most of the product field.
    EXPECT_EQ(Text(r.data, 8, 23), "Generic FCR USB Loader ");
    d->SetMode(ControllerMode::SystemFw);
    r = Send("sim:u", {0x12, 0, 0, 0, 0x28, 0}, XferDir::In, {}, 40);
    EXPECT_NE(Text(r.data, 8, 23), "Generic FCR USB Loader ");
    // No ATA behind a bridge-path device.
    EXPECT_EQ(Identify("sim:u").senseKey, 0x05);
}

TEST_F(IdentityTest, SataPortLooksLikeAnAtaDisk) {
    sim::SimDriveConfig cfg;
    cfg.front = FrontEnd::SataPort;
    bus.Attach("p", cfg);
    Reply r = Send("sim:p", {0x12, 0, 0, 0, 0x28, 0}, XferDir::In, {}, 40);
    ASSERT_TRUE(r.Good());
    EXPECT_EQ(Text(r.data, 8, 8), "ATA     ");
    EXPECT_EQ(Text(r.data, 16, 13), "Dravo SSD 1GB");
}

TEST_F(IdentityTest, CapacityAndReadinessAsABridgeAnswers) {
    sim::SimDriveConfig cfg;
    cfg.userSectors = 1000;
    bus.Attach("c", cfg);
    EXPECT_TRUE(Send("sim:c", {0x00, 0, 0, 0, 0, 0}).Good()); // TEST UNIT READY

    // READ CAPACITY(10) returns the last LBA, not the count: 1000 sectors give 999, with the block
    // length in bytes 4 to 7.
    Reply r10 = Send("sim:c", {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, XferDir::In, {}, 8);
    ASSERT_TRUE(r10.Good());
    EXPECT_EQ((r10.data[2] << 8) | r10.data[3], 999); // last LBA
    EXPECT_EQ((r10.data[6] << 8) | r10.data[7], 512);

    // Service action 0x10 is READ CAPACITY(16); its last LBA fills bytes 0 to 7, so for a small
    // disk only bytes 6 and 7 are nonzero.
    Reply r16 = Send("sim:c", {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}, XferDir::In, {}, 32);
    ASSERT_TRUE(r16.Good());
    EXPECT_EQ((r16.data[6] << 8) | r16.data[7], 999);

    // An unknown opcode fails with sense, and REQUEST SENSE reports it once.
    Reply bad = Send("sim:c", {0xC0, 0, 0, 0, 0, 0});
    EXPECT_EQ(bad.scsiStatus, 2);
    EXPECT_EQ(bad.senseKey, 0x05);
    // In fixed-format sense, byte 2 holds the key in its low nibble and byte 12 the additional
    // sense code; the second request shows the stored sense was cleared by the first.
    Reply sense = Send("sim:c", {0x03, 0, 0, 0, 18, 0}, XferDir::In, {}, 18);
    ASSERT_TRUE(sense.Good());
    EXPECT_EQ(sense.data[2] & 0x0F, 0x05);
    EXPECT_EQ(sense.data[12], 0x20);
    sense = Send("sim:c", {0x03, 0, 0, 0, 18, 0}, XferDir::In, {}, 18);
    EXPECT_EQ(sense.data[2] & 0x0F, 0x00);
}

} // namespace
