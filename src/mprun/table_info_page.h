#pragma once
// The firmware table information page (logical page 54) of a drive's earlier firmware, as
// the worker's inheritance reads it from one channel's page slot: its kind ("QHSSD" at 720:
// system firmware, "RDT" at 768: RDT firmware) and the identifiers it carries.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

enum class TablePageKind { None, Sys, Rdt };

struct TableInfoPage {
    TablePageKind kind = TablePageKind::None;
    // The serial number the inheritance takes: the identify image's (system page) or the
    // one at byte 80 (RDT page); at most 20 characters.
    std::string serial;
    std::string rdtSerial; // byte 80, byte pairs swapped (any kind)
    std::string rdtWwn;    // byte 276 as 16 hex digits
    // The identify image: bytes 96-607 of a system page, bytes 0-511 of an RDT page.
    std::string model; // at most 40 characters
    std::string wwn;   // 16 hex digits
};

// Whether a serial read from a page is text of its field: printable ASCII, not only blanks.
bool ReadSerialIsText(std::string_view serial);
// Whether a WWN read from a page (16 hex digits) is set: all 0 is an empty field.
bool ReadWwnIsSet(std::string_view wwn);

// A slot shorter than the page's last field gives kind None and no identifiers.
inline constexpr std::size_t kTableInfoPageMinBytes = 800;
TableInfoPage DecodeTableInfoPage(std::span<const uint8_t> slot);
