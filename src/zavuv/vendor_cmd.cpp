/*
 * Builds and sends the drive's vendor command blocks from one constant table indexed by Op. Each
 * public VC_ wrapper calls Run, or Build then Send when it must patch bytes in between: Build
 * takes the opcode for the port's path from kOpcodes, starts the block with MakeVendorCmdBlock and
 * writes the caller's values into the row's parameter layout, and Send runs VC_Exec with the row's
 * data direction and sector count. Wrappers return 1 on success and 2 on failure, and
 * VC_GDP_GetReturn adds 3 for a SATA reply without the expected tag. Values taken from
 * AP_INIState, AP_RDT_Param and IsAutoDetect are read when each command is built.
 */
#include "zavuv/vendor_cmd.h"

#include "records/records.h"
#include "zavuv/ap_instance.h"
#include "zavuv/log.h"
#include "zavuv/vendor_exec.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace {

// Data phase of an opcode: none, drive to host (In, sent as a read) or host to drive (Out).
enum class Data : uint8_t { None, In, Out };

// Sector count of the data phase: a fixed count, or the caller's.
constexpr uint16_t kCallerCount = 0;

// One parameter slot of a block. A default Param has width 0, which Build reads as the end of the
// layout, so the unused entries of a row's eight slots end its list.
struct Param {
    uint8_t offset = 0;
    uint8_t width = 0;     // 1, 2 or 4 bytes, big-endian
    bool sataOnly = false; // left 0 on bridge-path ports
};

// One table row. Rows are found by Op, never by opcode byte, so rows that share a byte, such as
// 0x00 for GdpGetReturn and SysGetFwBadList, do not collide; sectors is read only when data is not
// None.
struct Opcode {
    uint8_t sata;   // opcode on SATA ports
    uint8_t bridge; // opcode on bridge-path ports (differs for two opcodes only)
    Data data;
    uint16_t sectors;    // fixed count, or kCallerCount
    uint16_t maxSectors; // 0: no limit of its own
    bool discardReply;   // one reply sector read into a scratch sector
    bool sataHeader;     // header bytes 0-2 only on SATA ports; 0 on bridge-path ports
    std::array<Param, 8> params;
};

// P writes on every port; S writes only on SATA ports, leaving that byte as MakeVendorCmdBlock
// built it on bridge-path ports.
constexpr Param P(uint8_t offset, uint8_t width) {
    return {offset, width, false};
}
constexpr Param S(uint8_t offset, uint8_t width) {
    return {offset, width, true};
}

// The shared page address: channel at byte 3, bank 4, block 5-6, page 7-8, ECC mode 9, option
// bytes 10 and 11, and a 4-byte value at 12-15, filled by RunPage in that order.
constexpr std::array<Param, 8> kPageParams{P(3, 1), P(4, 1), P(5, 2), P(7, 2), P(9, 1), P(10, 1), P(11, 1), P(12, 4)};

// Row numbers of kOpcodes: kOpcodes[op] picks by position, so this order must match the table's
// rows one for one.
enum Op : uint8_t {
    LdrJumpToPRAM,
    LdrJumpToLoader,
    LdrReadReg,
    LdrReadRAM,
    LdrWriteRAM,
    LdrReadFlashID,
    LdrReadPage,
    GdpReadPage,
    LdrWritePage,
    LdrEraseBlock,
    GdpGetReturn,
    GdpStartProg2,
    GdpStartProg3,
    GdpStartProg5,
    GdpPreCheckCodeBlock,
    GdpStartProg7,
    GdpGetPreCheckResult,
    GdpReadFlashModule,
    GdpGetErrorCount,
    GdpReadPageCh,
    GdpReadSPI,
    GdpWriteSPI,
    GdpGetFlashParam,
    GdpCheckVID,
    GdpInit,
    GdpFlashDiagnostic,
    GdpDramDiagnostic,
    GdpGetDefectTable,
    GdpTestRemapTable,
    GdpInitDram,
    GdpNandSweep,
    GdpGetNandSweepResult,
    GdpTestProgramTime,
    GdpGetProgramTime,
    GdpGetThermal,
    GdpPrepareThermal,
    GdpScanResultBlk,
    GdpGetResultBlk,
    RdtSortStatus,
    GdpPatternLoop,
    GdpGetLoopResult,
    GdpCheckM26N28,
    GdpGetM26N28Result,
    GdpCheckPowerProgramBlock,
    GdpCheckPowerReadBlock,
    TstReadBuffer,
    TstWriteBuffer,
    SysGetFwBadList,
    SysEraseAll,
    SysReadPage,
    SysSetDeviceInfo,
    SysSetPLD,
    SysClearSmartAttr,
    SysUnlockSYSFW,
    SysSetSmartAttr,
    SysEraseHeader,
    OpCount,
};

