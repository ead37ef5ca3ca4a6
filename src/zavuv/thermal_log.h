#pragma once
// The controller's thermal-sensor read with its line in the working folder's log/TSAD.log.
#include <cstdint>

// Thermal sector of the diagnostic program: bytes 0-1 TS, byte 2 OP, byte 3 BG, byte 4 BGR.
inline constexpr std::size_t kThermalTsOffset = 0;
inline constexpr std::size_t kThermalOpOffset = 2;
inline constexpr std::size_t kThermalBgOffset = 3;
inline constexpr std::size_t kThermalBgrOffset = 4;

// buffer: one sector. False when log/TSAD.log cannot be opened, else true (the values are
// logged whatever the read gave).
bool VP_GetThermal(uint8_t port, uint8_t* buffer);
