// Layout of the settings records and the run-state access of port workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "records/ap_inistate_layout.h"
#include "records/records.h"

namespace {

// Searches the layout table by name from the start and returns null when no entry matches, so a
// renamed or dropped field fails the ASSERT_NE in the pin loop, naming the pin, instead of being
// dereferenced.
const APINIStateField* FindField(std::string_view name) {
    auto it = std::find_if(kAPINIStateLayout.begin(), kAPINIStateLayout.end(),
                           [&](const APINIStateField& f) { return f.name == name; });
    return it == kAPINIStateLayout.end() ? nullptr : &*it;
}

TEST(APINIStateLayout, SizeAndFixedOffsets) {
    // Several fields sit at unaligned offsets (TimeOut is four bytes at 4807), so the record has
    // no padding; adding or widening any field changes this total.
    EXPECT_EQ(sizeof(AP_INIState_T), 11703u);
    struct Pin {
        const char* name;
        std::size_t offset;
        std::size_t size;
    };
    // Offsets that the drive's stored settings copy, the result viewers and the firmware rely on.
    const Pin pins[] = {
        {"totalCount", 0, 4},
        {"SerialNum", 8, 22},
        {"DefectBBCount", 3958, 256},
        {"dwModuleBad", 4214, 512},
        {"ProductModel", 4726, 80},
        {"TimeOut", 4807, 4},
        {"ConnectDevNum", 4811, 1},
        {"enTestItemIndex", 4855, 44},
        {"SetMaxLBAValue", 4914, 8},
        {"ucDRAMPatin19", 5503, 30},
        {"ucDRAMPatinRoot", 5533, 200},
        {"Channel", 5990, 1},
        {"FwBankSet", 5993, 8},
        {"enLaterToEarly", 6038, 1},
        {"bBank_Ch_Remap", 6117, 32},
        {"wSortRsltBlk", 6286, 128},
        {"TProgramTimeThreshold", 6622, 4},
        {"En_FWUI", 6740, 1},
        {"bUnbalance", 6777, 1},
        {"FWDPD", 7453, 540},
        {"fDieCapacity", 7995, 4},
        {"wDisableDozLog", 8005, 2},
        {"abCh0PosOfPCB", 8017, 80},
        {"sDeviceSerialNum", 8415, 640},
        {"dwReadDisturbOpenBlock", 9080, 4},
        {"FwLogBlkUnitQnty", 9084, 2},
        {"b_die_2_cech_GDP", 9143, 64},
        {"wCheckPowerResult", 9452, 768},
        {"sDeviceWWN", 10276, 320},
        {"EnSmartC5Enable", 10812, 1},
        {"bFWLaterBBTh", 10834, 1},
        {"ToolPath", 10881, 260},
        {"bIndntifyBuf", 11148, 512},
        {"SCSICMDTOValue", 11662, 1},
        {"wPECycleValue", 11679, 2},
        {"EnKeepRDTWWN", 11684, 1},
        {"KT_FBBTh", 11694, 2},
        {"CheckTableFunBit", 11698, 1},
        {"NurbStation", 11702, 1},
    };
    // Checks the offset and size of each pin by name. For example, TimeOut must start at 4807 and
    // span 4 bytes, which ends exactly where ConnectDevNum begins at 4811.
    for (const Pin& pin : pins) {
        const APINIStateField* f = FindField(pin.name);
        ASSERT_NE(f, nullptr) << pin.name;
        EXPECT_EQ(f->offset, pin.offset) << pin.name;
        EXPECT_EQ(f->size, pin.size) << pin.name;
    }
}

TEST(APINIStateLayout, FieldsLeftOutOfTheListing) {
    std::set<std::string> unlisted;
    std::size_t listed = 0;
    for (const auto& f : kAPINIStateLayout) {
        if (f.listed)
            ++listed;
        else
            unlisted.insert(std::string(f.name));
    }
    // Adding a listed field raises this count, and an unlisted one changes the set below, so
    // either kind of change fails here.
    EXPECT_EQ(listed, 530u);
    const std::set<std::string> expected = {"FwLogBlkUnitQnty", "EnSmartC5Enable",
                                            "EraseHeader",      "KT_LBBTh",
                                            "KT_PFTh",          "KT_EFTh",
                                            "KT_ECCTh",         "KT_FBBTh",
                                            "bSpare",           "EnNandSweepMP",
                                            "CheckTableFunBit", "WordLinePage",
                                            "EnSwThrAuto",      "ForceDisableDummyBin",
                                            "NurbStation"};
    EXPECT_EQ(unlisted, expected);
}

// Stores multi-byte values and reads their raw bytes: 0x11223344 puts 0x44 at 4807 and 0x11 at
// 4810, and SetMaxLBAValue puts 0x08 at 4914 and 0x01 at 4921.
TEST(APINIStateLayout, FieldsAreLittleEndianAtTheirBytes) {
    AP_INIState_T s{};
    s.TimeOut = 0x11223344;
    s.SetMaxLBAValue = 0x0102030405060708ull;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&s);
    EXPECT_EQ(bytes[4807], 0x44);
    EXPECT_EQ(bytes[4810], 0x11);
    EXPECT_EQ(bytes[4914], 0x08);
    EXPECT_EQ(bytes[4921], 0x01);
}

TEST(OtherRecords, TimingSetAndGlobalPageMap) {
    EXPECT_EQ(sizeof(NandTimingSet_T), 160u);
    // The offset of dnphy_io_delay is the sum 2+12+10+2+32 = 58.
    EXPECT_EQ(offsetof(NandTimingSet_T, dnphy_io_delay), 2u + 12u + 10u + 2u + 32u);
    AP_FlashSet.wPageMap[5] = 9;
    // A write through AP_FlashSet.wPageMap is read back through wPageMap, and the slot is then set
    // back to 0.
    EXPECT_EQ(wPageMap[5], 9);
    AP_FlashSet.wPageMap[5] = 0;
}

TEST(RunState, WorkerWritesGoToItsOwnCopy) {
    // The global is zeroed first so the zero checks below prove that the worker never wrote it,
    // and it is zeroed again at the end for later tests.
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    AP_INIState_T copy{};
    std::thread worker([&] {
        // Binds this thread to `copy`, so RunINIState() returns `copy` here.
        RunINIStateScope scope(copy);
        RunINIState().bFWMode = 3;
        RunINIState().ucLdBKBKlocation = 7;
        SetDefectBBCount(5, 42);
        SetModuleBad(5, 0x1234);
        SetDefectBBCount(128, 1); // outside the port range: ignored
        SetDefectBBCount(-1, 1);
    });
    worker.join();
    // The unary + promotes the byte so that gtest prints a number rather than a character.
    EXPECT_EQ(+copy.bFWMode, 3);
    EXPECT_EQ(+copy.ucLdBKBKlocation, 7);
    EXPECT_EQ(+copy.DefectBBCount[5], 42);
    EXPECT_EQ(+AP_INIState.bFWMode, 0) << "a worker never writes the UI thread's record";
    EXPECT_EQ(+AP_INIState.ucLdBKBKlocation, 0);
    EXPECT_EQ(GetDefectBBCount(5), 42) << "per-port results are published";
    EXPECT_EQ(GetModuleBad(5), 0x1234u);
    EXPECT_EQ(GetDefectBBCount(128), 0);
    // After the join, this thread was never bound, so it gets the global record.
    EXPECT_EQ(&RunINIState(), &AP_INIState) << "unbound threads use the program-wide record";
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
}

} // namespace