// Readable names for the two booleans of each row: kBoth and kSata fill sataHeader, kKeep and
// kDiscard fill discardReply.
constexpr bool kBoth = false;
constexpr bool kSata = true;
constexpr bool kKeep = false;
constexpr bool kDiscard = true;

// clang-format off
// The one table of the opcode set: opcode (SATA, bridge), data phase, sector count, page
// limit, discarded reply, SATA-only header, parameter layout.
constexpr std::array<Opcode, OpCount> kOpcodes{{
    /* LdrJumpToPRAM        */ {0x82, 0x82, Data::None, 0, 0, kKeep, kBoth, {}},
    /* LdrJumpToLoader      */ {0x83, 0x83, Data::None, 0, 0, kKeep, kBoth, {P(3, 1)}},
    /* LdrReadReg           */ {0x84, 0x84, Data::In, 1, 0, kKeep, kBoth, {P(3, 4)}},
    /* LdrReadRAM           */ {0x86, 0x86, Data::In, kCallerCount, 0, kKeep, kBoth, {P(3, 1), P(4, 4)}},
    /* LdrWriteRAM          */ {0x87, 0x87, Data::Out, kCallerCount, 0, kKeep, kBoth, {P(3, 1), P(4, 4)}},
    /* LdrReadFlashID       */ {0x88, 0x88, Data::In, kCallerCount, 0, kKeep, kBoth, {P(3, 1), P(4, 1), P(5, 1), P(6, 1)}},
    /* LdrReadPage          */ {0x89, 0x89, Data::In, kCallerCount, 0, kKeep, kBoth, kPageParams},
    /* GdpReadPage          */ {0x0D, 0x0D, Data::In, kCallerCount, 0, kKeep, kBoth, kPageParams},
    /* LdrWritePage         */ {0x8A, 0x8A, Data::Out, kCallerCount, kVcMaxPageSectors, kKeep, kBoth,
                                {P(3, 1), P(4, 1), P(5, 2), P(7, 2), P(9, 1), P(10, 1), P(11, 1), P(12, 4)}},
    /* LdrEraseBlock        */ {0x8B, 0x8B, Data::None, 0, 0, kKeep, kBoth, {P(3, 1), P(4, 1), P(5, 2), P(7, 1), P(8, 1)}},
    /* GdpGetReturn         */ {0x00, 0x00, Data::In, 1, 0, kKeep, kBoth, {}},
    /* GdpStartProg2        */ {0x02, 0x02, Data::In, 1, 0, kDiscard, kBoth, {P(3, 1)}},
    /* GdpStartProg3        */ {0x03, 0x03, Data::None, 0, 0, kKeep, kBoth, {P(3, 1)}},
    /* GdpStartProg5        */ {0x0A, 0x0A, Data::In, 1, 0, kDiscard, kSata, {P(3, 1)}},
    /* GdpPreCheckCodeBlock */ {0x3A, 0x3A, Data::In, 1, 0, kDiscard, kSata, {P(3, 1), P(4, 1), P(5, 1)}},
    /* GdpStartProg7        */ {0x27, 0x27, Data::In, 1, 0, kDiscard, kBoth, {S(3, 1), S(4, 1)}},
    /* GdpGetPreCheckResult */ {0x07, 0x07, Data::In, kCallerCount, 0, kKeep, kBoth, {}},
    /* GdpReadFlashModule   */ {0x05, 0x05, Data::In, kCallerCount, 0, kKeep, kBoth, {P(3, 1), P(4, 1)}},
    /* GdpGetErrorCount     */ {0x06, 0x06, Data::In, kCallerCount, 0, kKeep, kBoth, {}},
    /* GdpReadPageCh        */ {0x09, 0x09, Data::In, kCallerCount, 0, kKeep, kBoth, kPageParams},
    /* GdpReadSPI           */ {0x0B, 0x0B, Data::In, kCallerCount, 0, kKeep, kSata, {P(3, 4), P(7, 4)}},
    /* GdpWriteSPI          */ {0x0C, 0x0C, Data::Out, kCallerCount, 0, kKeep, kSata, {P(3, 4), P(7, 4)}},
    /* GdpGetFlashParam     */ {0x10, 0x10, Data::In, 1, 0, kKeep, kBoth, {P(3, 1), P(4, 1)}},
    /* GdpCheckVID          */ {0x4C, 0x4C, Data::In, 1, 0, kKeep, kSata, {P(3, 1), P(4, 1)}},
    /* GdpInit              */ {0x11, 0x11, Data::Out, 32, 0, kKeep, kBoth, {}},
    /* GdpFlashDiagnostic   */ {0x21, 0x21, Data::In, 1, 0, kKeep, kBoth, {P(3, 1), P(4, 2), P(6, 1)}},
    /* GdpDramDiagnostic    */ {0x25, 0x25, Data::In, kCallerCount, 0, kKeep, kBoth, {}},
    /* GdpGetDefectTable    */ {0x31, 0x31, Data::In, kCallerCount, 0, kKeep, kSata, {}},
    /* GdpTestRemapTable    */ {0x32, 0x32, Data::Out, kCallerCount, 0, kKeep, kBoth, {P(3, 1)}},
    /* GdpInitDram          */ {0x3D, 0x3D, Data::Out, 1, 0, kKeep, kSata, {}},
    /* GdpNandSweep         */ {0x41, 0x41, Data::Out, 32, 0, kKeep, kSata, {S(3, 1)}},
    /* GdpGetNandSweepResult*/ {0x42, 0x42, Data::In, 1, 0, kKeep, kSata, {}},
    /* GdpTestProgramTime   */ {0x50, 0x43, Data::In, 1, 0, kDiscard, kBoth, {P(3, 1), P(4, 1), P(5, 2)}},
    /* GdpGetProgramTime    */ {0x51, 0x44, Data::In, kCallerCount, 0, kKeep, kBoth, {}},
    /* GdpGetThermal        */ {0x45, 0x45, Data::In, kCallerCount, 0, kKeep, kBoth, {P(3, 1)}},
    /* GdpPrepareThermal    */ {0x4A, 0x4A, Data::In, kCallerCount, 0, kKeep, kBoth, {}},
    /* GdpScanResultBlk     */ {0x47, 0x47, Data::In, 1, 0, kDiscard, kBoth, {P(3, 1)}},
    /* GdpGetResultBlk      */ {0x48, 0x48, Data::In, kCallerCount, 0, kKeep, kBoth, {}},
    /* RdtSortStatus        */ {0x4D, 0x4D, Data::In, 32, 0, kKeep, kSata, {P(3, 1), P(4, 1)}},
    /* GdpPatternLoop       */ {0x4E, 0x4E, Data::Out, kCallerCount, 0, kKeep, kSata,
                                {P(3, 1), S(4, 1), P(5, 2), P(7, 4), P(11, 1), P(12, 2)}},
    /* GdpGetLoopResult     */ {0x4F, 0x4F, Data::In, 1, 0, kKeep, kSata, {}},
    /* GdpCheckM26N28       */ {0x52, 0x52, Data::In, 1, 0, kDiscard, kBoth, {P(3, 2)}},
    /* GdpGetM26N28Result   */ {0x53, 0x53, Data::In, kCallerCount, 0, kKeep, kBoth, {}},
    /* GdpCheckPowerProgram */ {0x60, 0x60, Data::In, 1, 0, kDiscard, kBoth, {P(3, 1), P(4, 1), P(5, 2)}},
    /* GdpCheckPowerRead    */ {0x61, 0x61, Data::In, 1, 0, kDiscard, kBoth, {P(3, 1), P(4, 1), P(5, 2)}},
    /* TstReadBuffer        */ {0x23, 0x23, Data::In, kCallerCount, 0, kKeep, kBoth, {P(3, 1), P(4, 4)}},
    /* TstWriteBuffer       */ {0x24, 0x24, Data::Out, kCallerCount, 0, kKeep, kBoth, {P(3, 1), P(4, 4)}},
    /* SysGetFwBadList      */ {0x00, 0x00, Data::In, kCallerCount, 0, kKeep, kSata, {P(3, 1), P(4, 1), P(12, 4)}},
    /* SysEraseAll          */ {0x02, 0x02, Data::None, 0, 0, kKeep, kSata, {}},
    /* SysReadPage          */ {0x04, 0x04, Data::In, kCallerCount, kVcMaxPageSectors, kKeep, kSata,
                                {P(3, 1), P(4, 1), P(5, 2), P(7, 2), P(9, 1), P(10, 1), P(12, 4)}},
    /* SysSetDeviceInfo     */ {0x33, 0x33, Data::None, 0, 0, kKeep, kSata, {P(3, 1)}},
    /* SysSetPLD            */ {0x39, 0x39, Data::None, 0, 0, kKeep, kBoth, {P(3, 1)}},
    /* SysClearSmartAttr    */ {0x40, 0x40, Data::None, 0, 0, kKeep, kSata, {}},
    /* SysUnlockSYSFW       */ {0x42, 0x42, Data::None, 0, 0, kKeep, kSata, {}},
    /* SysSetSmartAttr      */ {0x44, 0x44, Data::Out, 1, 0, kKeep, kSata, {}},
    /* SysEraseHeader       */ {0x45, 0x45, Data::None, 0, 0, kKeep, kSata, {}},
}};
// clang-format on

