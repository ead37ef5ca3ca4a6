// Serial numbers of a run: mask, End SN, counter carries, port order and recycled numbers.
#include "mprun/dispatcher.h"
#include "mprun/serial_numbers.h"
#include "platform/debug_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

void Set(char* field, std::size_t size, const char* text) {
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}

struct Settings {
    Settings() {
        std::memset(&s, 0, sizeof s);
        Set(s.SerialNum_String, sizeof s.SerialNum_String, "AB##%##");
        Set(s.SerialNum, sizeof s.SerialNum, "1234");
        Set(s.sMPTimebitmap, sizeof s.sMPTimebitmap, "5A3C21F");
        Set(s.UID, sizeof s.UID, "000000009");
        s.iSNLength = 7;
        s.enTestItemIndex[10] = 1;
        s.bSNAutoInc = 1;
        s.bSNDecimal = 1;
    }
    std::string Counter() const { return std::string(s.SerialNum, strnlen(s.SerialNum, sizeof s.SerialNum)); }
    AP_INIState_T s;
};

SerialAssignment Assign(Settings& st, RecycledSerials& r, PortSlots slots = {}) {
    std::string ppid, psid;
    return AssignSerial(st.s, 0, slots, r, ppid, psid);
}

} // namespace

TEST(SerialNumbers, MaskTakesCounterAndTimeCharactersInTurn) {
    EXPECT_EQ(ExpandSerialMask("AB##%##", "1234", "5A3C21F"), "AB12534");
    Settings st;
    RecycledSerials none;
    st.s.iSNLength = 5;
    EXPECT_EQ(Assign(st, none).serial, "AB125");
    st.s.iSNLength = 7;
    EXPECT_EQ(Assign(st, none).serial, "AB12535"); // the counter advanced to 1235
}

TEST(SerialNumbers, EndSerialComparesBytesAndIsExclusive) {
    EXPECT_EQ(CompareEndSerial("100", "99"), -1);
    EXPECT_EQ(CompareEndSerial("1234", "1234"), 0);
    EXPECT_EQ(CompareEndSerial("1235", "1234"), 1);
    Settings st;
    RecycledSerials none;
    st.s.bEndSN = 1;
    Set(st.s.EndSerialNum, sizeof st.s.EndSerialNum, "1234");
    const SerialAssignment a = Assign(st, none);
    EXPECT_TRUE(a.endReached);
    EXPECT_EQ(a.message, "Load SN = End SN,Port(1)Err(1234)");
    Set(st.s.EndSerialNum, sizeof st.s.EndSerialNum, "1233");
    EXPECT_EQ(Assign(st, none).message, "Load SN > End SN,Port(1)Err(1234)");
    Set(st.s.SerialNum, sizeof st.s.SerialNum, "100");
    Set(st.s.EndSerialNum, sizeof st.s.EndSerialNum, "99");
    EXPECT_FALSE(Assign(st, none).endReached);
}

TEST(SerialNumbers, CounterCarriesDecimalAndHex) {
    struct Case {
        const char* from;
        bool decimal;
        const char* to;
    };
    for (const Case& c : {Case{"0999", true, "1000"}, Case{"0009", false, "000A"}, Case{"00FF", false, "0100"}}) {
        Settings st;
        RecycledSerials none;
        Set(st.s.SerialNum, sizeof st.s.SerialNum, c.from);
        st.s.bSNDecimal = c.decimal;
        Assign(st, none);
        EXPECT_EQ(st.Counter(), c.to) << c.from;
    }
}

