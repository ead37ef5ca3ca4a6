#pragma once
// The supply-current check: every block of a range on every channel and die slot is erased,
// programmed, read and erased again while the current-measurement board measures, and the
// readings above their thresholds are counted per slot and kind in wCheckPowerResult of the
// port's settings copy. The readings go to CheckPower.txt in the working folder.
#include <cstdint>

// Kinds of wCheckPowerResult [4 channels][16 slots][3] (32-bit counters).
enum CheckPowerKind { kPowerProgram = 0, kPowerRead = 1, kPowerErase = 2 };
inline constexpr int kCheckPowerKinds = 3;

// The counter of the calling thread's settings record (a worker's own copy).
uint32_t CheckPowerCount(int channel, int slot, CheckPowerKind kind);
// The counter of the port's last check, kept for the port when that check ended, so that a
// reader on another thread (the error viewer) sees the worker's counts; 0 before any check.
uint32_t PortCheckPowerCount(int port, int channel, int slot, CheckPowerKind kind);

// 1 when no reading was above its threshold, else 0. CheckPower.txt is written whole at
// the end (temporary file, then rename), so it always holds one complete check.
int CheckPower(uint8_t port);
