/*
 * Turns one port's error code, detail code and error-data block into the viewer's lines.
 * ErrorMessageLines builds a Lines object, and its Build picks a handler by error code. Each
 * handler reads the block through Reader, which returns 0 for any byte past the end, so a short or
 * empty block gives zero values. Decoded passes a run of fixed-size records to ParseGDPErrorLog
 * and adds the decoded text as one entry. Lines holds a reference to the inputs, so it lives only
 * for the one call, and the lines come back in the order the handlers add them.
 */
#include "dialogs/error_message_lines.h"

#include "zavuv/error_code_table.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <cstring>

namespace {

// Bounds-checked view of the error-data block: every read past the end yields zero bytes, never an
// out-of-range access.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> b) : b_(b) {}
    uint8_t Byte(std::size_t at) const { return at < b_.size() ? b_[at] : 0; }
    // Little-endian: the byte at at+3 is shifted in first and ends up highest. Bytes 01 00 00 00
    // give 1, and FF FF FF FF gives -1. A read that runs partly past the end fills the missing
    // high bytes with 0.
    int32_t I32(std::size_t at) const {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | Byte(at + static_cast<std::size_t>(i));
        return static_cast<int32_t>(v);
    }
    uint16_t U16(std::size_t at) const { return static_cast<uint16_t>(Byte(at) | (Byte(at + 1) << 8)); }
    // An empty span, not a throw, when `at` is at or past the end, so callers can slice freely.
    std::span<const uint8_t> From(std::size_t at) const { return at < b_.size() ? b_.subspan(at) : b_.subspan(0, 0); }

private:
    std::span<const uint8_t> b_;
};

// A row outside the table gives an "Unknown error code" line. The strnlen bound stops at the
// field's size, so a failure text that fills its field with no terminator is still read only
// within the field.
std::string FailText(int row) {
    if (row < 0 || row >= kErrorCodeCount)
        return StrPrintf("Unknown error code %d", row);
    const char* t = ErrorCodeTable[static_cast<std::size_t>(row)].failureText;
    return std::string(t, strnlen(t, sizeof ErrorCodeTable[0].failureText));
}

class Lines {
public:
    explicit Lines(const ErrorViewInputs& in) : in_(in), r_(in.block) {}
    std::vector<std::string> out;

    void Add(std::string s) { out.push_back(std::move(s)); }

    // Records decoded from byte `from`: n of them, but never past the block's end.
    void Decoded(int n, std::size_t from) {
        const std::span<const uint8_t> rest = r_.From(from);
        // How many whole records the remaining bytes hold. A count byte larger than that is cut
        // down by the clamp, so the parser never gets a count beyond the bytes it is given.
        const int fit = static_cast<int>(rest.size() / kGdpErrorLogSize);
        std::string text;
        ParseGDPErrorLog(std::clamp(n, 0, fit), rest, text, nullptr, in_.scanList);
        // The viewer's text buffer holds 8192 bytes.
        if (text.size() > 8191)
            text.resize(8191);
        Add(std::move(text));
    }

    void FlashInterface() {
        switch (in_.detail) {
        case 64:
            Add("#FlashInterfaceTest - Check control sram fail");
            break;
        case 65:
            Add("#FlashInterfaceTest - Check nand reset fail");
            break;
        case 66:
            Add("#FlashInterfaceTest - Check block ecc fail");
            break;
        case 67:
            Add("#FlashInterfaceTest - Check data path fail");
            LogPrint("_GDP_ERROR_LOG size = %x \n", 32u);
            // The record count is the block's byte 0, and the records start at byte 32.
            Decoded(r_.Byte(0), 32);
            break;
        case 68:
            Sweep();
            break;
        case 69:
            Add("#FlashInterfaceTest - Command fail");
            break;
        default:
            break;
        }
    }

