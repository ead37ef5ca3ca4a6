/*
 * Loads the flash catalogue from Flash.ini and answers look-ups over it. LoadFlashList reads the
 * vendor names from [Vendor], then each vendor's section of parts, and parses every part value
 * with ParseFlashEntry, which walks a FlashEntryCursor over ReadAlnumToken words. All of it goes
 * into a staging copy, and that copy is written into FlashTable, FlashVendorNames,
 * FlashVendorStart, gFlashIniVer and the counts only when the whole file parsed. FindFlashByName
 * searches the list in force, while SetNandClass works on the chosen part's records in AP_INIState
 * and AP_FlashSet.
 */
#include "settings/flash_list.h"

#include "platform/line_ends.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/notifier.h"
#include "settings/profile_ini.h"
#include "zavuv/convert.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"

#include <cstdio>
#include <cstring>
#include <memory>

std::array<FlashRecord, kMaxFlashRecords> FlashTable{};
std::array<std::array<uint8_t, 7>, kSelectIDRows> SelectIDList{};
int SelectIDNum = 0;
std::array<std::array<char, kFlashVendorNameSize>, kMaxFlashVendors> FlashVendorNames{};
std::array<int, kMaxFlashVendors + 1> FlashVendorStart{};
std::string gFlashIniVer;
int nFlashVendorCount = 0;
int nFlashCount = 0;

namespace {

// The staging copy a load fills before anything in force changes; its table alone is 500 × 132 =
// 66,000 bytes, and LoadFlashList keeps it on the heap.
struct FlashListData {
    std::array<FlashRecord, kMaxFlashRecords> table{};
    std::array<std::array<char, kFlashVendorNameSize>, kMaxFlashVendors> vendorNames{};
    std::array<int, kMaxFlashVendors + 1> vendorStart{};
    std::string version;
    int vendorCount = 0;
    int recordCount = 0;
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

enum class ParseResult { Ok, NoWord, BadNumber };

// The parse position in one part's value: each reader first moves on by what the reader
// before it consumed, then takes the next word there.
struct FlashEntryCursor {
    std::string_view text;
    std::size_t pos = 0;
    std::size_t consumed = 0;
    std::string word;

