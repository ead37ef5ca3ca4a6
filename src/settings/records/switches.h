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
// [RDSetting]
extern std::atomic<uint8_t> DumpDebugFile;
extern std::atomic<uint8_t> DumpPftFile;
extern std::atomic<uint8_t> DumpDBG;
extern std::atomic<uint8_t> EnGodMode;
extern std::atomic<uint8_t> EnCheckefuse;
extern std::atomic<uint8_t> IsAutoDetect;