    void Sweep() {
        // maxLoop is the loop count that each per-cell error count is shown against.
        const int maxLoop = r_.I32(0);
        Add("#FlashInterfaceTest - Check Nand Sweep fail");
        Add(StrPrintf("MaxLoop = %d \n", maxLoop));
        for (int ch = 0; ch < std::min(in_.channels, 4); ++ch)
            for (int bk = 0; bk < std::min(in_.banks, 8); ++bk) {
                // Each channel has 8 four-byte cells, 32 bytes in all. For ch 1 and bk 2, cell is
                // 40, so the count shown over maxLoop is read at byte 172 and the bracketed value
                // at byte 44. The loops cap channels at 4 and banks at 8, which keeps both arrays
                // inside bytes 4 to 259.
                const std::size_t cell = static_cast<std::size_t>(ch * 32 + bk * 4);
                Add(StrPrintf("ErrorBitCnt[%d][%d] = (%d/%d)|(%d) \n", ch, bk, r_.I32(132 + cell), maxLoop,
                              r_.I32(4 + cell)));
            }
        Add(StrPrintf("TotalErrorBit = %d \n", r_.I32(260)));
        Add(StrPrintf("TotalErrorCnt = %d \n", r_.I32(264)));
        Add(StrPrintf("TotalErrorBit = %d \n", r_.I32(260)));
        // Byte 274 gives the channel, 275 the bank, a 16-bit page at 268 and the error count at
        // 270.
        Add(StrPrintf("Max error bit at CH%d/BK%d page%d = %d \n", r_.Byte(274), r_.Byte(275), r_.U16(268),
                      r_.I32(270)));
    }

    void CheckPower() {
        Add("#Check Power -  fail");
        Add(StrPrintf("Program[%d],Read[%d],Erase[%d],Block[%d]\n", in_.cpProTh, in_.cpReadTh, in_.cpEraseTh,
                      in_.cpBlock));
        // Negative bank or die counts count as 0. For example, 4 banks with 2 dies per CE give 8
        // slots per channel, and the total is capped at 16.
        const int slotCount = std::min(std::max(in_.banks, 0) * std::max(in_.diesPerCE, 0), 16);
        for (int ch = 0; ch < std::min(in_.channels, 4); ++ch)
            for (int j = 0; j < slotCount; ++j) {
                // Without a checkPower callback every measurement prints as 0000.
                auto m = [&](int kind) { return in_.checkPower ? static_cast<int>(in_.checkPower(ch, j, kind)) : 0; };
                Add(StrPrintf("Check Power CH %d,BK %d : Program %04d, Read %04d, Erase %04d\n", ch, j, m(0), m(1),
                              m(2)));
            }
    }

    void Preformat() {
        switch (in_.detail) {
        case 240:
            Add("#Preformat - Erase code block Fail");
            break;
        case 241:
            Add("#Preformat - Inherit FW Fail!");
            Add("Please choose [Erase Search] or [Factory Default BB]");
            break;
        case 242:
            Add("#Preformat - Get RDT/SORT Result Fail");
            break;
        case 243:
            Add("#Preformat - Scan bad block fail");
            break;
        case 244:
            Add("#Preformat - Test Remap Table Fail");
            break;
        case 245:
            Add("#Preformat - Test Virtual Remap Table Fail");
            break;
        case 246:
            Add("#Preformat - Get or Create Defect Table Fail");
            break;
        case 247:
            Add("#Preformat - Inherit FW Fail!");
            Add("#Preformat - Inherit RDT/SORT Result Fail !");
            Add("Please choose [Erase Search] or [Factory Default BB]");
            break;
        case 248:
            Add("#Preformat - Inherit FW Fail!");
            Add(StrPrintf("#FW later BB Threshold is %d. This disk have %u later BB !", in_.fwLaterBBTh,
                          in_.laterBBCount));
            break;
        default:
            break;
        }
        // This runs after the switch for every detail code, including ones with no header line.
        // The count comes from byte 0 and the records start at byte 1.
        Decoded(r_.Byte(0), 1);
    }

