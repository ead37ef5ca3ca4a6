#pragma once
// The process-wide switch bytes that live outside the settings records. They are loaded
// with the MP-tool INI and read live by every layer; the working SataBusMode is also
// written by port workers, so all of them are atomics (relaxed order is enough).
#include <atomic>
#include <cstdint>

// [Setting]
extern std::atomic<uint8_t> SataBusMode;
extern std::atomic<uint8_t> EnNoCheckBridge;
extern std::atomic<uint8_t> EnableWorkOrder;
// The working copy of SataBusMode that the vendor-command transport uses. It is taken from the
// setting when the global parameters are derived; the download procedures change it for all ports
// alike, so the setting itself (saved back to the INI) is never touched by a run.
extern std::atomic<uint8_t> gWorkingSataBusMode;
// Raised when port discovery binds a bridge that needs vendor PIO transfers (mode 1).
extern std::atomic<uint8_t> gBridgeModeFlag;
// [RDSetting]
extern std::atomic<uint8_t> DumpDebugFile;
extern std::atomic<uint8_t> DumpPftFile;
extern std::atomic<uint8_t> DumpDBG;
extern std::atomic<uint8_t> EnGodMode;
extern std::atomic<uint8_t> EnCheckefuse;
extern std::atomic<uint8_t> IsAutoDetect;