void PutBigEndian(VendorCmdBlock& block, const Param& p, uint32_t value) {
    // A width-1 slot keeps only the low byte of a wider value; other widths than 1, 2 and 4 write
    // nothing. Example: P(5, 2) with 0x1234 puts 0x12 at byte 5 and 0x34 at byte 6.
    switch (p.width) {
    case 1:
        block[p.offset] = static_cast<uint8_t>(value);
        break;
    case 2:
        block.Put16(p.offset, static_cast<uint16_t>(value));
        break;
    case 4:
        block.Put32(p.offset, value);
        break;
    default:
        break;
    }
}

// Builds the block of an opcode with its parameters (in the order of the layout).
VendorCmdBlock Build(uint8_t port, Op op, std::initializer_list<uint32_t> values) {
    const Opcode& d = kOpcodes[op];
    // The path kind, read once per build, picks both the opcode byte and whether SATA-only bytes
    // and header bytes are sent.
    const bool bridge = IsBridgePathPort(port);
    VendorCmdBlock block = MakeVendorCmdBlock(port, bridge ? d.bridge : d.sata);
    // Zeroing comes before the parameters are written; no layout has a slot below byte 3, so
    // nothing refills bytes 0-2.
    if (d.sataHeader && bridge) {
        block[0] = block[1] = block[2] = 0;
        if (DozLogOn(kDozLogExecCmd))
            LogPrint("Cmd 0x%02x has a SATA-only header: sent with bytes 0-2 zero on Port(%d)\n", d.bridge, port + 1);
    }
    // Values go to slots in order; values past the last slot or past the first width-0 slot are
    // dropped, and slots without a value keep the bytes MakeVendorCmdBlock built. Example:
    // GdpGetReturn has no slots, so any value given would be ignored.
    std::size_t i = 0;
    for (uint32_t value : values) {
        if (i >= d.params.size() || d.params[i].width == 0)
            break;
        const Param& p = d.params[i++];
        // An S slot still consumes its value on bridge-path ports, so the values after it stay
        // aligned with their slots.
        if (!(p.sataOnly && bridge))
            PutBigEndian(block, p, value);
    }
    return block;
}