    void Download() {
        const uint8_t k = r_.Byte(0), sub = r_.Byte(1);
        static const char* const kTables[] = {"defect", "early", "remap", "PARTIAL GOOD", "Smart page"};
        static const char* const kLoader[] = {
            "Write fill Info page fail",   "Write LDPC table fail",     "Write SYS Tables fail",
            "Write NAND table fail",       "#Sort Write LDPCPage fail", "#Sort Write Pattern Page fail",
            "Download Code To Flash fail", "Check LDBK every die fail", "Download code to SPI Fail!",
            "Write dummy page fail",       "Check pattern page fail !", "Check Sort FW bin fail !",
            "Wriet CERT page Fail!",       "Check FW bin fail !",       "Write MPTool ini fail !"};
        // k 208 to 212 picks kTables[k - 208], so 210 names "remap". Only 212 uses the wording
        // without "table". `sub` is printed as the channel.
        if (k >= 208 && k <= 212)
            Add(StrPrintf(k == 212 ? "ch %d %s compare fail" : "ch %d %s table compare fail", sub, kTables[k - 208]));
        else if (k == 224)
            Add("Erase SPI fail");
        else if (k == 225)
            Add("Write SPI fail");
        else if (k == 226)
            Add("Read SPI fail");
        else if (k == 216)
            Add("Download have ErrorLog in ErrorLog_SN.txt");
        else if (k == 217) {
            Add("Download To Loader Block fail");
            // Sub codes 160 to 174 map onto the 15 kLoader texts, so 160 is the first text and 174
            // the last. Any other sub adds only the header line.
            if (sub >= 160 && sub <= 174)
                Add(kLoader[sub - 160]);
        }
        // One page from byte 2, never past the block; a last short group shows its bytes only.
        const std::span<const uint8_t> dump = r_.From(2).first(std::min(in_.pageBytes, r_.From(2).size()));
        // Offsets count from byte 2 and print in hex. With pageBytes 20 the lines start 0000, 0008
        // and 0010, and the last line holds 4 bytes. pageBytes 0 prints no dump.
        for (std::size_t off = 0; off < dump.size(); off += 8) {
            std::string line = StrPrintf("%04X :", static_cast<unsigned>(off));
            const std::size_t n = std::min<std::size_t>(8, dump.size() - off);
            for (std::size_t i = 0; i < n; ++i)
                line += StrPrintf("%s %02X", i == 0 ? "" : ",", dump[off + i]);
            Add(line + "\n");
        }
    }

    void TableCheck() {
        // The group byte picks the message, and group values not listed here add nothing.
        const uint8_t g = r_.Byte(0);
        if (g >= 1 && g <= 12) {
            Add("Table compare fail");
            Add(StrPrintf("Page #%d is error", g));
        } else if (g == 13) {
            Add("CheckTables Jump to system fail");
        } else if (g == 14) {
            Add("CheckTables Get code block fail");
        } else if (g == 46 || g == 47) {
            Add("Table compare fail");
            Add(StrPrintf("Page #%d is error, NAND MEM", g));
        } else if (g == 187) {
            Add("The Later Bad Counts are too large");
            // The four counts are unaligned 32-bit reads at bytes 5, 9, 13 and 17. They print in
            // the order read, program, erase, ECC, not in the order of their offsets.
            Add(StrPrintf("Read fail count is (%d)\n", r_.I32(17)));
            Add(StrPrintf("Program fail count is (%d)\n", r_.I32(9)));
            Add(StrPrintf("Erase fail count is (%d)\n", r_.I32(5)));
            Add(StrPrintf("Uncorrectable ECC fail count is (%d)\n", r_.I32(13)));
        } else if (g == 224) {
            Add("Erase SPI fail");
        } else if (g == 225) {
            Add("Write SPI fail");
        }
    }

    // The table's fail text comes first. A kind outside 1 to 4 adds nothing after it.
    void ReadWrite(int c) {
        Add(FailText(c));
        const int32_t kind = r_.I32(0), lba = r_.I32(4);
        if (kind == 1) {
            Add(StrPrintf("Write fail on LBA(%d)", lba));
        } else if (kind == 2) {
            Add(StrPrintf("Read fail on LBA(%d)", lba));
        } else if (kind == 3) {
            // For a compare, the word offset is at byte 16, the expected value at 8 and the
            // received value at 12. Both values print as unsigned hex.
            Add(StrPrintf("Comapre fail on LBA(%d), offset(%d)(WORD)", lba, r_.I32(16)));
            Add(StrPrintf("expected(0x%X)", static_cast<unsigned>(r_.I32(8))));
            Add(StrPrintf("received(0x%X)", static_cast<unsigned>(r_.I32(12))));
        } else if (kind == 4) {
            Add("Jump to system fail");
        }
    }

