#pragma once
// Block erases of the loader: the four code blocks, every block of the flash, the sorting
// result blocks; the user-area erase of the system firmware; and the controller's error count.
#include <cstdint>

// Erases code blocks 0-3 on every channel and bank (nothing with AutoTestMode). False at the
// first failed erase.
bool ClearCodeBlock(uint8_t port, uint8_t unused1, uint8_t unused2);
// Erases every plane group of the flash on every channel and bank; a failed erase is logged
// and the loop goes on. Always true; failedErases (when given) receives the failures.
bool VP_EraseAllBlocks(uint8_t port, uint8_t unused1, uint8_t unused2, uint32_t* failedErases = nullptr);
// Erases the sorting-result block of every slot that has one. False at the first failure.
bool VP_EraseResultBlocks(uint8_t port);
// Erase of the user area by the system firmware: waits one second per 200 MB of capacity
// (interruptible), then polls the reply sector up to 21 times. 1 when the drive reported the
// end of the erase, 0 otherwise (also when the port's stop flag ended a wait).
int VP_EraseAllData(uint8_t port);
// Reads the controller's error-count block (resetting it) and logs its first byte. Always true.
bool ClearErrorCount(uint8_t port);
