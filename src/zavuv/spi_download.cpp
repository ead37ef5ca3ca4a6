/*
 * Writes a single SORT bin to a drive's SPI flash through GDP vendor commands, and builds the
 * fixed tag block and boot header. VP_DownloadCodeToSPI runs a fixed order: erase, a probe read,
 * the tag at offset 0, the bin page by page from offset 32, a 4-byte checksum right after the bin,
 * a logged read-back, then the two LDPC blocks and the RDT pattern page at their fixed offsets.
 * SpiWrite is the single write path.
 */
#include "zavuv/spi_download.h"

#include "platform/clock.h"
#include "platform/paths.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "zavuv/ap_instance.h"
#include "zavuv/code_pages.h"
#include "zavuv/file_helpers.h"
#include "zavuv/gdp_program.h"
#include "zavuv/identity_marks.h"
#include "zavuv/le_bytes.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"
#include "zavuv/rdt_pattern_page.h"
#include "zavuv/side_pages.h"
#include "zavuv/vendor_cmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool SpiWrite(uint8_t port, uint32_t offset, std::span<uint8_t> data, std::size_t bytes) {
    // Writes go by whole 512-byte sectors even though only bytes are counted. Writing 4 bytes
    // takes one sector, so the source must hold at least 512 bytes; 4096 bytes take eight sectors.
    const auto sectors = static_cast<uint32_t>((bytes + 511) / 512);
    if (data.size() < std::size_t{sectors} * 512)
        return false;
    return VC_GDP_WriteSPI(port, offset, static_cast<uint32_t>(bytes), data.data(), sectors) == 1;
}

bool LdpcBlock(uint8_t port, std::string_view path, uint32_t offset) {
    // A missing file returns false with no log here, which stops the download. A file under 4096
    // bytes leaves zeros after its data.
    std::vector<uint8_t> block(8192, 0);
    if (!ReadFilePrefix(path, std::span(block).first(4096)))
        return false;
    if (!SpiWrite(port, offset, block, 4096)) {
        LogPrint("######### - Error - write SPI CheckSum!\n");
        return false;
    }
    return true;
}

} // namespace

std::array<uint8_t, kSpiTagBytes> SpiTagBlock(uint32_t binBytes) {
    std::array<uint8_t, kSpiTagBytes> tag{};
    // Bytes past the 16-byte text and the length word stay 0xFF. The length is binBytes + 4,
    // covering the bin and the 4-byte checksum the download writes right after it.
    tag.fill(0xFF);
    std::memcpy(tag.data(), "FM_SPI_TAG_V0001", 16);
    PutLe32(tag, 16, binBytes + 4);
    return tag;
}

std::array<uint8_t, kSpiBootHeaderBytes> SpiBootHeader() {
    std::array<uint8_t, kSpiBootHeaderBytes> h{};
    std::memcpy(h.data(), "ZQ471V00-004", 12);
    const uint16_t words[] = {16, 1, 32, 1, 96, 2, 128, 0x8000};
    for (std::size_t i = 0; i < 8; ++i)
        PutLe16(h, 12 + 2 * i, words[i]);
    // Byte 63 makes all 64 bytes sum to 0 modulo 256. For example, if the first 63 sum to 0x37,
    // byte 63 is 0xC9.
    uint8_t sum = 0;
    for (std::size_t i = 0; i < 63; ++i)
        sum = static_cast<uint8_t>(sum + h[i]);
    h[63] = static_cast<uint8_t>(-sum);
    return h;
}

uint32_t SpiBinPages(uint64_t size, std::size_t pageBytes) {
    if (pageBytes == 0)
        return 0;
    // With 16384-byte pages, a 10000-byte bin gives 0 + 1 = 1 page, and a 32768-byte bin gives
    // 32772 / 16384 = 2, plus 0. The download loop also stops once the bin's bytes run out.
    return static_cast<uint32_t>((size + 4) / pageBytes + (size % pageBytes ? 1 : 0));
}

bool VP_GDP_EraseSPI(uint8_t port) {
    uint8_t status = 0;
    return VA_GDP_ExecProg(port, 5, 0, &status, true, 0, 0) && status == 23;
}

