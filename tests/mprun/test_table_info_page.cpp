// The table information page of a drive's earlier firmware: kind and identifiers by byte
// offset, a page of neither kind, and a slot too short for the fields.
#include "mprun/table_info_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// An ATA string field: byte pairs swapped.
void PutAta(std::vector<uint8_t>& page, std::size_t at, const char* text, std::size_t bytes) {
    std::vector<uint8_t> field(bytes, ' ');
    std::memcpy(field.data(), text, std::strlen(text));
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        page[at + i] = field[i + 1];
        page[at + i + 1] = field[i];
    }
}

} // namespace

TEST(TableInfoPage, SystemAndRdtPagesGiveTheirIdentifiers) {
    std::vector<uint8_t> sys(16384, 0);
    std::memcpy(&sys[720], "QHSSD", 5);
    PutAta(sys, 96 + 20, "SYSSN0001", 20);
    PutAta(sys, 96 + 54, "MODEL A1", 40);
    const uint8_t wwn[8] = {0x01, 0x50, 0x03, 0x02, 0x05, 0x04, 0x07, 0x06};
    std::memcpy(&sys[96 + 216], wwn, 8);
    PutAta(sys, 80, "RDTSN", 20);
    TableInfoPage p = DecodeTableInfoPage(sys);
    EXPECT_EQ(p.kind, TablePageKind::Sys);
    EXPECT_EQ(p.serial, "SYSSN0001           ");
    EXPECT_EQ(p.model, std::string("MODEL A1") + std::string(32, ' '));
    EXPECT_EQ(p.wwn, "5001020304050607");
    EXPECT_EQ(p.rdtSerial, "RDTSN               ");

    std::vector<uint8_t> rdt(16384, 0);
    std::memcpy(&rdt[768], "RDT", 3);
    PutAta(rdt, 54, "MODEL A3", 40); // the identify image starts at byte 0; its model runs into byte 80
    PutAta(rdt, 80, "R1", 20);
    p = DecodeTableInfoPage(rdt);
    EXPECT_EQ(p.kind, TablePageKind::Rdt);
    EXPECT_EQ(p.serial, "R1                  ");
    EXPECT_EQ(p.model.substr(0, 8), "MODEL A3");

    std::vector<uint8_t> none(16384, 0xFF);
    EXPECT_EQ(DecodeTableInfoPage(none).kind, TablePageKind::None);
    std::vector<uint8_t> shortSlot(799, 0);
    std::memcpy(&shortSlot[720], "QHSSD", 5);
    EXPECT_EQ(DecodeTableInfoPage(shortSlot).kind, TablePageKind::None);
    // A NUL inside a field ends the text there.
    PutAta(sys, 96 + 20, "AB", 20);
    sys[96 + 20 + 3] = 0;
    EXPECT_EQ(DecodeTableInfoPage(sys).serial, "AB");
}