// Sends a built block with the opcode's data phase: 1 success, 2 failure.
int Send(uint8_t port, Op op, const VendorCmdBlock& block, uint8_t* data = nullptr, uint32_t sectors = 0) {
    const Opcode& d = kOpcodes[op];
    // Commands without a data phase ignore data and sectors entirely.
    if (d.data == Data::None)
        return VC_Exec(port, false, block, nullptr, 0, false) ? 1 : 2;
    // Fixed counts override the caller: VC_GDP_Init always moves 32 sectors, so buffer32 must hold
    // 32 sectors.
    const uint32_t count = d.sectors == kCallerCount ? sectors : d.sectors;
    // Only LdrWritePage and SysReadPage have a limit; a count above kVcMaxPageSectors is refused
    // with 2 before anything is sent.
    if (d.maxSectors != 0 && count > d.maxSectors) {
        LogPrint("Cmd 0x%02x Port(%d) refused: %u sectors (at most %u)\r\n", block.Opcode(), port + 1, count,
                 static_cast<unsigned>(d.maxSectors));
        return 2;
    }
    // Every discarded-reply row has a count of 1, so one scratch sector always holds the reply;
    // the caller's pointer is replaced even when it is non-null.
    std::array<uint8_t, kSectorSize> scratch{};
    if (d.discardReply)
        data = scratch.data();
    return VC_Exec(port, d.data == Data::In, block, data, count, false) ? 1 : 2;
}

// Build and Send share op, so the data phase always matches the opcode the block was built for.
int Run(uint8_t port, Op op, std::initializer_list<uint32_t> values, uint8_t* data = nullptr, uint32_t sectors = 0) {
    return Send(port, op, Build(port, op, values), data, sectors);
}

// Eight values for the eight slots of kPageParams; the same order serves LdrReadPage, GdpReadPage
// and GdpReadPageCh.
int RunPage(uint8_t port, Op op, const VcPageAddr& a, uint8_t* data, uint32_t sectors) {
    return Run(port, op, {a.channel, a.bank, a.block, a.page, a.eccMode, a.option1, a.option2, a.value}, data, sectors);
}

