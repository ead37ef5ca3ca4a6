#pragma once
// Pages of the port's loader blocks read back: one logical page, or one logical table page
// per channel (channel c's page is logical page first + c, placed at c x page size). Every
// slot in use keeps the same pages in both loader blocks; the reads walk the locations (loader
// block, then channel, then slot) and log each page's outcome. A single page comes from the
// first location whose read and status succeed; a table set comes whole from one location.
#include <cstdint>
#include <span>

// out: at least four page slots (the read lands in the reading channel's slot); the page is
// moved to the start of out. False when no slot supplied it.
bool ReadLoaderPage(uint8_t port, uint16_t logical, std::span<uint8_t> out);
// pages: channels x page size, cleared first. False when a channel's page could not be read.
bool ReadLoaderTablePages(uint8_t port, uint16_t first, std::span<uint8_t> pages);
