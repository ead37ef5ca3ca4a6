#pragma once
// Pure encoding of the SG_IO requests of the Linux route, kept apart from the device calls
// so that the bytes can be checked without a disk.
#include "platform/pass_through.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include <scsi/sg.h>

namespace platform::linuxio {

// Fills an sg_io_hdr (interface 'S', SG_IO v3) for a SCSI request. cdb and sense are the
// caller's buffers (16 and 32 bytes) that must outlive the request.
void EncodeScsiHeader(const ScsiRequest& req, std::array<uint8_t, 16>& cdb, std::array<uint8_t, 32>& sense,
                      sg_io_hdr_t& hdr);

// ATA PASS-THROUGH(16) for an ATA request, with CK_COND set so that the device's task
// file comes back in the sense data.
std::array<uint8_t, 16> EncodeAtaPassThrough16(const AtaRequest& req);

// The sg_io_hdr of an ATA request (data direction from its flags).
void EncodeAtaHeader(const AtaRequest& req, std::array<uint8_t, 16>& cdb, std::array<uint8_t, 32>& sense,
                     sg_io_hdr_t& hdr);

// Reads the returned task file from sense data: the ATA Status Return descriptor (code
// 0x09) of descriptor-format sense, or the ATA fields of fixed-format sense when it carries
// them (RECOVERED ERROR with ATA PASS-THROUGH INFORMATION AVAILABLE, 00/1D, or a status
// register with ERR set): bytes 3-6 when VALID is set, else bytes 8-11 (the layout some
// kernels write). Error register in the features position, status in the command position.
// False when the sense holds no ATA status.
bool DecodeAtaStatusReturn(const uint8_t* sense, std::size_t length, AtaTaskFile& current, AtaTaskFile& previous);

// The returned task file of a finished ATA PASS-THROUGH(16): the device's registers when the
// sense carries them; else ready without error when the command completed with good status
// and no sense key; else an aborted command (any other sense is a failure). A result with
// ERR set is logged as one line: the SCSI status, sense key, ASC/ASCQ and the registers.
void DecodeAtaResult(uint8_t scsiStatus, const uint8_t* sense, std::size_t senseLength, AtaRequest& req);

// Bytes moved by a finished request and the raw residue the kernel reported. A residue that
// is negative or larger than the length moves nothing.
void TransferOf(const sg_io_hdr_t& hdr, uint32_t& transferred, int& residue);

// "Last error" of a finished SG_IO call: the host status when set, else the driver status
// without its sense-present flag; 0 when both are clear.
int LastErrorOf(const sg_io_hdr_t& hdr);

} // namespace platform::linuxio
