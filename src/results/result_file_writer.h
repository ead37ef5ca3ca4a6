#pragma once
// Writes one result file whole (a new file renamed into place): 1 when written, 0 when the
// file could not be created or written (the caller skips it without a message).
#include <cstddef>
#include <filesystem>

int SortingResultWriteFile(const std::filesystem::path& name, const void* buffer, std::size_t length);
