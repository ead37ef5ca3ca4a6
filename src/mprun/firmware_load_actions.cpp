/*
 * Turns a SYS image header into a checked list of code parts, stores that list in AP_FwSet and
 * writes the parts into a drive's controller memory. It also holds the small per-port actions:
 * vendor commands, loader jump, GDP load and test-image load. PlanCodeImageFile reads the header
 * and the file size and hands them to PlanCodeImage. StoreCodeMap and LoadCodeParts take a plan
 * whose refusal is empty. LoadCodeParts splits each part with CodeChunks at RamChunkBytes and ends
 * with a jump into program RAM.
 */
#include "mprun/firmware_load_actions.h"

#include "mprun/sys_image_head.h"
#include "platform/mode_change_windows.h"
#include "records/records.h"
#include "records/switches.h"
#include "zavuv/controller_ops.h"
#include "zavuv/firmware_load.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace mprun {

// Parts sit back to back in the file from kSysCodeStart, in header order, while each one goes to
// the controller address dwOffset. E.g. parts of 0x1000 and 0x800 bytes get file offsets
// kSysCodeStart and kSysCodeStart + 0x1000. A refusal always leaves parts empty; mark is filled
// whenever the header was long enough.
CodeImagePlan PlanCodeImage(std::span<const uint8_t> head, uint64_t fileSize) {
    CodeImagePlan plan;
    SysBinHeaderParam h{};
    if (head.size() < sizeof h) {
        plan.refusal = "the file is shorter than its header";
        return plan;
    }
    std::memcpy(&h, head.data(), sizeof h);
    // strnlen bounds the mark by its field, so a mark with no NUL stops at the field's end.
    plan.mark.assign(h.abMark, strnlen(h.abMark, sizeof h.abMark));
    if (h.bCodeCount > kMaxCodeParts) {
        plan.refusal = "it names " + std::to_string(h.bCodeCount) + " code parts (at most 16)";
        return plan;
    }
    uint64_t position = kSysCodeStart;
    for (int i = 0; i < h.bCodeCount; ++i) {
        const SysBinCodeEntry& e = h.SysBinCodeMap[i];
        if (e.dwLenth > kCodePartBufferSize) {
            plan.refusal = "code part " + std::to_string(i) + " is longer than 0x3C000 bytes";
            plan.parts.clear();
            return plan;
        }
        // Checking each part's end against fileSize here lets LoadCodeParts treat a short read as
        // a file that changed since.
        if (position + e.dwLenth > fileSize) {
            plan.refusal = "code part " + std::to_string(i) + " ends past the end of the file";
            plan.parts.clear();
            return plan;
        }
        plan.parts.push_back({static_cast<uint32_t>(position), e.dwOffset, e.dwLenth});
        position += e.dwLenth;
    }
    return plan;
}

CodeImagePlan PlanCodeImageFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (!in || ec) {
        CodeImagePlan plan;
        plan.refusal = "the file cannot be read";
        return plan;
    }
    std::vector<uint8_t> head(sizeof(SysBinHeaderParam));
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // A file shorter than the header leaves a shorter head, which PlanCodeImage then refuses.
    head.resize(static_cast<std::size_t>(in.gcount()));
    return PlanCodeImage(head, size);
}

// Writes the count and the per-part triples into the global AP_FwSet; entries past the plan's
// count keep their old values.
void StoreCodeMap(const CodeImagePlan& plan) {
    AP_FwSet.bCodeCount = static_cast<uint8_t>(plan.parts.size());
    for (std::size_t i = 0; i < plan.parts.size(); ++i) {
        AP_FwSet.dwCodeFileOffset[i] = plan.parts[i].fileOffset;
        AP_FwSet.dwOffset[i] = plan.parts[i].address;
        AP_FwSet.dwLenth[i] = plan.parts[i].length;
    }
}

// Each chunk's sector count rounds its bytes up to 512. E.g. length 1000 in chunks of 512 gives
// {0, 1} and {512, 1}, the second holding 488 bytes. A zero length or a zero chunk size yields no
// chunks.
std::vector<CodeChunk> CodeChunks(uint32_t length, uint32_t chunkBytes) {
    std::vector<CodeChunk> out;
    if (chunkBytes == 0)
        return out;
    for (uint32_t pos = 0; pos < length; pos += chunkBytes) {
        const uint32_t bytes = pos + chunkBytes < length ? chunkBytes : length - pos;
        out.push_back({pos, (bytes + 511) / 512});
    }
    return out;
}

