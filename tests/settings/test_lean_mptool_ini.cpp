// The settings as a lean MP-tool INI: a load of the lean text gives byte-equal settings
// records to a load of the whole file, for the sample and for files with every key the readers
// take changed from its default, whatever the records held before the load.
#include "mptool_ini_fixture.h"
#include "settings/lean_mptool_ini.h"
#include "settings/profile_ini.h"

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// Everything a load fills, as bytes.
struct Loaded {
    std::vector<uint8_t> bytes;
};

Loaded Snapshot() {
    const auto r = MPToolIniRecords::FromGlobals();
    Loaded l;
    const auto add = [&l](const void* p, std::size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        l.bytes.insert(l.bytes.end(), b, b + n);
    };
    add(&r->ini, sizeof r->ini);
    add(&r->fw, sizeof r->fw);
    add(&r->rdt, sizeof r->rdt);
    add(r->identify, sizeof r->identify);
    add(&r->sw, sizeof r->sw);
    return l;
}

// The records before a load: all zero, or every byte 0xA5 (a station's own other settings).
void StartFrom(uint8_t fill) {
    ResetSettingsRecords();
    std::memset(&AP_INIState, fill, sizeof AP_INIState);
    std::memset(&AP_FwSet, fill, sizeof AP_FwSet);
    std::memset(&AP_RDT_Param, fill, sizeof AP_RDT_Param);
    std::memset(IdentiyData, fill, sizeof IdentiyData);
    for (auto* sw : {&SataBusMode, &EnNoCheckBridge, &EnableWorkOrder, &DumpDebugFile, &DumpPftFile, &DumpDBG,
                     &EnGodMode, &EnCheckefuse, &IsAutoDetect})
        sw->store(fill);
}

// What the readers look up in text, and the default each lookup takes for a missing key.
std::vector<IniLookup> LookupsOf(const std::string& text) {
    IniRestoreMainText(text);
    std::vector<IniLookup> lookups;
    IniRecordMainLookups(&lookups);
    auto r = MPToolIniRecords::FromGlobals();
    const bool ok = ReadMPToolIniSections(*r);
    IniRecordMainLookups(nullptr);
    EXPECT_TRUE(ok) << r->error;
    return lookups;
}

// A value the lookup cannot take for its default (and that every reader accepts); texts get a
// number of their own (n), so that no text equals another key's value that its default is.
std::string Changed(const IniLookup& l, std::size_t n) {
    char text[32];
    switch (l.kind) {
    case IniLookup::Kind::Int:
        return std::to_string(std::stoll(l.def) + 1);
    case IniLookup::Kind::Int64:
        return std::to_string(std::stoull(l.def) + 1);
    case IniLookup::Kind::Hex:
        std::snprintf(text, sizeof text, "0x%llX", std::stoull(l.def, nullptr, 16) + 1);
        return text;
    default:
        return l.def == std::to_string(100 + n) ? "99" : std::to_string(100 + n);
    }
}

using Keys = std::map<std::pair<std::string, std::string>, std::string>;

std::string TextOf(const Keys& keys) {
    std::string text, section;
    for (const auto& [where, value] : keys) {
        if (where.first != section)
            text += "[" + (section = where.first) + "]\r\n";
        text += where.second + "=" + value + "\r\n";
    }
    return text;
}

class LeanMPToolIniTest : public MPToolIniTest {
protected:
    // The records after a load of text, from a start state.
    Loaded LoadFrom(const std::string& text, uint8_t fill) {
        StartFrom(fill);
        EXPECT_TRUE(Load(text)) << notices_.texts().size();
        return Snapshot();
    }
    // The lean text of full, and the records of both loads compared from both start states.
    std::string ExpectSameRecords(const std::string& full) {
        std::string error;
        const std::optional<std::string> lean = settings::LeanMPToolIniText(full, &error);
        EXPECT_TRUE(lean) << error;
        if (!lean)
            return {};
        for (const uint8_t fill : {uint8_t{0}, uint8_t{0xA5}}) {
            const Loaded whole = LoadFrom(full, fill);
            const Loaded leaned = LoadFrom(*lean, fill);
            EXPECT_EQ(whole.bytes.size(), leaned.bytes.size());
            const auto at = std::mismatch(whole.bytes.begin(), whole.bytes.end(), leaned.bytes.begin());
            EXPECT_TRUE(at.first == whole.bytes.end())
                << "start " << int(fill) << ": records differ at byte " << (at.first - whole.bytes.begin());
        }
        return *lean;
    }
};

TEST_F(LeanMPToolIniTest, SampleLoadsToTheSameRecordsAndFitsTheSettingsPage) {
    const std::string full = testsupport::ReadFile(SampleMPToolIni());
    const std::string lean = ExpectSameRecords(full);
    EXPECT_LT(lean.size() + 1, 8192u) << "the sample's lean text fits even an 8 KB page";
    EXPECT_GT(full.size(), 16384u);
    // The keys whose missing value is another: EnInheritFW=0 (missing: 1) stays, a key at its
    // default goes; K 2's checks find [Setting] and the flash's name.
    EXPECT_NE(lean.find("\r\nEnInheritFW=0\r\n"), std::string::npos) << lean;
    EXPECT_EQ(lean.find("EnFlashPNnID="), std::string::npos) << lean;
    EXPECT_EQ(lean.rfind("[Setting]\r\n", 0), 0u);
    EXPECT_EQ(IniTextValue(lean, "FlashSetting", "FlashUniName"), IniTextValue(full, "FlashSetting", "FlashUniName"));
}