// One reply sector into a scratch sector of the wrapper.
int RunReply(uint8_t port, Op op, std::initializer_list<uint32_t> values, std::array<uint8_t, kSectorSize>& reply) {
    // Every row used with RunReply has a fixed count of 1, so the 1 passed here is not read.
    return Run(port, op, values, reply.data(), 1);
}

} // namespace

// Loader commands and commands used under every firmware.

int VC_LDR_JumpToPRAM(uint8_t port) {
    // The ModeChangeCommand object is constructed before the jump is sent and destroyed after Run
    // returns, so it spans the whole command; VC_LDR_JumpToLoader does the same.
    const ModeChangeCommand change(port, platform::ModeChangeKind::ProgramRamJump);
    return Run(port, LdrJumpToPRAM, {});
}

int VC_LDR_JumpToLoader(uint8_t port, uint8_t event) {
    const ModeChangeCommand change(port, platform::ModeChangeKind::LoaderJump);
    return Run(port, LdrJumpToLoader, {event});
}

int VC_LDR_ReadReg(uint8_t port, uint32_t address, uint8_t* value) {
    std::array<uint8_t, kSectorSize> reply{};
    // address fills bytes 3-6; the register value is the reply's first byte, written out only on
    // success and with a non-null value.
    const int result = RunReply(port, LdrReadReg, {address}, reply);
    if (result == 1 && value != nullptr)
        *value = reply[0];
    return result;
}

// memType goes to byte 3 and address to bytes 4-7, for the write below as well; the sector count
// is the caller's.
int VC_LDR_ReadRAM(uint8_t port, uint8_t memType, uint32_t address, uint8_t* buffer, uint32_t sectors) {
    return Run(port, LdrReadRAM, {memType, address}, buffer, sectors);
}

int VC_LDR_WriteRAM(uint8_t port, uint8_t memType, uint32_t address, uint8_t* buffer, uint32_t sectors) {
    return Run(port, LdrWriteRAM, {memType, address}, buffer, sectors);
}

// The four arguments fill bytes 3-6 in order, one byte each.
int VC_LDR_ReadFlashID(uint8_t port, uint8_t channel, uint8_t ce, uint8_t option1, uint8_t option2, uint8_t* buffer,
                       uint32_t sectors) {
    return Run(port, LdrReadFlashID, {channel, ce, option1, option2}, buffer, sectors);
}

int VC_LDR_ReadPage(uint8_t port, const VcPageAddr& addr, uint8_t* buffer, uint32_t sectors) {
    return RunPage(port, LdrReadPage, addr, buffer, sectors);
}

int VC_GDP_ReadPage(uint8_t port, const VcPageAddr& addr, uint8_t* buffer, uint32_t sectors) {
    return RunPage(port, GdpReadPage, addr, buffer, sectors);
}

int VC_LDR_WritePage(uint8_t port, const VcPageAddr& a, uint8_t slotBitmap, uint8_t* buffer, uint32_t sectors) {
    // Built by hand rather than through RunPage because byte 16 must be patched between Build and
    // Send; Send still applies the kVcMaxPageSectors limit.
    VendorCmdBlock block =
        Build(port, LdrWritePage, {a.channel, a.bank, a.block, a.page, a.eccMode, a.option1, a.option2, a.value});
    block[16] = slotBitmap; // SATA command sector only
    return Send(port, LdrWritePage, block, buffer, sectors);
}

int VC_LDR_EraseBlock(uint8_t port, uint8_t channel, uint8_t bank, uint16_t block, uint8_t byte8, uint8_t byte7) {
    // The arguments are reordered here: block fills bytes 5-6, byte7 goes to byte 7 and byte8 to
    // byte 8, though byte8 comes first in the signature.
    return Run(port, LdrEraseBlock, {channel, bank, block, byte7, byte8});
}

// Diagnostic-program commands.

int VC_GDP_GetReturn(uint8_t port, uint8_t* status, uint8_t* extra) {
    LogPrint("VC GDP_GetReturn\r\n");
    std::array<uint8_t, kSectorSize> reply{};
    // A failed command returns 2 with status and extra untouched.
    if (RunReply(port, GdpGetReturn, {}, reply) != 1)
        return 2;
    // On bridge-path ports the status is the reply's first byte with no tag check, and extra is
    // never written.
    if (IsBridgePathPort(port)) {
        if (status != nullptr)
            *status = reply[0];
        return 1;
    }
    // SATA replies carry kVendorSataTag first; a wrong tag returns 3 without writing status or
    // extra, otherwise status and extra are bytes 1 and 2.
    if (reply[0] != kVendorSataTag)
        return 3;
    if (status != nullptr)
        *status = reply[1];
    if (extra != nullptr)
        *extra = reply[2];
    return 1;
}

