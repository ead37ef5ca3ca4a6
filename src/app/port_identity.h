#pragma once
// What a port's drive tells about itself in its IDENTIFY DEVICE data: serial number,
// firmware revision, model number (which also shows the firmware the controller runs) and
// the sector count.
#include <cstdint>
#include <span>
#include <string>

struct PortIdentity {
    std::string serial;   // words 10-19
    std::string firmware; // words 23-26
    std::string model;    // words 27-46
    // Words 60-61; the 48-bit count of words 100-102 when those read 0x0FFFFFFF.
    uint64_t sectors = 0;
    uint64_t CapacityMB() const { return sectors >> 11; }
};

// The texts (byte pairs swapped, cut at a NUL, blanks trimmed, characters outside printable
// ASCII shown as '?') and the sector count of 512 bytes of IDENTIFY DEVICE data.
PortIdentity DecodeIdentify(std::span<const uint8_t, 512> data);

// IDENTIFY DEVICE of the port's drive, read into the port's worker sector. 1 with out
// filled; 2 when the command failed (bridge-path ports have no IDENTIFY) or the port has
// no buffers.
int ReadPortIdentity(uint8_t port, PortIdentity& out);
