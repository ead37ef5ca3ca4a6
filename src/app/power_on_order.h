#pragma once
// The Seq. slots of the port panels and the order in which ports became connected: the
// power-on order list (0-based ports packed to the front, 255 behind the last), the Seq.
// map (1-based port per slot, 0 free), its validation from the operator's Seq. texts, and
// the drive letters of the copy-image step. Plain functions on the settings' arrays.
#include <cstdint>
#include <span>
#include <string>

constexpr int kSeqSlotCount = 16;
constexpr uint8_t kPowerOnFree = 255;

// Enters a 0-based port: nothing when a slot already holds it, else the first free slot
// takes it; nothing when the list is full.
void PowerOnSeqEnter(std::span<uint8_t, kSeqSlotCount> seq, int port);
// Removes a 0-based port from every slot and packs the list.
void PowerOnSeqRemove(std::span<uint8_t, kSeqSlotCount> seq, int port);
// Entries other than 255 to the front in their order, 255 behind.
void PowerOnSeqPack(std::span<uint8_t, kSeqSlotCount> seq);
// Packs the list; when the Seq. slots follow the power-on order (by-port mapping and
// power-on order on, pin mapping off) each slot takes its entry + 1, a free entry 0.
void PowerOnSeqAlign(std::span<uint8_t, kSeqSlotCount> seq, std::span<uint8_t, kSeqSlotCount> devicePortNum,
                     bool byPortMapping, bool powerOnSeq, bool pinMapping);

// Gives a 1-based port a Seq. slot: 1 when it holds one already or took the first free one,
// 0 when all sixteen are taken.
int AssignDevice2PortNum(std::span<uint8_t, kSeqSlotCount> devicePortNum, int port);

// The Seq. text of one port panel, for the check below.
struct SeqEntry {
    bool connected = false;
    std::string text; // the panel's Seq. edit
};
// Validates the Seq. texts of the connected ports (only when byPortMapping is on): an empty
// text, a text that is not a whole number, a number outside 1..16 or one that another port
// already took gives 0 and writes nothing. Otherwise every slot is written (0 for a slot
// nobody took; all 0 when byPortMapping is off) and the result is 1.
int CheckDevicePortNum(std::span<const SeqEntry> ports, bool byPortMapping,
                       std::span<uint8_t, kSeqSlotCount> devicePortNum);

// The copy-image letter of each eligible port (connected and ticked), in port order: the
// first of G..Z that no other of the 128 entries holds, else Z. Entries of other ports are
// never cleared.
void AssignDiskLetters(std::span<char, 128> letters, std::span<const bool, 128> eligible);
