#pragma once
// The download step: checks the tables already on the drive, clears the code blocks, writes
// the SPI boot header, drives the page-set writer and copies spi.bin into the SPI flash.
// Result bytes: byte 0 the procedure's code (208-211 table signatures, 217 page set,
// 224-226 SPI), byte 1 the channel or the page set's detail code (160-174), the failing page
// from byte 2. A SORT download with EnK1K2K3 whose K 1 pages K 2 would refuse (172) writes
// nothing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

inline constexpr std::size_t kDownloadWorkBytes = 0x20000;
inline constexpr std::size_t kDownloadBufferBytes = kDownloadWorkBytes + 2;
// The SPI part's size; a spi.bin longer than it is refused (code 225).
inline constexpr uint32_t kSpiFlashBytes = 0x100000;
// Logical table pages 3-53 as the table-page reader hands them over, one page slot each.
inline constexpr int kTablePagesFirst = 3;
inline constexpr int kTablePagesCount = 51;

enum DownloadCode : uint8_t {
    kDlInfoPage = 160,
    kDlLdpcPages = 161,
    kDlTablePages = 162,
    kDlNandTables = 163,
    kDlPartialGoodOrRdtLdpc = 164,
    kDlPatternPages = 165,
    kDlCodePages = 166,
    kDlLoaderSearch = 167,
    kDlSortToSpi = 168,
    kDlDummyBin = 169,
    kDlPatternCheck = 170,
    kDlSortCodeCheck = 171,
    kDlK1Pages = 172, // the K 1 pages would not reach K 2 whole (settings text, firmware)
    kDlSysCodeCheck = 173,
    kDlIniPages = 174,
    kDlNoDefectSignature = 208,
    kDlNoEarlySignature = 209,
    kDlNoRemapSignature = 210,
    kDlNoPartialGoodSignature = 211,
    kDlPageSetFailed = 217,
    kDlSpiErase = 224,
    kDlSpiWrite = 225,
    kDlSpiRead = 226,
};

// Services the download takes from the layers that own them: the table-page reader of the
// table engine (logical pages 3-53 into output, one page slot each), the code-block erase,
// the error-count reset and the loader-block search. The run wires the table-page reader (it
// lives above this library; without it the MP download fails); the others default to this
// library's own.
struct DownloadServices {
    std::function<bool(uint8_t port, std::span<uint8_t> pageBuffer, std::span<uint8_t> output)> getTables;
    std::function<bool(uint8_t port)> clearCodeBlock;
    std::function<bool(uint8_t port)> clearErrorCount;
    std::function<bool(uint8_t port, std::span<uint8_t> buffer)> searchLoaderBlocks;
};
// Returns the services installed before.
DownloadServices SetDownloadServices(DownloadServices services);

// buffer: at least kDownloadBufferBytes. 1 done, 0 failed.
int VP_PROC_DownloadProgram(uint8_t port, std::span<uint8_t> buffer, std::string_view serial, int reserved1,
                            std::string_view wwn, std::string_view psid, std::string_view reserved2, int reserved3);
// tablePages: logical pages 3-53 (MP tool mode), one page slot each. On a failure byte 1 of
// buffer holds the detail code and the page being written lies from byte 2 on.
bool VP_DownloadToLoaderBlock(uint8_t port, std::span<uint8_t> buffer, std::string_view serial,
                              std::span<const uint8_t> tablePages, std::string_view wwn, std::string_view psid);