int VC_GDP_StartProg2(uint8_t port, uint8_t option) {
    // option goes to byte 3; the one reply sector is read into scratch and dropped.
    return Run(port, GdpStartProg2, {option});
}

int VC_GDP_StartProg3(uint8_t port, uint8_t option) {
    return Run(port, GdpStartProg3, {option});
}

// SATA-only header: on bridge-path ports bytes 0-2 go out as 0.
int VC_GDP_StartProg5(uint8_t port, uint8_t option) {
    return Run(port, GdpStartProg5, {option});
}

int VC_GDP_PreCheckCodeBlock(uint8_t port, uint8_t ucSearchtype, uint8_t ucCB_threshold) {
    LogPrint("################ VC_GDP_PreCheckCodeBlock   ucSearchtype = %d, ucCB_threshold = %d \n ", ucSearchtype,
             ucCB_threshold);
    // bCheckCBLoop fills byte 5 from the settings at call time; only its low byte is sent.
    return Run(port, GdpPreCheckCodeBlock, {ucSearchtype, ucCB_threshold, AP_INIState.bCheckCBLoop});
}

int VC_GDP_StartProg7(uint8_t port, uint8_t option) {
    // option is split: its top two bits go to byte 3 and its low six bits to byte 4, both
    // SATA-only slots, so bridge-path ports receive neither. Example: 0xC5 gives 3 and 0x05.
    return Run(port, GdpStartProg7, {static_cast<uint32_t>(option >> 6), static_cast<uint32_t>(option & 0x3F)});
}

int VC_GDP_GetPreCheckResult(uint8_t port, uint8_t* buffer, uint32_t sectors) {
    return Run(port, GdpGetPreCheckResult, {}, buffer, sectors);
}

int VC_GDP_ReadFlashModule(uint8_t port, uint8_t* buffer, uint32_t sectors) {
    // Byte 3 carries bCheckUNIC and byte 4 the current IsAutoDetect value, loaded with relaxed
    // ordering.
    return Run(port, GdpReadFlashModule, {AP_INIState.bCheckUNIC, IsAutoDetect.load(std::memory_order_relaxed)}, buffer,
               sectors);
}

int VC_GDP_GetErrorCount(uint8_t port, uint8_t* buffer, uint32_t sectors) {
    return Run(port, GdpGetErrorCount, {}, buffer, sectors);
}

int VC_GDP_ReadPageCh(uint8_t port, const VcPageAddr& addr, uint8_t* buffer, uint32_t sectors) {
    return RunPage(port, GdpReadPageCh, addr, buffer, sectors);
}

int VC_GDP_ReadSPI(uint8_t port, uint32_t offset, uint32_t length, uint8_t* buffer, uint32_t sectors) {
    return Run(port, GdpReadSPI, {offset, length}, buffer, sectors);
}

int VC_GDP_WriteSPI(uint8_t port, uint32_t offset, uint32_t length, uint8_t* buffer, uint32_t sectors) {
    return Run(port, GdpWriteSPI, {offset, length}, buffer, sectors);
}

int VC_GDP_GetFlashParam(uint8_t port, uint8_t param1, uint8_t param2, uint8_t* sector) {
    // Fixed one-sector read, so sector must hold kSectorSize bytes; the same holds for CheckVID,
    // InitDram, GetNandSweepResult and GetLoopResult.
    return Run(port, GdpGetFlashParam, {param1, param2}, sector);
}

int VC_GDP_CheckVID(uint8_t port, uint8_t param1, uint8_t param2, uint8_t* sector) {
    return Run(port, GdpCheckVID, {param1, param2}, sector);
}

int VC_GDP_Init(uint8_t port, uint8_t* buffer32) {
    return Run(port, GdpInit, {}, buffer32);
}

int VC_GDP_FlashDiagnostic(uint8_t port, uint8_t type, uint16_t value, uint8_t param, uint8_t* result) {
    std::array<uint8_t, kSectorSize> reply{};
    // type goes to byte 3, value to bytes 4-5 and param to byte 6.
    const int r = RunReply(port, GdpFlashDiagnostic, {type, value, param}, reply);
    // result is written on every path: reply byte 1 when the command succeeded and byte 0 is 1,
    // else 0xFF.
    if (result != nullptr)
        *result = (r == 1 && reply[0] == 1) ? reply[1] : 0xFF;
    return r;
}

int VC_GDP_DramDiagnostic(uint8_t port, uint8_t* buffer, uint32_t sectors) {
    return Run(port, GdpDramDiagnostic, {}, buffer, sectors);
}