// Every key the readers take, changed from its default: first all of them (collected until no
// new key is read), then again with the switches that make the readers take the other keys
// (the second WWN texts, the RDT limit set).
TEST_F(LeanMPToolIniTest, EveryKeyChangedLoadsToTheSameRecords) {
    Keys keys;
    for (int round = 0; round < 8; ++round) {
        const std::size_t before = keys.size();
        for (const IniLookup& l : LookupsOf(TextOf(keys)))
            if (l.kind != IniLookup::Kind::Section)
                keys.emplace(std::pair{l.section, l.key}, Changed(l, keys.size()));
        if (keys.size() == before)
            break;
    }
    Keys other = keys;
    other[{"FwSetting", "EnWWN"}] = "0";
    other[{"RDT", "RunSortingMode"}] = "4";
    other[{"RDT", "bRDTSortMode"}] = "2";
    for (const IniLookup& l : LookupsOf(TextOf(other)))
        if (l.kind != IniLookup::Kind::Section)
            other.emplace(std::pair{l.section, l.key}, Changed(l, other.size()));
    EXPECT_GT(keys.size(), 900u);
    for (const Keys* variant : {&keys, &other}) {
        const std::string full = TextOf(*variant);
        std::vector<IniLookup> taken;
        for (const IniLookup& l : LookupsOf(full))
            if (l.kind != IniLookup::Kind::Section)
                taken.push_back(l);
        const std::string lean = ExpectSameRecords(full);
        // Every key the readers take gets a value other than its default, so the lean text
        // holds every one of them.
        for (const IniLookup& l : taken) {
            EXPECT_TRUE(l.differs) << l.section << " " << l.key << " default " << l.def;
            EXPECT_EQ(IniTextValue(lean, l.section, l.key), variant->at({l.section, l.key}))
                << l.section << " " << l.key;
        }
    }
}

// The [Setting] keys the window reads through the profile reader follow the same rule: a value
// other than the missing one is kept, and reads back the same (blanks at its ends too).
TEST_F(LeanMPToolIniTest, WindowKeysKeepTheirValues) {
    const std::string full =
        "[Setting]\r\nLogPath=D:\\logs\r\nBackGroundText=\" Line 3 \"\r\nBackGroundColor=clWindow\r\n"
        "[FlashSetting]\r\nFlashUniName=WBG\r\n";
    const std::string lean = ExpectSameRecords(full);
    const settings::ProfileIni profile(std::filesystem::path(), lean);
    EXPECT_EQ(profile.ReadString("Setting", "LogPath", "log"), "D:\\logs");
    EXPECT_EQ(profile.ReadString("Setting", "BackGroundText", ""), " Line 3 ");
    EXPECT_EQ(lean.find("BackGroundColor"), std::string::npos) << lean;
}

// What an MP download keeps in page 52 for K 3: the settings whole when they fit with their end,
// else their lean text (the sample's 19.5 KB do not fit 16 KB), else nothing, never a cut text.
TEST_F(LeanMPToolIniTest, PageTextIsWholeOrLeanOrNone) {
    const std::string sample = testsupport::ReadFile(SampleMPToolIni());
    const std::optional<std::string> lean = settings::LeanMPToolIniText(sample);
    ASSERT_TRUE(lean);
    const std::string small = "[Setting]\r\n; a comment the station keeps\r\nEnK1K2K3=1\r\n";
    struct Case {
        const char* what;
        std::string text;
        std::size_t room;
        std::string kept;
    };
    const Case cases[] = {
        {"a text with room for its end", small, small.size() + 1, small},
        {"a text without room for its end", small, small.size(), settings::LeanMPToolIniText(small).value()},
        {"the sample in 16 KB", sample, 16384, *lean},
        {"the sample in 8 KB", sample, 8192, *lean},
        {"the sample's lean text without room for its end", sample, lean->size(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IniRestoreMainText(c.text);
        EXPECT_EQ(settings::MPToolIniPageText(c.room), c.kept);
        EXPECT_EQ(IniGetMainText(), c.text);
    }
}

// A text the readers refuse has no lean form; the engine's own text is left as it was.
TEST_F(LeanMPToolIniTest, RefusedTextGivesNothing) {
    IniRestoreMainText("[Setting]\r\nKeep=1\r\n");
    std::string error;
    EXPECT_FALSE(settings::LeanMPToolIniText("[DeviceSetting]\r\nSerialNum=" + std::string(80, '1') + "\r\n", &error));
    EXPECT_NE(error.find("SerialNum"), std::string::npos) << error;
    EXPECT_EQ(IniGetMainText(), "[Setting]\r\nKeep=1\r\n");
}

} // namespace
