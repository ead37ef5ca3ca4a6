/*
 * Measures board current while each block of a configured range is programmed, read and erased on
 * every visited channel and die slot. Each reading goes to CheckPower.txt, and readings above the
 * step's threshold are counted as 32-bit counters in the run state's wCheckPowerResult. CheckPower
 * zeroes and fills these counters, then publishes a per-port copy under a mutex.
 * PortCheckPowerCount reads any port's copy, while CheckPowerCount reads the calling run's own.
 */
#include "zavuv/check_power.h"

#include "platform/whole_file.h"
#include "records/records.h"
#include "records/run_state.h"
#include "zavuv/current_board.h"
#include "zavuv/gdp_program.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"
#include "zavuv/vendor_cmd.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

namespace {

constexpr std::size_t kCounterBytes = 4;
constexpr const char* kFileName = "CheckPower.txt";

// Counters are laid out channel, then slot (16 per channel), then kind, 4 bytes each: channel 1,
// slot 2, kind k starts at (18 x kCheckPowerKinds + k) x 4.
std::size_t CounterOffset(int channel, int slot, int kind) {
    return ((static_cast<std::size_t>(channel) * 16 + static_cast<std::size_t>(slot)) * kCheckPowerKinds +
            static_cast<std::size_t>(kind)) *
           kCounterBytes;
}

void CountExcess(int channel, int slot, int kind) {
    // memcpy in and out reads a counter inside a byte array without assuming its alignment; the
    // value is in host order.
    uint8_t* at = RunINIState().wCheckPowerResult + CounterOffset(channel, slot, kind);
    uint32_t v = 0;
    std::memcpy(&v, at, sizeof v);
    ++v;
    std::memcpy(at, &v, sizeof v);
}

constexpr int kPorts = 128;
using Counters = std::array<uint8_t, sizeof(AP_INIState_T::wCheckPowerResult)>;
std::mutex gPublishedMutex;
std::array<Counters, kPorts> gPublished{};

void Publish(uint8_t port, const AP_INIState_T& s) {
    // Ports 128 and up are never published, and PortCheckPowerCount returns 0 for them.
    if (port >= kPorts)
        return;
    const std::lock_guard lock(gPublishedMutex);
    std::memcpy(gPublished[port].data(), s.wCheckPowerResult, sizeof s.wCheckPowerResult);
}

uint32_t CounterAt(const uint8_t* counters, int channel, int slot, CheckPowerKind kind) {
    uint32_t v = 0;
    std::memcpy(&v, counters + CounterOffset(channel, slot, kind), sizeof v);
    return v;
}

// Counters exist only for channels 0-3 and slots 0-15; queries outside these return 0 instead of
// reading past the array.
bool InRange(int channel, int slot) {
    return channel >= 0 && channel < 4 && slot >= 0 && slot < 16;
}

// Whole-file save: a crash or a second check never leaves a half-written file.
void SaveWhole(const std::string& text) {
    if (!platform::WriteFileWhole(kFileName, text))
        LogPrint("######### - %s could not be written\n", kFileName);
}

} // namespace

uint32_t CheckPowerCount(int channel, int slot, CheckPowerKind kind) {
    return InRange(channel, slot) ? CounterAt(RunINIState().wCheckPowerResult, channel, slot, kind) : 0;
}

uint32_t PortCheckPowerCount(int port, int channel, int slot, CheckPowerKind kind) {
    if (port < 0 || port >= kPorts || !InRange(channel, slot))
        return 0;
    const std::lock_guard lock(gPublishedMutex);
    return CounterAt(gPublished[static_cast<std::size_t>(port)].data(), channel, slot, kind);
}

int CheckPower(uint8_t port) {
    AP_INIState_T& s = RunINIState();
    std::string text = StrPrintf("Start BLK:0x%x, End BLK:0x%x, Erase Th:%d, Program Th:%d, Read Th:%d \n",
                                 s.wCP_AssignBLK, s.wCP_AssignEndBLK, s.wCP_Erase_TH, s.wCP_Pro_TH, s.wCP_Read_TH);
    text += std::string(63, '=') + "\n";
    LogPrint("============================  CheckPower \n");
    // Counts start from zero on every call, so a result reflects only this check.
    std::memset(s.wCheckPowerResult, 0, sizeof s.wCheckPowerResult);
    std::string board;
    FindCurrentBoard(board);

    // Channels and slots are clamped to the counter array's 4 x 16, so any further channels or
    // slots of the drive are not visited.
    const int channels = std::min<int>(AP_FlashSet.ucChannel, 4);
    const int slots = std::min<int>(AP_FlashSet.ucDiePerCE * AP_FlashSet.ucBank, 16);
    for (int ch = 0; ch < channels; ++ch) {
        for (int slot = 0; slot < slots; ++slot) {
            const auto c = static_cast<uint8_t>(ch), b = static_cast<uint8_t>(slot);
            // Counting in 32 bits lets the loop stop after an end block of 0xFFFF; a start above
            // the end checks no block.
            for (uint32_t blk = s.wCP_AssignBLK; blk <= s.wCP_AssignEndBLK; ++blk) {
                const auto block = static_cast<uint16_t>(blk);
                // Each block is erased before its measured program, and an erase status of 2 skips
                // the block.
                if (VC_LDR_EraseBlock(port, c, b, block, 0, 0) == 2) {
                    LogPrint("Erase Fail Block wBlockNo=%d \n", block);
                    continue;
                }
                // One measured step: the board's reading goes to the file and counts when it
                // is above the kind's threshold.
                auto record = [&](CheckPowerKind kind) {
                    static constexpr const char* kNames[] = {"Program", "Read", "Erase"};
                    const uint16_t threshold[] = {s.wCP_Pro_TH, s.wCP_Read_TH, s.wCP_Erase_TH};
                    const uint32_t value = CurrentBoardRead(board);
                    text +=
                        StrPrintf("CH%d,Bank%d  Block 0x%x, %s Value : %u \n", ch, slot, block, kNames[kind], value);
                    if (value > threshold[kind])
                        CountExcess(ch, slot, kind);
                };
                uint8_t status = 0;
                // The board is started before each measured step and read right after it. A
                // program or read that does not return 1 skips the rest of that block's steps.
                CurrentBoardStart(board);
                if (VA_GDP_CheckPower_ProgramBlock(port, nullptr, c, b, block, &status) != 1)
                    continue;
                record(kPowerProgram);
                CurrentBoardStart(board);
                if (VA_GDP_CheckPower_ReadBlock(port, nullptr, c, b, block, &status) != 1)
                    continue;
                record(kPowerRead);
                CurrentBoardStart(board);
                if (VC_LDR_EraseBlock(port, c, b, block, 0, 0) == 2) {
                    LogPrint("Erase Fail Block wBlockNo=%d \n", block);
                    continue;
                }
                record(kPowerErase);
            }
        }
    }
    // The file is written before the counters are published and before the result check.
    SaveWhole(text);
    Publish(port, s);
    // Returns 0 as soon as any visited channel, slot and step counted a reading above threshold,
    // otherwise 1.
    for (int ch = 0; ch < channels; ++ch)
        for (int slot = 0; slot < slots; ++slot)
            for (int k = 0; k < kCheckPowerKinds; ++k)
                if (CheckPowerCount(ch, slot, static_cast<CheckPowerKind>(k)) != 0)
                    return 0;
    return 1;
}
