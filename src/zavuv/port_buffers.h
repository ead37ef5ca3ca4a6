#pragma once
// The buffer pool: every port's I/O buffers, the per-port error detail tables and the
// buffers shared by all ports, allocated once at start-up and freed at exit.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

constexpr int kErrorDetailRows = 103;
constexpr std::size_t kErrorDetailSize = 2048;
constexpr std::size_t kGdpImageSize = 0x3C000;
constexpr std::size_t kGdpLdpcPageSize = 4096;
constexpr std::size_t kSharedBufferAlign = 64;

// Allocates everything (and points every AP_Instance at its buffers), zero-filled. Returns
// false with a message for the operator when memory runs out; nothing stays allocated then.
// Calling it again while allocated does nothing and returns true.
bool AllocPortBuffers(std::string* message = nullptr);
// Frees it all; the AP_Instance buffer views become empty.
void FreePortBuffers();
bool PortBuffersAllocated();

// Detail texts of the last failures: [port][ErrorCodeTable row], 2048 bytes each. Two
// tables: ErrorDetailTable (the worker's detail records) and a second one of detail texts.
// Empty spans while the pool is not allocated, or for an index out of range.
std::span<uint8_t> ErrorDetailTable(int port, int row);
std::span<uint8_t> ErrorDetailTextTable(int port, int row);

// Shared buffers, 64-byte aligned.
std::span<uint8_t> GdpImageBuffer();     // gGdpImage, 0x3C000 bytes
std::span<uint8_t> GdpLdpcPageBuffer1(); // gGdpLdpcPage1, 4096 bytes
std::span<uint8_t> GdpLdpcPageBuffer2(); // gGdpLdpcPage2, 4096 bytes

// Tests: make the n-th allocation from now on fail (0 = never).
void SetPortBufferAllocFailureForTest(int nth);