int VC_GDP_GetDefectTable(uint8_t port, uint8_t* buffer, uint32_t sectors) {
    return Run(port, GdpGetDefectTable, {}, buffer, sectors);
}

int VC_GDP_TestRemapTable(uint8_t port, uint8_t param, uint8_t* buffer, uint32_t sectors) {
    return Run(port, GdpTestRemapTable, {param}, buffer, sectors);
}

int VC_GDP_InitDram(uint8_t port, uint8_t* sector) {
    return Run(port, GdpInitDram, {}, sector);
}

int VC_GDP_NandSweep(uint8_t port, uint8_t param, uint8_t* buffer32) {
    // Bridge-path ports get neither param, an S slot, nor the header bytes; 32 sectors go out from
    // buffer32.
    return Run(port, GdpNandSweep, {param}, buffer32);
}

int VC_GDP_GetNandSweepResult(uint8_t port, uint8_t* sector) {
    return Run(port, GdpGetNandSweepResult, {}, sector);
}

int VC_GDP_TestProgramTime(uint8_t port, uint8_t param1, uint8_t param2, uint16_t value) {
    // On bridge-path ports this sends opcode 0x43 instead of 0x50, as GetProgramTime sends 0x44
    // instead of 0x51; the reply is discarded.
    return Run(port, GdpTestProgramTime, {param1, param2, value});
}

int VC_GDP_GetProgramTime(uint8_t port, uint8_t* buffer, uint32_t sectors) {
    return Run(port, GdpGetProgramTime, {}, buffer, sectors);
}

int VC_GDP_GetThermal(uint8_t port, uint8_t mode, uint8_t* buffer, uint32_t sectors) {
    return Run(port, GdpGetThermal, {mode}, buffer, sectors);
}

int VC_GDP_PrepareThermal(uint8_t port, uint8_t* buffer, uint32_t sectors) {
    return Run(port, GdpPrepareThermal, {}, buffer, sectors);
}

int VC_GDP_ScanResultBlk(uint8_t port) {
    LogPrint("VC GDP_ScanResultBlk\r\n");
    // RDTSearchRange is cut to one byte at byte 3; the reply is discarded.
    return Run(port, GdpScanResultBlk, {AP_RDT_Param.RDTSearchRange});
}

int VC_GDP_GetResultBlk(uint8_t port, uint8_t* buffer, uint32_t sectors) {
    LogPrint("VC GDP_GetResultBlk\r\n");
    return Run(port, GdpGetResultBlk, {}, buffer, sectors);
}

int VC_RDT_SORT_STATUS(uint8_t port, uint8_t param, uint8_t* buffer32) {
    // RDTStop goes to byte 3 and param to byte 4; 32 sectors are read into buffer32.
    return Run(port, RdtSortStatus, {AP_RDT_Param.RDTStop, param}, buffer32);
}

// value2 fills bytes 5-6, loopCount 7-10 and mode 11, and bytes 12-13 always carry 0x0080; the
// data phase is Out with the caller's count.
int VC_GDP_PatternLoop(uint8_t port, uint16_t value1, uint16_t value2, uint32_t loopCount, uint8_t mode,
                       uint8_t* buffer, uint32_t sectors) {
    // Bytes 3-4 hold value1 big-endian; byte 4 reaches SATA ports only.
    return Run(
        port, GdpPatternLoop,
        {static_cast<uint32_t>(value1 >> 8), static_cast<uint32_t>(value1 & 0xFF), value2, loopCount, mode, 0x0080},
        buffer, sectors);
}

int VC_GDP_GetLoopResult(uint8_t port, uint8_t* sector) {
    return Run(port, GdpGetLoopResult, {}, sector);
}

int VC_GDP_CheckM26N28(uint8_t port, uint16_t value) {
    // value fills bytes 3-4; the reply is discarded.
    return Run(port, GdpCheckM26N28, {value});
}

int VC_GDP_GetM26N28Result(uint8_t port, uint8_t* buffer, uint32_t sectors) {
    return Run(port, GdpGetM26N28Result, {}, buffer, sectors);
}

int VC_GDP_CheckPowerProgramBlock(uint8_t port, uint8_t param1, uint8_t param2, uint16_t block) {
    // param1 goes to byte 3, param2 to byte 4 and block to bytes 5-6; CheckPowerReadBlock uses the
    // same layout and also discards its reply.
    return Run(port, GdpCheckPowerProgramBlock, {param1, param2, block});
}

