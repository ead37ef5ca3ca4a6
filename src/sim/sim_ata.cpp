// The ATA command set of the controller: IDENTIFY, SET FEATURES (vendor tunnel switch),
// sector reads and writes (with the tunnel LBAs), flush, native max / set max address and
// DATA SET MANAGEMENT.
#include "sim/sim_drive_impl.h"

#include <algorithm>
#include <cstring>

namespace sim {

bool SimDrive::Impl::AtaCommandIsRead(uint8_t c) {
    return c == 0xC8 || c == 0x25 || c == 0x20 || c == 0x24 || c == 0x86 || c == 0x8A;
}

bool SimDrive::Impl::AtaCommandIsWrite(uint8_t c) {
    return c == 0xCA || c == 0x35 || c == 0x30 || c == 0x34 || c == 0x88 || c == 0x8F;
}

bool SimDrive::Impl::AtaCommandIsDma(uint8_t c) {
    switch (c) {
    case 0xC8:
    case 0xCA:
    case 0x25:
    case 0x35:
    case 0x47:
    case 0x86:
    case 0x88:
    case 0x06:
        return true;
    default:
        return false;
    }
}

bool SimDrive::Impl::AtaCommandIsPioData(uint8_t c) {
    switch (c) {
    case 0x20:
    case 0x30:
    case 0x24:
    case 0x34:
    case 0xEC:
    case 0x8A:
    case 0x8F:
        return true;
    default:
        return false;
    }
}

namespace {
bool IsExtCommand(uint8_t c) {
    return c == 0x25 || c == 0x35 || c == 0x24 || c == 0x34;
}
} // namespace

uint32_t SimDrive::Impl::AtaSectors(const AtaCmd& cmd) {
    // A count of 0 means 256 sectors (28-bit) or 65,536 (48-bit). IDENTIFY and DATA SET
    // MANAGEMENT count their 512-byte blocks in the same field.
    if (cmd.count == 0)
        return cmd.ext ? 65536u : 256u;
    return cmd.ext ? cmd.count : (cmd.count & 0xFFu) ? (cmd.count & 0xFFu) : 256u;
}

RequestInfo SimDrive::Impl::DecodeAta(const AtaCmd& cmd, std::span<const uint8_t> outData) const {
    RequestInfo info;
    info.hasAta = true;
    info.ataCommand = cmd.command;
    const bool rd = AtaCommandIsRead(cmd.command);
    const bool wr = AtaCommandIsWrite(cmd.command);
    if (cmd.command == 0xEC)
        info.isRead = true;
    if (cmd.command == 0x06)
        info.isWrite = true;
    if (!rd && !wr)
        return info;
    info.isRead = rd;
    info.isWrite = wr;
    info.hasLba = true;
    info.lba = cmd.lba;
    info.sectors = AtaSectors(cmd);
    info.tunnel = IsTunnelLba(cmd.lba);
    if (info.tunnel) {
        const auto low = static_cast<uint8_t>(cmd.lba & 0xFF);
        if (low != 0xFF) {
            info.hasVendor = true;
            info.vendorOpcode = low;
        } else if (wr && outData.size() >= 3) {
            info.hasVendor = true;
            info.vendorOpcode = outData[2];
        }
    }
    return info;
}

void SimDrive::Impl::SetTunnel(bool on) {
    tunnel = on;
    pending = false;
}

AtaResult SimDrive::Impl::ExecAta(const AtaCmd& cmd, VDir dir, std::span<uint8_t> data) {
    AtaResult r;
    auto abort = [&r](uint8_t error = kAtaErrAbrt) {
        r.status = kAtaStatusErr;
        r.error = error;
        return r;
    };
    const bool followsNativeMax = nativeMaxRead;
    nativeMaxRead = false; // SET MAX ADDRESS must come right after READ NATIVE MAX ADDRESS

    switch (cmd.command) {
    case 0xEC: // IDENTIFY DEVICE
        if (dir != VDir::In || data.size() < 512)
            return abort();
        std::fill(data.begin(), data.end(), 0);
        BuildIdentify(data.first(512));
        r.transferred = static_cast<uint32_t>(data.size());
        return r;
    case 0xEF: // SET FEATURES
        if ((cmd.features & 0xFF) == 0xDA) {
            const auto count = static_cast<uint8_t>(cmd.count);
            if (count == 0x41)
                SetTunnel(true);
            else if (count == 0x46)
                SetTunnel(false);
            else
                return abort();
        }
        return r; // other features are accepted and change nothing here
    case 0xE7:    // FLUSH CACHE
    case 0xEA:    // FLUSH CACHE EXT
        return r;
    case 0xF8: // READ NATIVE MAX ADDRESS
    case 0x27: // READ NATIVE MAX ADDRESS EXT
        r.hasLbaOut = true;
        r.lbaOut = nativeMax ? nativeMax - 1 : 0;
        if (cmd.command == 0xF8)
            r.lbaOut = std::min<uint64_t>(r.lbaOut, 0x0FFFFFFF);
        nativeMaxRead = true;
        return r;
    case 0xF9: // SET MAX ADDRESS
    case 0x37: // SET MAX ADDRESS EXT
        if (!followsNativeMax)
            return abort();
        if (cmd.lba >= nativeMax)
            return abort(kAtaErrIdnf | kAtaErrAbrt);
        currentMax = cmd.lba + 1;
        r.hasLbaOut = true;
        r.lbaOut = cmd.lba;
        return r;
    case 0x06: { // DATA SET MANAGEMENT
        if ((cmd.features & 0x01) == 0 || dir != VDir::Out || mode != ControllerMode::SystemFw)
            return abort();
        for (size_t off = 0; off + 8 <= data.size(); off += 8) {
            uint64_t entry = 0;
            for (int i = 7; i >= 0; --i)
                entry = (entry << 8) | data[off + i];
            const uint64_t lba = entry & 0xFFFFFFFFFFFFull;
            const auto len = static_cast<uint32_t>(entry >> 48);
            if (len == 0)
                continue;
            if (lba >= currentMax || len > currentMax - lba)
                return abort();
            LbaTrim(lba, len);
        }
        r.transferred = static_cast<uint32_t>(data.size());
        return r;
    }
    case 0x86: // the controller's own transfer commands: only while the tunnel is open
    case 0x88:
    case 0x8A:
    case 0x8F:
        if (!tunnel)
            return abort();
        [[fallthrough]];
    case 0xC8:
    case 0xCA:
    case 0x20:
    case 0x30:
    case 0x25:
    case 0x35:
    case 0x24:
    case 0x34: {
        const bool write = AtaCommandIsWrite(cmd.command);
        if (dir != (write ? VDir::Out : VDir::In))
            return abort();
        AtaCmd c = cmd;
        c.ext = IsExtCommand(cmd.command); // the register set follows the command
        return AtaReadWrite(c, write, data);
    }
    default:
        return abort();
    }
}

AtaResult SimDrive::Impl::AtaReadWrite(const AtaCmd& cmd, bool write, std::span<uint8_t> data) {
    AtaResult r;
    const uint32_t n = AtaSectors(cmd);
    if (data.size() != static_cast<size_t>(n) * 512u) {
        r.status = kAtaStatusErr;
        r.error = kAtaErrAbrt;
        return r;
    }
    if (IsTunnelLba(cmd.lba))
        return write ? TunnelWrite(cmd.lba, n, data) : TunnelRead(cmd.lba, n, data);
    if (mode != ControllerMode::SystemFw) {
        // Only the system firmware maps user LBAs onto the flash.
        r.status = kAtaStatusErr;
        r.error = kAtaErrAbrt;
        return r;
    }
    if (cmd.lba >= currentMax || n > currentMax - cmd.lba) {
        r.status = kAtaStatusErr;
        r.error = kAtaErrIdnf;
        return r;
    }
    if (write) {
        LbaWrite(cmd.lba, data);
    } else {
        const auto got = LbaRead(cmd.lba, n);
        std::copy(got.begin(), got.end(), data.begin());
    }
    r.transferred = static_cast<uint32_t>(data.size());
    return r;
}

std::string SimDrive::Impl::ModelString() const {
    switch (mode) {
    case ControllerMode::Loader:
        return "Generi Loader SATA Device";
    case ControllerMode::SecuredLoader:
        return "Security_Loader_SATA_Device";
    case ControllerMode::Gdp:
        return "Dravonix GDP SATA Device";
    case ControllerMode::RdtSort:
        return "Dravonix RDT SATA Device";
    case ControllerMode::SystemFw:
        return config.systemModel;
    }
    return {};
}

namespace {
void PutWord(std::span<uint8_t> id, int word, uint16_t v) {
    const std::size_t at = static_cast<std::size_t>(word) * 2;
    id[at] = static_cast<uint8_t>(v);
    id[at + 1] = static_cast<uint8_t>(v >> 8);
}

// ATA text: two characters per word, first character in the high byte; blank padded.
void PutAtaText(std::span<uint8_t> id, int firstWord, int words, const std::string& text) {
    for (int i = 0; i < words * 2; ++i) {
        const char ch = i < static_cast<int>(text.size()) ? text[i] : ' ';
        id[firstWord * 2 + (i ^ 1)] = static_cast<uint8_t>(ch);
    }
}
// The serial number (info bytes 0-19) and model number (28-67) of a kept device-information
// block, already in IDENTIFY byte order; the zero bytes that pad them read as blanks.
void PutKeptDeviceInfo(std::span<uint8_t> id, const std::vector<uint8_t>& info) {
    if (info.size() < 68)
        return;
    auto put = [&](int firstWord, size_t from, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i)
            id[static_cast<size_t>(firstWord) * 2 + i] = info[from + i] == 0 ? ' ' : info[from + i];
    };
    put(10, 0, 20);
    put(27, 28, 40);
}
} // namespace

