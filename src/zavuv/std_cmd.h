#pragma once
// Standard ATA and SCSI commands. On SATA ports ATA commands travel in ATA PASS-THROUGH
// blocks; on bridge-path ports plain SCSI commands are sent, and several commands are not
// sent at all. Results: 1 success, 2 failure.
#include <cstdint>

int VC_STD_Identify(uint8_t port, uint8_t* buffer, uint32_t sectors);
int VC_STD_SetFeatures(uint8_t port, uint8_t feature, uint32_t value);
// A failure stamps the first 8 bytes of the buffer with {2, LBA} (read) or {1, LBA} (write)
// as two host-order 32-bit words (the LBA's low 32 bits). LBAs a 28-bit ATA block cannot
// reach go as READ/WRITE DMA EXT in ATA PASS-THROUGH(16); on bridge-path ports LBAs past 32
// bits go as READ/WRITE(16).
int VC_STD_ReadDMA(uint8_t port, uint8_t* buffer, uint32_t sectors, uint64_t lba);
int VC_STD_WriteDMA(uint8_t port, uint8_t* buffer, uint32_t sectors, uint64_t lba);
int VC_STD_DataSetManagement(uint8_t port, uint8_t* rangeSector);
int VC_STD_ReadCapacity(uint8_t port, uint8_t* buffer, uint32_t sectors);
int VC_STD_FlushCache(uint8_t port);
int VC_STD_Reset(uint8_t port);
int VC_STD_Inquiry(uint8_t port, uint8_t* buffer40);
int VC_STD_ReadNativeMax(uint8_t port);
int VC_STD_ReadNativeMaxExt(uint8_t port);
int VC_STD_SetMaxAddress(uint8_t port, uint64_t lba);
int VC_STD_SetMaxAddressExt(uint8_t port, uint32_t lbaLow32, uint16_t lbaHigh16);
