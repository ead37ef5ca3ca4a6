#pragma once
// Small file services shared by the device library, the settings loader and the MP run.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

// Size of the file in bytes; 0 when it does not exist or is not a regular file.
std::uint64_t GetFileLength(const std::filesystem::path& path);

// Size in KB, rounded up (a 1,025-byte file is 2 KB); 0 for a missing file.
std::uint64_t GetFileLengthKB(const std::filesystem::path& path);

// Reads count bytes at offset into buffer and stores a NUL after them, so buffer must
// hold count + 1 bytes. Bytes past the end of the file read as 0xFF. False when the file
// cannot be opened, or when buffer is too small (nothing is written then).
bool ReadFileBytesAt(const std::filesystem::path& path, std::uint64_t offset, std::size_t count,
                     std::span<std::uint8_t> buffer);