// A counter at its top value would wrap to all "0" and count the first numbers out again:
// the port is refused as at the End SN, and neither counter moves.
TEST(SerialNumbers, CounterAtItsTopRefusesThePortAndStays) {
    struct Case {
        const char* serial;
        bool snDecimal;
        const char* uid;
        bool uidDecimal;
        const char* message; // empty: the port runs
    };
    const Case cases[] = {
        {"FFFF", false, "000000009", true, "Load SN = last SN,Port(1)Err(FFFF)"},
        {"ffff", false, "000000009", true, "Load SN = last SN,Port(1)Err(ffff)"},
        {"9999", true, "000000009", true, "Load SN = last SN,Port(1)Err(9999)"},
        {"FFFE", false, "000000009", true, ""},
        {"9999", false, "000000009", true, ""}, // hexadecimal: 999A follows
        {"1234", true, "999999999", true, "Load WWN = last WWN,Port(1)Err(999999999)"},
        {"1234", true, "FFFFFFFFF", false, "Load WWN = last WWN,Port(1)Err(FFFFFFFFF)"},
    };
    for (const Case& c : cases) {
        Settings st;
        RecycledSerials none;
        Set(st.s.SerialNum, sizeof st.s.SerialNum, c.serial);
        Set(st.s.UID, sizeof st.s.UID, c.uid);
        st.s.bSNDecimal = c.snDecimal;
        st.s.bUIDAutoInc = 1;
        st.s.bUIDDecimal = c.uidDecimal;
        const SerialAssignment a = Assign(st, none);
        EXPECT_EQ(a.endReached, *c.message != '\0') << c.serial << " " << c.uid;
        EXPECT_EQ(a.message, c.message);
        const std::string uid(st.s.UID, strnlen(st.s.UID, sizeof st.s.UID));
        EXPECT_EQ(st.Counter() == c.serial, a.endReached) << c.serial;
        EXPECT_EQ(uid == c.uid, a.endReached) << c.uid;
    }
    // Without its auto-increment the lot's end passes the counter: its top value is refused too.
    Settings st;
    RecycledSerials none;
    Set(st.s.SerialNum, sizeof st.s.SerialNum, "9999");
    st.s.bSNAutoInc = 0;
    EXPECT_EQ(Assign(st, none).message, "Load SN = last SN,Port(1)Err(9999)");
    Set(st.s.SerialNum, sizeof st.s.SerialNum, "99F9");
    EXPECT_FALSE(Assign(st, none).endReached);
}

