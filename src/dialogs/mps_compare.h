#pragma once
// The settings comparison of the error viewer: the field list of "MPS.txt" and the fields in
// which two MP setting page images differ.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct MpsField {
    uint32_t offset = 0; // byte offset inside the settings record
    std::string name;
};

// At most this many lines of the list are read.
inline constexpr std::size_t kMpsListLines = 1000;
// The first image offset compared: a 32-byte page header, then the settings record, whose
// field at 4726 (ProductModel) is the first compared.
inline constexpr std::size_t kMpsFirstComparedByte = 4758;
inline constexpr std::size_t kMpsPageHeader = 32;

// The list: one "offset name" line each (split at the first blank; CR LF or LF ends), at most
// 1000 lines, ending with the line named "END". Empty with why when a first word is not a
// decimal number, a line has no name, or no "END" line comes within the bound.
std::optional<std::vector<MpsField>> ParseMpsList(std::string_view text, std::string& why);

// The names of the fields holding a byte x (from 4758 up to n - 1) where a[x] != b[x], each
// once, in list order. n is bounded by both images' sizes.
std::vector<std::string> MismatchedFields(const std::vector<MpsField>& list, std::span<const uint8_t> a,
                                          std::span<const uint8_t> b, std::size_t n);

// The comparison as the viewer shows it: reads the list file, the profile image and the
// target image (each at most pageBytes), and gives the lines after the fail text: one line
// per mismatching field ("<name> is mismatch!"), or one line saying why the list is unusable.
// An image that cannot be opened is logged and compared as zeros. Each file is read as the
// station reads its files, never waited on or followed: a FIFO, a device, a link or a file over
// 4 MiB in the place of any of them gives one line saying so, and no comparison.
std::vector<std::string> CompareMpSettings(const std::string& listFile, const std::string& profileFile,
                                           const std::string& targetFile, std::size_t pageBytes);