CodeLoadResult LoadCodeParts(int port, const std::filesystem::path& file, const CodeImagePlan& plan) {
    CodeLoadResult r;
    const auto p = static_cast<uint8_t>(port);
    // The loader jump is sent only when the drive is not already in loader mode.
    if (VP_IsLoaderMode(p) == 0 && VA_JumpToLoader(p, 1) != 1) {
        LogPrint("######### - VA_JumpToLoader fail!\n");
        r.loaderReached = false;
        return r;
    }
    std::vector<uint8_t> buffer(kCodePartBufferSize);
    const auto chunk = static_cast<uint32_t>(RamChunkBytes());
    for (std::size_t i = 0; i < plan.parts.size(); ++i) {
        const CodePart& part = plan.parts[i];
        // The file is reopened for every part, so a failure stops this part and the ones after it
        // but not the jump into program RAM.
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            LogPrint("######### - Load FW BIN file fail!\n");
            r.fileFailed = true;
            break;
        }
        // Sectors are rounded up, so up to 511 bytes past the part are sent as well. Filling first
        // makes them kRamImageFill rather than an earlier part's data.
        std::fill(buffer.begin(), buffer.end(), kRamImageFill);
        in.seekg(part.fileOffset);
        in.read(reinterpret_cast<char*>(buffer.data()), part.length);
        if (static_cast<uint64_t>(in.gcount()) != part.length) {
            // The file changed since it was checked: a short part is never sent.
            LogPrint("######### - Load FW BIN file fail!\n");
            r.fileFailed = true;
            break;
        }
        // The part is always dumped; the dump switch is put back afterwards.
        const uint8_t dump = DumpDebugFile.exchange(1);
        const std::string name = "CodePart_" + std::to_string(i) + ".raw";
        WriteDumpFile(name.c_str(), buffer.data(), part.length);
        DumpDebugFile = dump;
        for (const CodeChunk& c : CodeChunks(part.length, chunk)) {
            // The last argument is the buffer room left from pos. A failed chunk drops the rest of
            // this part only; later parts are still written.
            if (!VA_WriteCodeToMem(p, buffer.data() + c.pos, c.sectors, part.address + c.pos, buffer.size() - c.pos)) {
                LogPrint("######### - VA WriteCodeToMem fail!\n");
                r.failedParts.push_back(static_cast<int>(i));
                break;
            }
        }
    }
    r.started = VA_JumpToPRAM(p);
    if (!r.started)
        LogPrint("######### - VA_JumpToPRAM fail!\n");
    return r;
}

bool EnableVendorCommandsLogged(int port) {
    const bool ok = VP_EnableVendorCmd(static_cast<uint8_t>(port), true);
    LogPrint(ok ? "######### - VP_EnableVendorCmd PAss\n" : "######### - VP_EnableVendorCmd Fail\n");
    return ok;
}

void JumpToLoaderOnPort(int port) {
    // The outcome of enabling vendor commands is not checked; the jump is sent either way.
    VP_EnableVendorCmd(static_cast<uint8_t>(port), true);
    // Nothing waits for the drive here: the pass after the action finds it in its loader.
    const platform::UnwaitedModeChange unwaited(port);
    VP_JumpToLoader(static_cast<uint8_t>(port), 10, 0);
    LogPrint("######### - Port %d, Jump to Loader\n", port + 1);
}

void LoadGdpOnPort(int port) {
    VP_EnableVendorCmd(static_cast<uint8_t>(port), true);
    std::vector<uint8_t> work(kActionWorkBufferSize, 0);
    uint8_t flag = 0;
    // The result of VP_LoadGDP is not checked; the log line is written either way.
    VP_LoadGDP(static_cast<uint8_t>(port), work, &flag, 0);
    LogPrint("######### - Port %d, Load GDP\n", port + 1);
}

bool LoadTestImageOnPort(int port, bool sort) {
    std::vector<uint8_t> work(kActionWorkBufferSize, 0);
    uint8_t flag = 0;
    const bool ok = sort ? VP_LoadSORT(static_cast<uint8_t>(port), work, &flag, 0)
                         : VP_LoadRDT(static_cast<uint8_t>(port), work, &flag, 0);
    LogPrint("######### - Port %d, Load TEST to Ram\n", port + 1);
    return ok;
}

} // namespace mprun