// The PSID is the drive owner's secret: the log shows its first four characters only.
TEST(SerialNumbers, PsidIsLoggedMasked) {
    std::vector<std::string> lines;
    platform::SetDebuggerSink([&lines](std::string_view line) { lines.emplace_back(line); });
    Settings st;
    RecycledSerials none;
    st.s.EnPSID = 1;
    std::string ppid, psid;
    AssignSerial(st.s, 0, PortSlots{"", "", "", "PSID5678SECRET", ""}, none, ppid, psid);
    platform::SetDebuggerSink({});
    EXPECT_EQ(psid, "PSID5678SECRET");
    std::string all;
    for (const std::string& l : lines)
        all += l;
    EXPECT_NE(all.find("pPortDevInfo->sPSID : PSID**********\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("5678SECRET"), std::string::npos) << all;
}

TEST(SerialNumbers, RecycledNumberGoesOutUnchangedAndNoNumberTwiceOverThreeRuns) {
    Settings st;
    Set(st.s.SerialNum, sizeof st.s.SerialNum, "0000");
    st.s.bSNErrReuse = 1;
    RecycledSerials recycled;
    std::set<std::string> issued;
    std::multiset<std::string> handedOut;
    // Three runs of four ports; in each run the second port's Download fails.
    for (int run = 0; run < 3; ++run) {
        std::vector<std::string> failed;
        for (int port = 0; port < 4; ++port) {
            const SerialAssignment a = Assign(st, recycled);
            EXPECT_TRUE(a.serialFromCounter) << a.serial; // a recycled number may go back again
            handedOut.insert(a.serial);
            if (port == 1)
                failed.push_back(a.serial);
            else
                EXPECT_TRUE(issued.insert(a.serial).second) << "issued twice: " << a.serial;
        }
        recycled = mprun::RebuildReuseList(failed, recycled);
    }
    // Every failed number came back once as it stood (no +1), the counter kept its sequence.
    EXPECT_EQ(handedOut.count("AB00500"), 1u);
    EXPECT_EQ(handedOut.count("AB00501"), 2u);
    EXPECT_EQ(handedOut.count("AB00502"), 1u);
    EXPECT_EQ(st.Counter(), "0010");
    // A bar-code port takes none of the list.
    RecycledSerials one = mprun::RebuildReuseList({"AB99599"}, {});
    st.s.EnBarCode = 1;
    EXPECT_EQ(Assign(st, one, PortSlots{"BC1", "", "", "", ""}).serial, "BC1");
    EXPECT_EQ(one.next, 0);
}

// One source per port: the operator's slot where the settings take it, the drive's own serial in
// a firmware update, else the counter, which then advances whatever the bar-code switches say;
// an empty serial in a run that writes it refuses the port and advances nothing.
TEST(SerialNumbers, EachPortTakesItsSourceAndACounterNumberIsNeverGivenTwice) {
    struct Case {
        const char* name;
        std::function<void(AP_INIState_T&)> change;
        PortSlots slots;
        std::string serial, wwn, counter, uid;
        bool refused = false;
    };
    const Case cases[] = {
        {"counter", [](AP_INIState_T&) {}, {}, "AB12534", "000000009", "1235", "000000009"},
        {"scanned serial",
         [](AP_INIState_T& s) { s.EnBarCode = 1; },
         {"SCAN1", "", "", "", ""},
         "SCAN1",
         "000000009",
         "1234",
         "000000009"},
        {"cancelled prompt",
         [](AP_INIState_T& s) { s.EnBarCode = 1; },
         {},
         "AB12534",
         "000000009",
         "1235",
         "000000009"},
        {"scanned WWN",
         [](AP_INIState_T& s) { s.EnBarCode = s.EnBarCodeWWN = s.bUIDAutoInc = 1; },
         {"SCAN1", "W1", "", "", ""},
         "SCAN1",
         "W1",
         "1234",
         "000000009"},
        {"cancelled WWN prompt",
         [](AP_INIState_T& s) { s.EnBarCode = s.EnBarCodeWWN = s.bUIDAutoInc = 1; },
         {"SCAN1", "", "", "", ""},
         "SCAN1",
         "000000009",
         "1234",
         "000000010"},
        {"firmware update keeps the drive's serial",
         [](AP_INIState_T& s) { s.EnUpdateFirmwareMode = 1; },
         {"YW_OLD", "", "", "", "VD1"},
         "VD1",
         "000000009",
         "1235",
         "000000009"},
        {"firmware update with a scan",
         [](AP_INIState_T& s) { s.EnUpdateFirmwareMode = s.EnBarCode = 1; },
         {"SCAN1", "", "", "", "VD1"},
         "SCAN1",
         "000000009",
         "1234",
         "000000009"},
        {"firmware update of a drive found in its loader",
         [](AP_INIState_T& s) { s.EnUpdateFirmwareMode = 1; },
         {},
         "",
         "000000009",
         "1234",
         "000000009",
         true},
        {"device number without a serial",
         [](AP_INIState_T& s) { s.BarCodeInputMode = 2; },
         {},
         "",
         "000000009",
         "1234",
         "000000009",
         true},
        {"device number, nothing written",
         [](AP_INIState_T& s) {
             s.BarCodeInputMode = 2;
             s.enTestItemIndex[10] = 0;
         },
         {},
         "",
         "000000009",
         "1234",
         "000000009"},
        {"serial from the drive's tables",
         [](AP_INIState_T& s) {
             s.bSNInherit = 1;
             s.bUIDAutoInc = 1;
         },
         {},
         "",
         "000000009",
         "1234",
         "000000010"},
        {"Modify Device Info only",
         [](AP_INIState_T& s) {
             s.enTestItemIndex[10] = 0;
             s.enTestItemIndex[38] = 1;
             s.bUIDAutoInc = 1;
         },
         {},
         "AB12534",
         "000000009",
         "1235",
         "000000010"},
        {"R/W Test only",
         [](AP_INIState_T& s) { s.enTestItemIndex[10] = 0; },
         {},
         "AB12534",
         "000000009",
         "1234",
         "000000009"},
    };
    for (const Case& c : cases) {
        Settings st;
        st.s.bUIDDecimal = 1;
        c.change(st.s);
        RecycledSerials none;
        const SerialAssignment a = Assign(st, none, c.slots);
        EXPECT_EQ(a.serial, c.serial) << c.name;
        EXPECT_EQ(a.wwn, c.wwn) << c.name;
        // Only the counter's numbers are the reuse list's to take back.
        EXPECT_EQ(a.serialFromCounter, c.serial.starts_with("AB")) << c.name;
        EXPECT_EQ(a.endReached, c.refused) << c.name;
        if (c.refused) {
            EXPECT_EQ(a.message, "Load SN is empty,Port(1)") << c.name;
        }
        EXPECT_EQ(st.Counter(), c.counter) << c.name;
        EXPECT_EQ(std::string(st.s.UID), c.uid) << c.name;
    }
}

// The marks a run's counter save puts in: each counter under its own range, only where the run
// moved it up; numbers given back move none. (A counter the lot does not advance moves at the
// lot's end: PassLotCounters.)
TEST(SerialNumbers, RunMarksOnlyTheCountersTheRunAdvanced) {
    Settings st;
    Set(st.s.OUI, sizeof st.s.OUI, "00a0b1");
    const AP_INIState_T before = st.s;
    RecycledSerials r;
    Assign(st, r);
    Assign(st, r);
    settings::CounterMarks marks = RunCounterMarks(before, st.s);
    EXPECT_EQ(marks.serial, (std::map<std::string, std::string>{{"AB##%##", "1236"}}));
    EXPECT_TRUE(marks.uid.empty()); // UIDAutoInc 0

    st.s.bUIDAutoInc = 1;
    const AP_INIState_T second = st.s;
    Assign(st, r);
    marks = RunCounterMarks(second, st.s);
    EXPECT_EQ(marks.serial.at("AB##%##"), "1237");
    EXPECT_EQ(marks.uid, (std::map<std::string, std::string>{{"00A0B1", "00000000A"}}));
    // The numbers given back before any worker: the counters go down, no mark moves.
    marks = RunCounterMarks(st.s, second);
    EXPECT_TRUE(marks.serial.empty() && marks.uid.empty());
}

// Without auto increase every port the counter numbers gets its value; the lot's end passes it
// once (in decimal while it holds decimal digits), so its save marks that value used. A port
// whose number is not the counter's takes no part in it.
TEST(SerialNumbers, ALotWithoutAutoIncreaseGivesItsPortsTheCounterAndPassesIt) {
    struct Case {
        const char* name;
        std::function<void(AP_INIState_T&)> change;
        PortSlots slots;
        bool lotWideSN, lotWideUID;
    } const cases[] = {
        {"both counters", [](AP_INIState_T&) {}, {}, true, true},
        {"a scanned serial", [](AP_INIState_T& s) { s.EnBarCode = 1; }, {"SCAN1", "", "", "", ""}, false, true},
        {"a cancelled prompt", [](AP_INIState_T& s) { s.EnBarCode = 1; }, {}, true, true},
        {"a scanned WWN",
         [](AP_INIState_T& s) { s.EnBarCodeWWN = 1; },
         {"", "5000000000000001", "", "", ""},
         true,
         false},
        {"UID auto increase", [](AP_INIState_T& s) { s.bUIDAutoInc = 1; }, {}, true, false},
        {"serial auto increase", [](AP_INIState_T& s) { s.bSNAutoInc = 1; }, {}, false, true},
        {"SNInherit", [](AP_INIState_T& s) { s.bSNInherit = 1; }, {}, false, true},
        {"nothing written", [](AP_INIState_T& s) { s.enTestItemIndex[10] = 0; }, {}, false, false},
        {"End SN reached",
         [](AP_INIState_T& s) {
             s.bEndSN = 1;
             Set(s.EndSerialNum, sizeof s.EndSerialNum, "1234");
         },
         {},
         false,
         false},
    };
    for (const Case& c : cases) {
        Settings st;
        st.s.bSNAutoInc = 0;
        st.s.bSNDecimal = 0; // as "Don't Auto Increase" leaves it
        c.change(st.s);
        RecycledSerials none;
        for (int port = 0; port < 2; ++port) {
            const SerialAssignment a = Assign(st, none, c.slots);
            EXPECT_EQ(a.serialLotWide, c.lotWideSN) << c.name;
            EXPECT_EQ(a.wwnLotWide, c.lotWideUID) << c.name;
            if (c.lotWideSN) {
                EXPECT_EQ(a.serial, "AB12534") << c.name;
                EXPECT_TRUE(a.serialFromCounter) << c.name;
            }
            if (c.lotWideUID) {
                EXPECT_EQ(a.wwn, "000000009") << c.name;
            }
        }
        if (c.lotWideSN) {
            EXPECT_EQ(st.Counter(), "1234") << c.name;
        }
    }

    Settings st;
    st.s.bSNAutoInc = 0;
    Set(st.s.OUI, sizeof st.s.OUI, "00a0b1");
    const AP_INIState_T before = st.s;
    PassLotCounters(st.s, true, true);
    EXPECT_EQ(st.Counter(), "1235");
    EXPECT_STREQ(st.s.UID, "000000010"); // decimal digits: never 00000000A
    const settings::CounterMarks marks = RunCounterMarks(before, st.s);
    EXPECT_EQ(marks.serial, (std::map<std::string, std::string>{{"AB##%##", "1235"}}));
    EXPECT_EQ(marks.uid, (std::map<std::string, std::string>{{"00A0B1", "000000010"}}));
    Set(st.s.SerialNum, sizeof st.s.SerialNum, "12F9");
    PassLotCounters(st.s, true, false);
    EXPECT_EQ(st.Counter(), "12FA");
    EXPECT_STREQ(st.s.UID, "000000010");
}

// SORT mode's WWN is the UID's digits alone: its UIDs keep one range whatever the recipe's OUI,
// which starts above the highest UID mark of any OUI while it has no mark of its own. Two SORT
// recipes of different OUIs in turn, each read as a read of settings raises its counters.
TEST(SerialNumbers, SortModeUidsKeepARangeOfTheirOwn) {
    settings::CounterMarks marks;
    marks.uid["000000"] = "000000005"; // MP lots under the OUI 000000
    const auto lot = [&marks](const char* oui, int toolMode) {
        Settings st;
        st.s.bToolMode = static_cast<uint8_t>(toolMode);
        st.s.bUIDAutoInc = 1;
        Set(st.s.OUI, sizeof st.s.OUI, oui);
        Set(st.s.UID, sizeof st.s.UID, "000000000");
        settings::RaiseCountersToMarks(st.s, marks);
        const AP_INIState_T before = st.s;
        RecycledSerials none;
        std::vector<std::string> wwns;
        for (int port = 0; port < 2; ++port)
            wwns.push_back(Assign(st, none).wwn);
        for (const auto& [range, counter] : RunCounterMarks(before, st.s).uid)
            settings::RaiseMark(marks.uid, range, counter);
        return wwns;
    };
    EXPECT_EQ(lot("00A0B1", 1), (std::vector<std::string>{"000000005", "000000006"}));
    EXPECT_EQ(lot("ABCDEF", 1), (std::vector<std::string>{"000000007", "000000008"}));
    EXPECT_EQ(marks.uid.at(settings::kSortUidMarkKey), "000000009");
    // MP lots keep their OUI's range.
    EXPECT_EQ(lot("00A0B1", 0), (std::vector<std::string>{"000000000", "000000001"}));
    EXPECT_EQ(lot("000000", 0), (std::vector<std::string>{"000000005", "000000006"}));
    EXPECT_EQ(marks.uid.at(settings::kSortUidMarkKey), "000000009");
}

// A bar-code port left without a label takes the counter: where the counter has no whole place
// in the serial the port is refused and named; a labelled port, or a source that never takes the
// counter, is not.
TEST(SerialNumbers, ABarCodePortTheCounterCannotNumberIsRefused) {
    struct Case {
        const char* name;
        std::function<void(AP_INIState_T&)> change;
        PortSlots slots;
        const char* refusal;
    } const cases[] = {
        {"no '#'",
         [](AP_INIState_T& s) { Set(s.SerialNum_String, sizeof s.SerialNum_String, "YW_"); },
         {},
         "Port(3): the mask YW_ has no '#' for the counter: scan the drive's label"},
        {"the length cuts a digit",
         [](AP_INIState_T& s) { s.iSNLength = 5; },
         {},
         "Port(3): Mask length(7) > 5: the counter cannot number a drive whole within SNLength 5; correct the mask "
         "or scan the drive's label"},
        {"labelled", [](AP_INIState_T& s) { s.iSNLength = 5; }, {"LABEL3", "", "", "", ""}, ""},
        {"without bar codes (START's check)",
         [](AP_INIState_T& s) {
             s.EnBarCode = 0;
             s.iSNLength = 5;
         },
         {},
         ""},
        {"serials typed in the device boxes",
         [](AP_INIState_T& s) {
             s.BarCodeInputMode = 2;
             s.iSNLength = 5;
         },
         {},
         ""},
        {"SNInherit",
         [](AP_INIState_T& s) {
             s.bSNInherit = 1;
             s.iSNLength = 5;
         },
         {},
         ""},
        {"a whole place", [](AP_INIState_T&) {}, {}, ""},
    };
    for (const Case& c : cases) {
        Settings st;
        st.s.EnBarCode = 1;
        c.change(st.s);
        EXPECT_EQ(CounterPortRefusal(st.s, 2, c.slots), c.refusal) << c.name;
    }
}

TEST(PortOrder, PortOrderSeqListAndMoreThanSixteen) {
    PortSelection sel;
    sel.connected[2] = sel.ticked[2] = true;
    sel.connected[6] = sel.ticked[6] = true;
    sel.connected[4] = true; // not ticked
    EXPECT_EQ(BuildPortOrder(sel).ports, (std::vector<int>{2, 6}));

    PortSelection mapped;
    mapped.byPortMapping = true;
    mapped.mappingOrder = {5, 2};
    mapped.connected[4] = mapped.ticked[4] = true;
    mapped.connected[1] = mapped.ticked[1] = true;
    EXPECT_EQ(BuildPortOrder(mapped).ports, (std::vector<int>{4, 1}));
    mapped.connected[9] = mapped.ticked[9] = true;
    const PortOrder refused = BuildPortOrder(mapped);
    EXPECT_TRUE(refused.ports.empty());
    EXPECT_EQ(refused.refusal, "Port(10) is ticked but has no slot in the Seq. list!");

    PortSelection many;
    for (int p = 0; p < 40; ++p)
        many.connected[p] = many.ticked[p] = true;
    EXPECT_EQ(BuildPortOrder(many).ports.size(), 40u);
}