void SimDrive::Impl::BuildIdentify(std::span<uint8_t> id) const {
    std::fill(id.begin(), id.end(), 0);
    PutWord(id, 0, 0x0040); // fixed device
    PutWord(id, 1, 16383);
    PutWord(id, 3, 16);
    PutWord(id, 6, 63);
    PutAtaText(id, 10, 10, config.serial);
    PutAtaText(id, 23, 4, config.firmwareRev);
    PutAtaText(id, 27, 20, ModelString());
    if (mode == ControllerMode::SystemFw && firmwareSerial && firmwareSerial->size() >= 20)
        std::copy_n(firmwareSerial->begin(), 20, id.begin() + 20);
    if (mode == ControllerMode::SystemFw && firmwareWwn && firmwareWwn->size() >= 8)
        std::copy_n(firmwareWwn->begin(), 8, id.begin() + 216);
    if (mode == ControllerMode::SystemFw)
        PutKeptDeviceInfo(id, deviceInfo);
    PutWord(id, 47, 0x8010);
    PutWord(id, 49, 0x0F00); // LBA, DMA, IORDY
    PutWord(id, 50, 0x4000);
    PutWord(id, 53, 0x0007);
    PutWord(id, 54, 16383);
    PutWord(id, 55, 16);
    PutWord(id, 56, 63);
    PutWord(id, 59, 0x0110);
    const uint32_t lba28 = static_cast<uint32_t>(std::min<uint64_t>(currentMax, 0x0FFFFFFF));
    PutWord(id, 60, static_cast<uint16_t>(lba28));
    PutWord(id, 61, static_cast<uint16_t>(lba28 >> 16));
    PutWord(id, 63, 0x0007);
    PutWord(id, 64, 0x0003);
    for (int w = 65; w <= 68; ++w)
        PutWord(id, w, 120);
    PutWord(id, 75, 31);
    PutWord(id, 76, 0x070E); // SATA 1.5, 3 and 6 Gb/s
    PutWord(id, 80, 0x07F0);
    PutWord(id, 82, 0x746B);
    PutWord(id, 83, 0x7400); // 48-bit address feature set
    PutWord(id, 84, 0x4163);
    PutWord(id, 85, 0x7469);
    PutWord(id, 86, 0xB401);
    PutWord(id, 87, 0x4163);
    PutWord(id, 88, 0x407F); // UDMA 0-6 supported, mode 6 selected
    for (int w = 0; w < 4; ++w)
        PutWord(id, 100 + w, static_cast<uint16_t>(currentMax >> (16 * w)));
    PutWord(id, 106, 0x4000);
    PutWord(id, 169, 0x0001); // TRIM supported
    PutWord(id, 217, 0x0001); // non-rotating medium
    // Integrity word: signature 0xA5, checksum makes the byte sum 0.
    id[510] = 0xA5;
    uint8_t sum = 0;
    for (int i = 0; i < 511; ++i)
        sum = static_cast<uint8_t>(sum + id[i]);
    id[511] = static_cast<uint8_t>(-sum);
}

} // namespace sim
