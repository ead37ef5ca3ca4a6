#pragma once
// The firmware code pages of the loader blocks (logical page 54 on): the system firmware's
// code parts with their head page patched (MP tool mode), the RDT/SORT bins with their
// parameter area patched (SORT tool mode), code-bank pages, the MP setting page and the
// filler pages; the read-back checks; the dummy bin pages; the upload.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kMpSettingHeadBytes = 32;
inline constexpr std::size_t kMpSettingPageBytes = kMpSettingHeadBytes + 11703;

// The MP setting page (the whole 11,735 bytes, 0xCC after it) into page; its checksum byte.
uint8_t BuildMpSettingPage(std::span<uint8_t> page);

// One code page as the writer sends it: data, the page's bytes of its file (up to one page;
// the rest 0xAA), patched the way the mode asks. pageInBin is the page's index inside its file
// (0 = head page). Adds the page's whole words to the port's code checksum when addChecksum is
// set.
bool BuildCodePage(uint8_t port, std::span<uint8_t> page, std::span<const uint8_t> data, int pageInBin,
                   std::string_view serial, std::string_view wwn, bool addChecksum, bool forCheck);

// An image file the code-page writer reads in the tool mode in force, and how many of its
// bytes the writing takes: the system firmware up to the end of its last code part (MP tool
// mode), each bin of AP_Bins whole (SORT tool mode; 0: any length).
struct CodeImageFile {
    std::string path; // as the settings name it (ResolvePath finds it)
    uint64_t needBytes = 0;
};
std::vector<CodeImageFile> CodeImageFiles();
// The bytes of the files of CodeImageFiles, in its order, read before the writing.
using CodeImageBytes = std::vector<std::vector<uint8_t>>;

// Without images the code pages come from the image files the settings name, read as the
// pages are written; with them, from those bytes, and no image file is opened.
bool VP_DownloadCodeToFlash(uint8_t port, std::span<uint8_t> buffer, std::string_view serial, std::string_view wwn,
                            const CodeImageBytes* images = nullptr);
bool VP_CheckFWCodeFromFlash(uint8_t port, std::span<uint8_t> buffer, std::string_view serial, std::string_view wwn);
bool VP_CheckCodeFromFlash(uint8_t port, std::span<uint8_t> buffer, std::string_view serial, std::string_view wwn);
bool VP_WriteMPSettingPage(uint8_t port, std::span<uint8_t> buffer, int logicalPage);
// The dummy bin's pages from the file the settings name.
bool VP_WriteDummyBinPage(uint8_t port, std::span<uint8_t> buffer);
// The same from a file of fileBytes bytes read before: head holds its first bytes, as many as
// the pages up to the code block's end take (the whole file when it fits). No file is opened.
bool VP_WriteDummyBinPageFrom(uint8_t port, std::span<uint8_t> buffer, uint64_t fileBytes,
                              std::span<const uint8_t> head);
// One page of a file at a logical page, unpatched (ECC mode 1); the last page zero-padded.
bool VP_WriteRawCodePage(uint8_t port, std::span<uint8_t> buffer, std::FILE* file, int logicalPage);
bool VP_PROC_UploadProgram(uint8_t port, std::span<uint8_t> buffer);
