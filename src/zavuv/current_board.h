#pragma once
// The USB current-measurement board of the power check: a small board that presents
// itself as a USB disk and answers two vendor SCSI commands, one starting a measurement
// and one returning a 64-byte block with three 12-bit ADC readings.
#include <cstdint>
#include <span>
#include <string>

constexpr uint32_t kCurrentBoardOpenFailed = 0xFFFF;
constexpr std::size_t kCurrentBoardBlockSize = 64;

// Finds the board among the disks by its vendor text "alientek" (compared without regard
// to case; with several boards the one listed last wins). 1 with its path, else 0.
int FindCurrentBoard(std::string& path);
// Starts a measurement: 1 when the board accepted the command, 0 otherwise.
int CurrentBoardStart(const std::string& path);
// Reads the result block and returns the measured value, 0 when the block's signature is
// wrong, kCurrentBoardOpenFailed when the board cannot be opened.
uint32_t CurrentBoardRead(const std::string& path);
// The value of a result block (signature check and formula), never below 0.
uint32_t CurrentBoardValue(std::span<const uint8_t, kCurrentBoardBlockSize> block);