int VC_GDP_CheckPowerReadBlock(uint8_t port, uint8_t param1, uint8_t param2, uint16_t block) {
    return Run(port, GdpCheckPowerReadBlock, {param1, param2, block});
}

// Controller test buffer.

int VC_TST_ReadBuffer(uint8_t port, uint8_t param, uint32_t address, uint8_t* buffer, uint32_t sectors) {
    return Run(port, TstReadBuffer, {param, address}, buffer, sectors);
}

int VC_TST_WriteBuffer(uint8_t port, uint8_t param, uint32_t address, uint8_t* buffer, uint32_t sectors) {
    return Run(port, TstWriteBuffer, {param, address}, buffer, sectors);
}

// System-firmware commands.

int VC_SYS_GetFwBadList(uint8_t port, uint8_t param1, uint8_t param2, uint32_t value, uint8_t* buffer,
                        uint32_t sectors) {
    // param1 goes to byte 3, param2 to byte 4 and value to bytes 12-15; bytes 5-11 stay as built,
    // and bridge-path ports get a zero header.
    return Run(port, SysGetFwBadList, {param1, param2, value}, buffer, sectors);
}

int VC_SYS_EraseAll(uint8_t port) {
    return Run(port, SysEraseAll, {});
}

int VC_SYS_ReadPage(uint8_t port, uint8_t param, uint8_t bank, uint16_t blockUnit, uint16_t page, uint8_t eccMode,
                    uint8_t scramble, uint32_t byteOffset, uint8_t* buffer, uint32_t sectors) {
    // The page layout without byte 11: byteOffset fills bytes 12-15, and counts above
    // kVcMaxPageSectors are refused.
    return Run(port, SysReadPage, {param, bank, blockUnit, page, eccMode, scramble, byteOffset}, buffer, sectors);
}

int VC_SYS_SetDeviceInfo(uint8_t port, uint8_t param, std::span<const uint8_t, kDeviceInfoSize> info) {
    LogPrint("SetDeviceInfo Port(%d)\n", port);
    // Built first so that the copy of info lands after the header and param byte and is not
    // overwritten by them.
    VendorCmdBlock block = Build(port, SysSetDeviceInfo, {param});
    // Bytes 4-79; a bridge-path port receives bytes 4-11 of it only.
    std::copy(info.begin(), info.end(), block.bytes.begin() + 4);
    return Send(port, SysSetDeviceInfo, block);
}

int VC_SYS_SetPLD(uint8_t port, uint8_t param) {
    return Run(port, SysSetPLD, {param});
}

int VC_SYS_ClearSmartAttr(uint8_t port) {
    LogPrint("ClearSmartAttr Port(%d)\n", port);
    return Run(port, SysClearSmartAttr, {});
}

int VC_SYS_UnlockSYSFW(uint8_t port) {
    LogPrint("Unlock_SYSFW Port(%d)\n", port + 1);
    return Run(port, SysUnlockSYSFW, {});
}

int VC_SYS_SetSmartAttr(uint8_t port, uint8_t* sector) {
    // A null buffer is refused before anything is built, since the sector is both filled and sent
    // from it.
    if (sector == nullptr) {
        LogPrint("VC_SYS_SetSmartAttr Port(%d) refused: no data buffer\r\n", port + 1);
        return 2;
    }
    // The sector is built little-endian, unlike the big-endian slots of the command block.
    std::array<uint8_t, kSectorSize> data{};
    // Example: 0x11223344 at offset 0 gives bytes 44 33 22 11.
    auto putLe32 = [&data](std::size_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    const AP_INIState_T& s = AP_INIState;
    putLe32(0, s.dwSmartbitmap);
    const uint32_t values[10] = {s.dwSmart_0C_Value, s.dwSmart_C0_Value, s.dwSmart_09_Value, s.dwSmart_E9_Value,
                                 s.dwSmart_EA_Value, s.dwSmart_F1_Value, s.dwSmart_F2_Value, s.dwSmart_A8_Value,
                                 s.dwSmart_B1_Value, s.dwSmart_05_Value};
    // Ten values in 8-byte slots from byte 8: dwSmart_0C_Value at 8-11, dwSmart_05_Value at 80-83;
    // bytes 4-7 and the rest of the sector stay 0.
    for (std::size_t i = 0; i < 10; ++i)
        putLe32(8 + 8 * i, values[i]); // high 4 bytes stay 0
    // The whole sector overwrites the caller's kSectorSize bytes before it is sent as the one Out
    // sector.
    std::copy(data.begin(), data.end(), sector);
    return Run(port, SysSetSmartAttr, {}, sector);
}

int VC_SYS_EraseHeader(uint8_t port) {
    return Run(port, SysEraseHeader, {});
}