bool VP_DownloadCodeToSPI(uint8_t port, std::span<uint8_t> buffer, std::string_view serial, std::string_view wwn) {
    const std::size_t slot = PageSlotBytes();
    if (port >= kApPortCount || slot == 0 || buffer.size() < std::max<std::size_t>(slot, 8192))
        return false;
    if (AP_Bins.ucNum != 1) {
        LogPrint("Port(%d) SPI image holds one SORT bin, %d given\n", port + 1, AP_Bins.ucNum);
        return false;
    }
    const std::filesystem::path path = platform::ResolvePath(settings::FieldText(AP_Bins.sBinPath[0]));
    const uint64_t size = GetFileLength(path);
    // The tag, the bin and its checksum must end by the first LDPC block at 0x3A000 (237568). The
    // largest bin accepted is therefore 237532 bytes.
    if (kSpiTagBytes + size + 4 > kSpiLdpc1Offset) {
        LogPrint("Port(%d) SORT bin of %llu bytes does not fit the SPI image before 0x%X\n", port + 1,
                 static_cast<unsigned long long>(size), kSpiLdpc1Offset);
        return false;
    }
    LogPrint("#########VP DownloadCodeToSPI - VP GDP_EraseSPI!\n");
    if (!VP_GDP_EraseSPI(port)) {
        LogPrint("######### - Error - Erase SPI!\n");
        return false;
    }
    platform::SleepMs(200);
    LogPrint("#########VP DownloadCodeToSPI - VC GDP_ReadSPI!\n");
    std::vector<uint8_t> probe(512);
    // This 16-byte read after the erase only has to succeed; its bytes are not used.
    if (VC_GDP_ReadSPI(port, 0, 16, probe.data(), 1) != 1) {
        LogPrint("######### - Error - Read SPI!\n");
        return false;
    }
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (!f)
        return false;
    const uint32_t pages = SpiBinPages(size, slot);
    LogPrint("KB  %x(16),%d(10),Byte  %llx(16),%llu(10)   CodePageNum=%u, dwFileSizeByte %llu(%llx)\n",
             AP_Bins.dwBinSizeKB[0], AP_Bins.dwBinSizeKB[0], static_cast<unsigned long long>(size),
             static_cast<unsigned long long>(size), pages, static_cast<unsigned long long>(size) + 4,
             static_cast<unsigned long long>(size) + 4);
    auto tag = SpiTagBlock(static_cast<uint32_t>(size));
    std::vector<uint8_t> sector(512, 0xFF);
    std::memcpy(sector.data(), tag.data(), tag.size());
    if (!SpiWrite(port, 0, sector, kSpiTagBytes)) {
        std::fclose(f);
        LogPrint("######### - Error - write SPI Mark!\n");
        return false;
    }
    WriteDumpFile("SPI_Lenth.raw", sector.data(), kSpiTagBytes);
    uint32_t position = kSpiTagBytes;
    uint32_t sum = 0;
    bool ok = true;
    uint64_t remaining = size;
    for (uint32_t j = 0; j < pages && remaining > 0; ++j) {
        const auto bytes = static_cast<std::size_t>(std::min<uint64_t>(slot, remaining));
        std::vector<uint8_t> data(bytes);
        data.resize(std::fread(data.data(), 1, bytes, f));
        // BuildCodePage places the page's bin bytes in buffer, and the slot past them is set to
        // 0xFF. Only the bytes taken from the bin are written, at position.
        BuildCodePage(port, buffer, data, static_cast<int>(j), serial, wwn, false, false);
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(bytes),
                  buffer.begin() + static_cast<std::ptrdiff_t>(slot), uint8_t{0xFF});
        LogPrint("ReadCnt=%zu, SpiDstAddrOffset=%u, CodePageNum=%u,   \n", bytes, position, pages - j);
        // The sum adds the page's whole little-endian 32-bit words as BuildCodePage left them, so
        // it covers what is written. A trailing 1 to 3 bytes add nothing.
        for (std::size_t w = 0; w + 4 <= bytes; w += 4)
            sum += GetLe32(buffer, w);
        if (!SpiWrite(port, position, buffer, bytes)) {
            LogPrint("######### - Error - write SPI!\n");
            ok = false;
            break;
        }
        position += static_cast<uint32_t>(bytes);
        remaining -= bytes;
        char name[32];
        std::snprintf(name, sizeof name, "SPI_%u.raw", pages - j);
        WriteDumpFile(name, buffer.data(), bytes);
    }
    std::fclose(f);
    // Negating the sum makes the bin's words plus the checksum add to 0 modulo 2^32. The checksum
    // lands right after the last bin byte, at 32 + size.
    const uint32_t checksum = 0u - sum;
    LogPrint(" checksum =%x \n", checksum);
    std::fill(sector.begin(), sector.end(), uint8_t{0xFF});
    PutLe32(sector, 0, checksum);
    LogPrint("CheckSum SpiDstAddrOffset = %x[%x %x %x %x] \n", position, sector[0], sector[1], sector[2], sector[3]);
    if (!SpiWrite(port, position, sector, 4)) {
        LogPrint("######### - Error - write SPI CheckSum!\n");
        return false;
    }
    std::fill(sector.begin(), sector.end(), uint8_t{0});
    // Reads 32 bytes at 0x2CB00 and logs them as two 16-byte rows; only the read's success decides
    // whether the download goes on.
    if (VC_GDP_ReadSPI(port, 0x2CB00, 32, sector.data(), 1) != 1) {
        LogPrint("######### - Error - Read SPI!\n");
        return false;
    }
    for (int line = 0; line < 2; ++line) {
        const uint8_t* b = sector.data() + std::ptrdiff_t{16} * line;
        LogPrint("SPI Mark  %08X - %02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x\n",
                 0x2CB00 + 16 * line, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                 b[13], b[14], b[15]);
    }
    const AP_INIState_T& s = RunINIState();
    LogPrint("Write LDPC table1 Offset =%x \n", kSpiLdpc1Offset);
    if (!LdpcBlock(port, settings::FieldText(s.GDPLDPCFile1), kSpiLdpc1Offset))
        return false;
    LogPrint("Write LDPC table2 Offset =%x \n", kSpiLdpc2Offset);
    if (!LdpcBlock(port, settings::FieldText(s.GDPLDPCFile2), kSpiLdpc2Offset))
        return false;
    LogPrint("Write PatternPage Offset =%x \n", kSpiPatternOffset);
    // The pattern page is built in the first slot and written whole at 0x3C000, after the LDPC
    // blocks at 0x3A000 and 0x3B000.
    const bool built = AssembleRdtPatternPage(port, buffer.first(slot), serial);
    if (built)
        MarkIdentitySent(port, kMarkSerial); // the pattern page carries the serial number
    if (!built || !SpiWrite(port, kSpiPatternOffset, buffer, slot)) {
        LogPrint("######### - Error - write SPI CheckSum!\n");
        return false;
    }
    return ok;
}