    // Moves past the previous word before reading, so no word is read twice, and clamps the
    // position to the end so substr cannot throw. Example: on "BIC3 X", the first call takes BIC3
    // with consumed 4; the second starts at 4, skips the blank and takes X.
    bool Next() {
        pos += consumed;
        const int ok = ReadAlnumToken(text.substr(pos < text.size() ? pos : text.size()), word, consumed);
        return ok == 1;
    }
};

template <std::size_t N> ParseResult ReadFlashTextField(FlashEntryCursor& cur, char (&field)[N]) {
    if (!cur.Next()) {
        return ParseResult::NoWord;
    }
    settings::StoreText(field, cur.word);
    return ParseResult::Ok;
}

// The framework's integer conversion; the field keeps the low bits of the value.
template <typename T> ParseResult ReadFlashNumField(FlashEntryCursor& cur, T& field, std::string& conversionError) {
    if (!cur.Next()) {
        return ParseResult::NoWord;
    }
    const Converted<int32_t> v = StrToInt(cur.word);
    if (!v.ok) {
        conversionError = v.error;
        return ParseResult::BadNumber;
    }
    // For example, "300" in a uint8_t field stores 44, and "-1" in a uint16_t field stores 65535.
    field = static_cast<T>(static_cast<uint32_t>(v.value));
    return ParseResult::Ok;
}

// Parses one part's value into rec: the two text fields, then the 23 numbers in field order.
ParseResult ParseFlashEntry(std::string_view value, FlashRecord& rec, std::string& conversionError) {
    FlashEntryCursor cur;
    cur.text = value;
    ParseResult r = ReadFlashTextField(cur, rec.FlashUniName);
    if (r == ParseResult::Ok) {
        r = ReadFlashTextField(cur, rec.FlashFullName);
    }
    // Once any reader fails, r stays non-Ok and every later call does nothing, so the first
    // failure is returned and the fields after it keep the zeros of the fresh staging table.
    auto num = [&](auto& field) {
        if (r == ParseResult::Ok) {
            r = ReadFlashNumField(cur, field, conversionError);
        }
    };
    num(rec.ucFlashMaker);
    num(rec.ucCellType);
    num(rec.ucCEPerPackage);
    num(rec.wBlocks);
    num(rec.wPages);
    num(rec.wPageSize);
    num(rec.ucDiePerCE);
    num(rec.ucLDPCMode);
    for (int i = 0; i < 6; ++i) {
        num(rec.FlashID[i]);
    }
    num(rec.wExtendBlock);
    num(rec.wDieOffset);
    num(rec.PairPageId);
    num(rec.ucInterface);
    num(rec.ucPlanes);
    num(rec.dwEndurance);
    num(rec.bOPCmdType);
    num(rec.ucFlashParamByte);
    num(rec.GPIO);
    return r;
}

} // namespace

// Any character that is neither white space nor an ASCII letter or digit stops the word, so a
// separator such as a comma makes the next read return 0, and the part then fails with NoWord.
// Example: on "  B27A1,x" it skips 2 blanks, takes B27A1 and returns 1 with consumed 7.
int ReadAlnumToken(std::string_view text, std::string& word, std::size_t& consumed) {
    word.clear();
    consumed = 0;
    while (consumed < text.size() && IsSpace(text[consumed])) {
        ++consumed;
    }
    std::size_t taken = 0;
    while (consumed < text.size() && IsAlnum(text[consumed])) {
        // Characters past kFlashTokenMaxLength still count in consumed, so an over-long run is cut
        // short rather than split into two words.
        if (word.size() < kFlashTokenMaxLength) {
            word.push_back(text[consumed]);
        }
        ++consumed;
        ++taken;
    }
    return taken > 0 ? 1 : 0;
}

int LoadFlashList(const std::filesystem::path& path, int& vendorCount, int& recordCount) {
    const settings::ProfileIni ini(path);
    // A file with only CR line ends is refused before anything is read, and the counts handed back
    // are those of the list still in force.
    if (ini.CrOnlyLineEnds()) {
        settings::NotifyError("The file " + path.string() + " " + std::string(platform::kCrOnlyLineEndsText));
        vendorCount = nFlashVendorCount;
        recordCount = nFlashCount;
        return 0;
    }
    auto data = std::make_unique<FlashListData>();
    data->version = ini.ReadString("Version", "FlashIniVer", "N/A");

    int vendors = 0;
    for (; vendors < kMaxFlashVendors; ++vendors) {
        // Vendor keys run Name00, Name01, … and stop at the first missing one. The default "No"
        // marks a missing key, so a vendor named exactly "No" also ends the list.
        const std::string name = ini.ReadString("Vendor", StrPrintf("Name%2.2d", vendors), "No");
        if (name == "No") {
            break;
        }
        if (name.size() >= kFlashVendorNameSize) {
            // A cut name would look up another section and lose the vendor's parts.
            settings::NotifyError(StrPrintf("The vendor name %s of [Vendor] Name%2.2d is longer than %d characters!",
                                            name.c_str(), vendors, static_cast<int>(kFlashVendorNameSize) - 1));
            vendorCount = nFlashVendorCount;
            recordCount = nFlashCount;
            return 0;
        }
        settings::StoreText(data->vendorNames[vendors].data(), kFlashVendorNameSize, name);
    }

    // With no vendor at all the load fails, and the previous list stays in force.
    bool ok = vendors > 0;
    int count = 0;
    for (int v = 0; ok && v < vendors; ++v) {
        const std::string section(data->vendorNames[v].data());
        for (int i = 0;; ++i) {
            // Part keys run Name000, Name001, … with the same "No" end mark. A vendor with no
            // parts gets a start entry equal to the one before it.
            const std::string value = ini.ReadString(section, StrPrintf("Name%3.3d", i), "No");
            if (value == "No") {
                break;
            }
            if (count >= kMaxFlashRecords || value.size() > kFlashEntryMaxLength) {
                ok = false; // a list or an entry beyond the model's limits is refused, not cut
                break;
            }
            std::string conversionError;
            const ParseResult r = ParseFlashEntry(value, data->table[count], conversionError);
            if (r == ParseResult::BadNumber) {
                settings::NotifyError(conversionError);
            }
            if (r != ParseResult::Ok) {
                ok = false;
                break;
            }
            ++count;
        }
        if (ok) {
            // Entry 0 stays 0 from the zeroed staging copy. Two vendors with 3 and 2 parts give
            // starts 0, 3, 5, so vendor v owns the indices from start[v] up to start[v+1].
            data->vendorStart[v + 1] = count;
        }
    }

    // The list in force changes only here, so a failure anywhere above leaves every global as it
    // was.
    if (ok) {
        data->vendorCount = vendors;
        data->recordCount = count;
        FlashTable = data->table;
        FlashVendorNames = data->vendorNames;
        FlashVendorStart = data->vendorStart;
        gFlashIniVer = data->version;
        nFlashVendorCount = data->vendorCount;
        nFlashCount = data->recordCount;
    }
    vendorCount = nFlashVendorCount;
    recordCount = nFlashCount;
    return ok ? 1 : 0;
}

int FindFlashByName(std::string_view name) {
    // Compares at most the field's 32 bytes, so a name that fills the field without a NUL still
    // matches. A miss returns 0, the same as a match on the first record.
    for (int i = 0; i < nFlashCount && i < kMaxFlashRecords; ++i) {
        const FlashRecord& rec = FlashTable[static_cast<std::size_t>(i)];
        if (std::string_view(rec.FlashUniName, strnlen(rec.FlashUniName, sizeof rec.FlashUniName)) == name) {
            return i;
        }
    }
    return 0;
}

int FindIndexOfInt(const int* values, int count, int key) {
    for (int i = 0; values != nullptr && i < count; ++i) {
        if (values[i] == key) {
            return i;
        }
    }
    return 0;
}

void SetNandClass() {
    // Only the first four characters of the short name choose the class, so "B27A" and "B27Axyz"
    // map alike.
    const std::string_view uni(AP_INIState.FlashUniName, strnlen(AP_INIState.FlashUniName, 4));
    const std::size_t fullLen = strnlen(AP_FlashSet.FlashFullName, sizeof AP_FlashSet.FlashFullName);
    // An empty full name gives '\0', which leaves both TLC flags at 0.
    const char last = fullLen > 0 ? AP_FlashSet.FlashFullName[fullLen - 1] : '\0';
    AP_INIState.bIseTLC = last == 'e' ? 1 : 0;
    if (AP_INIState.bIseTLC) {
        LogPrint("Is - eTLC\n ");
    }
    AP_INIState.bIsiTLC = last == 'i' ? 1 : 0;
    if (AP_INIState.bIsiTLC) {
        LogPrint("Is - iTLC\n ");
    }

    struct Row {
        const char* code;
        int cls;
    };
    static constexpr Row kPlain[] = {{"BIC2", 0},  {"B16A", 2},  {"B17A", 3},  {"SKV4", 4},  {"B27A", 6},  {"N18A", 7},
                                     {"A19N", 8},  {"15NM", 9},  {"19NM", 10}, {"L06B", 11}, {"SSV4", 12}, {"B27B", 17},
                                     {"N28A", 18}, {"YMTC", 19}, {"SKV5", 20}, {"SKV6", 21}};
    // Class 22 covers any code not matched below, and BIC4 parts that are neither QLC nor TLC.
    int cls = 22;
    if (uni == "BIC3") {
        cls = 1;
        // On a BIC3 part, bEnPureMLC also forces ucNandmem to 3 in the compact record.
        if (AP_INIState.bEnPureMLC) {
            cls = 14;
            AP_Flash.ucNandmem = 3;
        }
    } else if (uni == "BOKB") {
        // Reads bIseTLC, so the flags above must be set first, and those in turn need AP_FlashSet
        // to hold the chosen part already.
        cls = AP_INIState.bIseTLC ? 13 : 5;
    } else if (uni == "BIC4") {
        cls = AP_FlashSet.ucCellType == 3 ? 15 : (AP_FlashSet.ucCellType == 2 ? 16 : 22);
    } else {
        for (const Row& row : kPlain) {
            if (uni == row.code) {
                cls = row.cls;
                break;
            }
        }
    }
    AP_INIState.beNandClassification = static_cast<uint8_t>(cls);
    LogPrint("######### - Set NandClass = %d \n", cls);
}
