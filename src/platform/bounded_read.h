#pragma once
// Reading a file the program relies on: only a regular file of its own name (never a link, a
// FIFO, a device or a folder, and never a wait on one), and never more than a bound. A file the
// operator may place as a link (MPTOOL.ini and the other settings files) is read through a link
// to a regular file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

struct RegularFileRead {
    enum class Status {
        Read,       // text holds the whole file
        Missing,    // no file of the name
        NotRegular, // a link or anything but a regular file
        TooLarge,   // larger than the bound
        Unreadable, // it could not be opened or read (why says it)
    };
    Status status = Status::Missing;
    std::string text;
    std::string why; // the system's reason for Unreadable
};

// The bound of the files the station reads whole at every start and run (its settings, its
// counters): far above any of them.
inline constexpr std::size_t kStartFileMaxBytes = 4u << 20;

enum class ReadLinks {
    Refuse, // a link is NotRegular (the files the program owns)
    Follow, // a link to a regular file is read (a missing target: Missing)
};

// Reads file whole when it is a regular file of at most maxBytes.
RegularFileRead ReadRegularFile(const std::filesystem::path& file, std::size_t maxBytes,
                                ReadLinks links = ReadLinks::Refuse);
// Why a read that is neither Read nor Missing left the file, as a message goes on after the
// file's name: "is not a regular file", "is larger than 4194304 bytes", "cannot be read (...)".
std::string NotReadText(const RegularFileRead& read, std::size_t maxBytes);

// A settings text an editor saved as UTF-8 with a byte-order mark: the mark stands before the
// first line and is no part of it (else that line's section header is not found). The text
// without it; the file's own bytes (its CRC) are not changed.
std::string_view WithoutByteOrderMark(std::string_view text);

// Up to max bytes of fd from offset on (fewer at its end); false on a read error.
bool ReadUpTo(int fd, uint64_t offset, std::size_t max, std::string& out);

} // namespace platform
