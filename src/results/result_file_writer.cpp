/*
 * Wraps the bytes in a view for a whole-file write; a null buffer is refused unless the length is
 * 0.
 */
#include "results/result_file_writer.h"

#include "platform/whole_file.h"

#include <string_view>

int SortingResultWriteFile(const std::filesystem::path& name, const void* buffer, std::size_t length) {
    if (buffer == nullptr && length != 0)
        return 0;
    const std::string_view bytes(static_cast<const char*>(buffer), length);
    return platform::WriteFileWhole(name, bytes) ? 1 : 0;
}
