#pragma once
// Which firmware a drive's controller runs (loader, GDP, RDT/SORT, system firmware), told
// from the IDENTIFY model number (INQUIRY behind a bridge), and the moves between them.
// Mode queries answer 0 no, 1 yes, 2 IDENTIFY failed.
#include <cstdint>

inline constexpr int kModeNo = 0;
inline constexpr int kModeYes = 1;
inline constexpr int kModeIdentifyFailed = 2;

bool VP_Identify(uint8_t port, uint8_t* buffer, uint32_t sectors);
uint64_t VP_GetMaxLBA(uint8_t port);
uint64_t VP_GetCapacityMB(uint8_t port);
bool VP_EnableVendorCmd(uint8_t port, bool enable);
int VP_JumpToLoader(uint8_t port, uint8_t event, uint8_t unused);
int VP_IsLoaderMode(uint8_t port);
int VP_IsGDPMode(uint8_t port);
int VP_IsRDTMode(uint8_t port);
int VP_IsSystemMode(uint8_t port);
// 1 in the sorting firmware, 0 when it did not start (or the drive could not be identified).
int VP_JumpToSorting(uint8_t port, uint8_t* unused);
// 1 in the system firmware with vendor commands enabled; identify512 receives IDENTIFY.
int VP_JumpToSystem(uint8_t port, uint8_t* identify512);
// The same for a drive that keeps its own IDENTIFY (a code block written back): up once its
// model names the system firmware, whatever the station's ModelNum.
int VP_JumpToSystemOwnModel(uint8_t port, uint8_t* identify512);
