/*
 * Defines each switch byte as an atomic that starts at zero, except the working SataBusMode, which
 * starts at 2 until a setting is copied in.
 */
#include "records/switches.h"

std::atomic<uint8_t> SataBusMode{0};
std::atomic<uint8_t> EnNoCheckBridge{0};
std::atomic<uint8_t> EnableWorkOrder{0};
std::atomic<uint8_t> gWorkingSataBusMode{2};
std::atomic<uint8_t> gBridgeModeFlag{0};
std::atomic<uint8_t> DumpDebugFile{0};
std::atomic<uint8_t> DumpPftFile{0};
std::atomic<uint8_t> DumpDBG{0};
std::atomic<uint8_t> EnGodMode{0};
std::atomic<uint8_t> EnCheckefuse{0};
std::atomic<uint8_t> IsAutoDetect{0};
