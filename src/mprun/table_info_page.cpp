/*
 * Decodes one page slot of an earlier firmware's table information page into its kind and
 * identifiers, and tests whether a serial or WWN read from it holds a value.
 */
#include "mprun/table_info_page.h"

#include "mprun/port_worker.h"

#include <algorithm>
#include <cstring>

TableInfoPage DecodeTableInfoPage(std::span<const uint8_t> slot) {
    TableInfoPage p;
    if (slot.size() < kTableInfoPageMinBytes)
        return p;
    // The system mark is tested first, so a slot carrying both marks is Sys; one with neither
    // returns kind None.
    if (std::memcmp(slot.data() + 720, "QHSSD", 5) == 0)
        p.kind = TablePageKind::Sys;
    else if (std::memcmp(slot.data() + 768, "RDT", 3) == 0)
        p.kind = TablePageKind::Rdt;
    else
        return p;
    // Model and WWN sit at 54 and 216 from this base.
    const uint8_t* image = p.kind == TablePageKind::Sys ? slot.data() + 96 : slot.data();
    p.rdtSerial = AtaString(slot.data() + 80, 20);
    p.rdtWwn = WwnText(slot.data() + 276);
    p.serial = p.kind == TablePageKind::Sys ? AtaString(image + 20, 20) : p.rdtSerial;
    p.model = AtaString(image + 54, 40);
    p.wwn = WwnText(image + 216);
    return p;
}

bool ReadSerialIsText(std::string_view serial) {
    const bool printable = std::all_of(serial.begin(), serial.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u <= 0x7E;
    });
    // An empty or all-blank serial passes the printable test but fails here.
    return printable && serial.find_first_not_of(' ') != std::string_view::npos;
}

bool ReadWwnIsSet(std::string_view wwn) {
    return wwn.find_first_not_of('0') != std::string_view::npos;
}
