#pragma once
// Reading one page of a die's result block: the read command with ECC mode 2, then (unless
// the reader skips it) one status query; the page lands in the buffer at its channel slot.
// The three failures are told apart, so each reader decides what it does next. Runs of
// several pages (factory, error) are collected page by page into one buffer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

enum class PageReadOutcome : uint8_t {
    Ok,
    ReadCommandFail,   // the read command itself failed
    StatusCommandFail, // the status query failed (command failed or bad echo)
    StatusFail,        // the status said the NAND read failed (0)
};

// The result page's size: sectors per page x 512 of the selected flash.
std::size_t ResultPageBytes();

// Reads logical page `logical` of (channel slot, bank slot, block) into buffer, which must
// hold channel slot + 1 pages. checkStatus false: the read command only (Ok when it went
// through). A logical page past the page map or a buffer too small is a read-command failure.
PageReadOutcome ReadResultPage(uint8_t port, uint8_t chSlot, uint8_t bankSlot, uint16_t block, uint16_t logical,
                               std::span<uint8_t> buffer, bool checkStatus = true);

// The read of one physical page (the result pages' read command and, unless the reader skips
// it, its status query), for readers of pages that are not result pages (the UART log).
PageReadOutcome ReadNandPage(uint8_t port, uint8_t ch, uint8_t bank, uint16_t block, uint16_t page,
                             std::span<uint8_t> buffer, bool checkStatus = true);

// The slot of channel chSlot in a page buffer (empty when the buffer does not hold it).
std::span<const uint8_t> PageSlot(std::span<const uint8_t> buffer, uint8_t chSlot, std::size_t pageBytes);

// Told after each page of a run (k from 0) with its outcome; false ends the run there.
using RunPageCheck = std::function<bool(uint16_t k, PageReadOutcome outcome)>;

// A run of pageCount pages from logical page first, each read with its status and its slot
// copied in run order into `collected` at k x page size. The run is read only as far as it
// fits the collection buffer (kResultRunBytes; a larger count is logged and cut). A page whose
// read fails leaves its part of the collection as it was (zero). Returns the bytes collected
// (pages taken x page size); outcome of each page read in `outcomes` when given.
std::size_t ReadResultRun(uint8_t port, uint8_t chSlot, uint8_t bankSlot, uint16_t block, uint16_t first,
                          uint16_t pageCount, std::vector<uint8_t>& collected,
                          std::vector<PageReadOutcome>* outcomes = nullptr, const RunPageCheck& goOn = {});

// The largest page count that fits a run's collection buffer with this page size.
uint16_t RunPageLimit(std::size_t pageBytes);
