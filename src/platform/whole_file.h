#pragma once
// Saving a file whole or not at all: the bytes go to a new file in the same folder, are
// flushed to the disk, and the new file is renamed over the old one, which stays whole until
// that moment. A crash or a failed write never leaves a half-written file.
#include <filesystem>
#include <string_view>

namespace platform {

enum class LinkRule {
    Replace, // a link at the path is replaced by the new file (files the program owns)
    Follow,  // a link is followed and the file it names replaced (files the operator placed)
};

// True when the whole file was written and renamed into place. An existing file keeps its
// access bits; a new one gets `mode`. On failure the work file is removed.
bool WriteFileWhole(const std::filesystem::path& path, std::string_view bytes, LinkRule links = LinkRule::Replace,
                    unsigned mode = 0644);

// Writes every byte to fd, going on after short writes and interruptions; false on an error.
bool WriteEvery(int fd, std::string_view bytes);

} // namespace platform