    void MpSetting() {
        const uint8_t kind = r_.Byte(0);
        if (kind == 1) {
            Add(FailText(39));
            if (in_.settingsComparison)
                for (std::string& s : in_.settingsComparison())
                    Add(std::move(s));
        } else if (kind == 2) {
            Add("Check DPD fail!");
            // The count byte allows up to 255 pairs. The loop stops early at the first pair whose
            // second byte would lie at or past the block's end.
            const int n = r_.Byte(1);
            for (int i = 0; i < n; ++i) {
                const std::size_t at = 2 + 2 * static_cast<std::size_t>(i);
                if (at + 1 >= in_.block.size())
                    break;
                // Pairs are big-endian, unlike I32: bytes 01 20 print "Offset 0x120".
                Add(StrPrintf("Offset 0x%X is mismatch!", (r_.Byte(at) << 8) | r_.Byte(at + 1)));
            }
        }
    }

    void CodeBlocks() {
        // The empty entry keeps the header in the same place when neither inherit flag is set.
        if (in_.laterToEarly)
            Add("Inherit FW Fail, code block incomplete !!!\n");
        else if (in_.eraseReBuildBad)
            Add("Erase Search Fail, code block incomplete !!!\n");
        else
            Add("");
        Add("Get Code Block info page Fail , MAP:\n");
        Add(StrPrintf("Code Block Status[%d][%d] = Block3, Block2, Block1, Block0\n", in_.channels, in_.banks));
        for (int ch = 0; ch < std::min(in_.channels, 4); ++ch)
            for (int bk = 0; bk < std::min(in_.banks, 8); ++bk) {
                // One status byte per channel and bank, at byte ch * 8 + bk. Its low four bits
                // print as Block3 down to Block0, so 0x05 prints 0, 1, 0, 1.
                const uint8_t m = r_.Byte(static_cast<std::size_t>(ch * 8 + bk));
                Add(StrPrintf("Code Block Status[%d][%d] =     %d,     %d,     %d,     %d\n", ch, bk, (m >> 3) & 1,
                              (m >> 2) & 1, (m >> 1) & 1, m & 1));
            }
        Decoded(r_.Byte(0), 1);
    }

    // Error codes with no case here get the table's fail text. Code 97 adds lines only when byte 0
    // is 224, and codes 12 and 41 switch on whether byte 0 is 4.
    void Build() {
        const int c = in_.errorCode;
        switch (c) {
        case 1:
            // The header shows byte 0, which is also the record count that Decoded uses. The
            // records start at byte 34 here and at byte 33 for code 3.
            Add(StrPrintf("#FlashModule fail(%d)", r_.Byte(0)));
            Decoded(r_.Byte(0), 34);
            break;
        case 3:
            Add("#BusInterfaceTest fail");
            Decoded(r_.Byte(0), 33);
            break;
        case 4:
            FlashInterface();
            break;
        case 6:
            CheckPower();
            break;
        case 9:
            Preformat();
            break;
        case 10:
            Download();
            break;
        case 12:
            if (r_.Byte(0) == 4)
                Add("RWTest Jump to system fail");
            else
                Add(StrPrintf("RW test Fail at step %d", in_.rwTestStep));
            break;
        case 13:
        case 48:
            TableCheck();
            break;
        case 29:
        case 30:
        case 32:
            ReadWrite(c);
            break;
        case 39:
            MpSetting();
            break;
        case 41:
            Add(r_.Byte(0) == 4 ? "Clear Smart Jump to system fail" : "Clear smart fail !!!");
            break;
        case 45:
            CodeBlocks();
            break;
        case 97:
            if (r_.Byte(0) == 224) {
                Add("Check Sorting Result");
                Add(StrPrintf("CH%d, BK%d : Not find sorting result", r_.Byte(1), r_.Byte(2)));
            }
            break;
        default:
            Add(FailText(c));
            break;
        }
    }

private:
    const ErrorViewInputs& in_;
    Reader r_;
};

} // namespace

// Builds the lines for one port's error from the given inputs.
std::vector<std::string> ErrorMessageLines(const ErrorViewInputs& in) {
    Lines lines(in);
    lines.Build();
    return std::move(lines.out);
}
