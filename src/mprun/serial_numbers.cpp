#include "mprun/serial_numbers.h"

#include "records/fixed_text.h"
#include "settings/serial_mask.h"
#include "zavuv/log.h"
#include "zavuv/serial_number.h"
#include "zavuv/str_printf.h"
#include "zavuv/table_pages_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

std::string Field(const char* text, std::size_t size) {
    return {text, strnlen(text, size)};
}

void Advance(char* field, std::size_t size, bool decimal) {
    std::span<char> text(field, size);
    if (decimal)
        IncSerialDec(text);
    else
        IncSerialHex(text);
}

// The base a lot-wide counter passes in: one that holds only decimal digits stays decimal.
bool LotWideDecimal(std::string_view counter) {
    return SerialInBase(counter, true);
}

} // namespace

std::string ExpandSerialMask(std::string_view mask, std::string_view counter, std::string_view timeText) {
    std::string out(mask);
    std::size_t hash = 0, percent = 0;
    for (char& c : out) {
        if (c == '#') {
            if (hash < counter.size())
                c = counter[hash];
            ++hash;
        } else if (c == '%') {
            if (percent < timeText.size())
                c = timeText[percent];
            ++percent;
        }
    }
    return out;
}

std::string EmptySerialText(int port) {
    return StrPrintf("Load SN is empty,Port(%d)", port + 1);
}

std::string InvalidSerialText(int port) {
    return StrPrintf("Load SN is not text,Port(%d)", port + 1);
}

std::string EmptyWwnText(int port) {
    return StrPrintf("Load WWN is empty,Port(%d)", port + 1);
}

std::string OwedValueText(int port, std::string_view value, UnreportedValue kind) {
    const std::string v(value);
    switch (kind) {
    case UnreportedValue::OwnSerial:
        return StrPrintf(
            "The drive on Port(%d) does not report %s, the serial it reported before: scan its label again", port + 1,
            v.c_str());
    case UnreportedValue::SentWwn:
        return StrPrintf("The drive on Port(%d) does not report WWN %s, which was sent to it: scan its label again",
                         port + 1, v.c_str());
    case UnreportedValue::SentSerial:
        break;
    }
    return StrPrintf("The drive on Port(%d) does not report %s, which was sent to it: scan its label again", port + 1,
                     v.c_str());
}

int CompareEndSerial(std::string_view counter, std::string_view endSerial) {
    const int r = std::string(counter).compare(std::string(endSerial));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

bool RunWritesSerial(const AP_INIState_T& s) {
    return s.enTestItemIndex[10] != 0 || s.enTestItemIndex[38] != 0;
}

bool SerialCounterInUse(const AP_INIState_T& s) {
    return RunWritesSerial(s) && s.bSNInherit == 0 && s.EnUpdateFirmwareMode == 0 && s.BarCodeInputMode != 2;
}

bool SerialCounterAdvances(const AP_INIState_T& s) {
    return RunWritesSerial(s) && s.bSNAutoInc != 0 && s.bSNInherit == 0;
}

bool WorkerReadsSerial(const AP_INIState_T& s) {
    return s.enTestItemIndex[10] != 0 && (s.bSNInherit != 0 || s.EnKeepRDTSN != 0);
}

bool UidCounterAdvances(const AP_INIState_T& s) {
    return RunWritesSerial(s) && s.bUIDAutoInc != 0;
}

std::string CounterPortRefusal(const AP_INIState_T& s, int port, const PortSlots& slots) {
    if (s.EnBarCode == 0 || !SerialCounterInUse(s) || SerialFromSlot(s, slots))
        return {};
    const std::string fault = CounterPlacesFault(settings::FieldText(s.SerialNum_String), s.iSNLength);
    return fault.empty() ? fault : StrPrintf("Port(%d): %s", port + 1, fault.c_str());
}

settings::CounterMarks RunCounterMarks(const AP_INIState_T& before, const AP_INIState_T& advanced) {
    using settings::FieldText;
    settings::CounterMarks marks;
    const std::string_view serial = FieldText(advanced.SerialNum);
    if (CompareCounters(serial, FieldText(before.SerialNum)) > 0)
        marks.serial[settings::SerialMarkKey(advanced)] = serial;
    const std::string_view uid = FieldText(advanced.UID);
    if (CompareCounters(uid, FieldText(before.UID)) > 0)
        marks.uid[settings::UidMarkKey(advanced)] = uid;
    return marks;
}

void PassLotCounters(AP_INIState_T& s, bool serial, bool uid) {
    const auto pass = [](const char* name, char* field, std::size_t size) {
        const std::string value(field, strnlen(field, size));
        Advance(field, size, LotWideDecimal(value));
        LogPrint("######### - %s %s went to the lot's drives without auto increase: the counter moves on to %s\n", name,
                 value.c_str(), std::string(field, strnlen(field, size)).c_str());
    };
    if (serial)
        pass("SN counter", s.SerialNum, sizeof s.SerialNum);
    if (uid)
        pass("UID", s.UID, sizeof s.UID);
}

bool SerialFromSlot(const AP_INIState_T& s, const PortSlots& slots) {
    return (s.EnBarCode != 0 && !slots.sn.empty()) || s.EnUpdateFirmwareMode != 0 || s.BarCodeInputMode == 2;
}

std::string SlotSerial(const AP_INIState_T& s, const PortSlots& slots) {
    if (!SerialFromSlot(s, slots))
        return {};
    // A firmware update keeps the drive's own serial where the operator gave none.
    const bool operatorValue = !slots.sn.empty() && (s.EnBarCode != 0 || s.BarCodeInputMode == 2);
    return s.EnUpdateFirmwareMode != 0 && !operatorValue ? slots.driveSN : slots.sn;
}

bool WwnFromSlot(const AP_INIState_T& s, const PortSlots& slots) {
    return !slots.wwn.empty() && (s.EnBarCodeWWN != 0 || s.EnORVEXWWN != 0);
}

OwedSlots OwedSlotsOf(const AP_INIState_T& s, const PortSlots& slots) {
    const bool wwnByBarcode = s.EnBarCodeWWN != 0 || s.EnORVEXWWN != 0;
    // The serial would be the counter's: a bar-code source whose slot is empty (a typed box and
    // firmware-update mode never fall back to the counter; SNInherit reads the drive's tables).
    const bool serialMissing = s.EnBarCode != 0 && !SerialFromSlot(s, slots) && s.bSNInherit == 0;
    const bool wwnMissing = wwnByBarcode && slots.wwn.empty();
    if (RunWritesSerial(s) && (serialMissing || wwnMissing))
        return OwedSlots::Missing;
    const bool serialGiven = !slots.sn.empty() && (s.EnBarCode != 0 || s.BarCodeInputMode == 2);
    const bool wwnGiven = WwnFromSlot(s, slots);
    return serialGiven || wwnGiven ? OwedSlots::Given : OwedSlots::None;
}

SerialAssignment AssignSerial(AP_INIState_T& s, int port, const PortSlots& slots, RecycledSerials& recycled,
                              std::string& ppid, std::string& psid) {
    SerialAssignment a;
    const bool slotSN = SerialFromSlot(s, slots);
    const std::string counter = Field(s.SerialNum, sizeof s.SerialNum);
    const std::string uid = Field(s.UID, sizeof s.UID);
    const auto refuse = [&a](std::string message) {
        a.message = std::move(message);
        LogPrint("%s \n", a.message.c_str());
        a.endReached = true;
    };
    bool fromMask = false, fromRecycled = false;
    if (slotSN)
        a.serial = SlotSerial(s, slots);
    if (s.bSNInherit == 0) {
        const auto next = static_cast<std::size_t>(std::max(recycled.next, 0));
        if (s.bSNErrReuse != 0 && !slotSN && next < recycled.entries.size()) {
            // A recycled number goes out as it stands; the counter keeps its place.
            a.serial = recycled.entries[next];
            ++recycled.next;
            fromRecycled = true;
            LogPrint("######### - reuse SN = %s\n", a.serial.c_str());
        } else {
            const std::string mask = Field(s.SerialNum_String, sizeof s.SerialNum_String);
            const std::string full = ExpandSerialMask(mask, counter, Field(s.sMPTimebitmap, sizeof s.sMPTimebitmap));
            LogPrint("######### - SerialNum Mask = %s \n", mask.c_str());
            LogPrint("######### - SN_temp = %s \n", full.c_str());
            const std::string load = full.substr(0, std::min<std::size_t>(full.size(), s.iSNLength));
            LogPrint("######### - load SN = %s\n", load.c_str());
            if (!slotSN)
                a.serial = load;
            fromMask = true;
            if (s.bEndSN != 0) {
                const int cmp = CompareEndSerial(counter, Field(s.EndSerialNum, sizeof s.EndSerialNum));
                if (cmp == 0)
                    refuse(StrPrintf("Load SN = End SN,Port(%d)Err(%s)", port + 1, counter.c_str()));
                else if (cmp > 0)
                    refuse(StrPrintf("Load SN > End SN,Port(%d)Err(%s)", port + 1, counter.c_str()));
                else
                    LogPrint("######### - SN not get to End SN \n");
                if (cmp != 0)
                    LogPrint("######### - SN  diff\n");
            }
        }
    }
    const bool wwnFromSlot = WwnFromSlot(s, slots);
    // A port whose number came from a counter advances it, also when bar codes are on (a
    // cancelled prompt, an empty slot): the next port must not get the same number.
    const bool advanceSN = SerialCounterAdvances(s) && fromMask && !fromRecycled && (s.EnBarCode == 0 || !slotSN);
    const bool advanceUID = UidCounterAdvances(s) && (s.EnBarCode == 0 || s.EnBarCodeWWN == 0 || !wwnFromSlot);
    // Without auto increase the port gets the counter's value as every drive of the lot does,
    // and the lot's end passes the counter.
    const bool lotWideSN = RunWritesSerial(s) && !SerialCounterAdvances(s) && fromMask && !fromRecycled && !slotSN;
    const bool lotWideUID = RunWritesSerial(s) && !UidCounterAdvances(s) && !wwnFromSlot;
    // A counter at its top value would wrap to all "0" after this port (or this lot) and hand
    // out the first numbers again: the port is refused as at the End SN, and the counter stays.
    if (!a.endReached && ((advanceSN && SerialAtTop(counter, s.bSNDecimal != 0)) ||
                          (lotWideSN && SerialAtTop(counter, LotWideDecimal(counter)))))
        refuse(StrPrintf("Load SN = last SN,Port(%d)Err(%s)", port + 1, counter.c_str()));
    if (!a.endReached &&
        ((advanceUID && SerialAtTop(uid, s.bUIDDecimal != 0)) || (lotWideUID && SerialAtTop(uid, LotWideDecimal(uid)))))
        refuse(StrPrintf("Load WWN = last WWN,Port(%d)Err(%s)", port + 1, uid.c_str()));
    // No drive is written with an empty serial; one its worker reads from the drive's tables
    // is checked there.
    if (!a.endReached && RunWritesSerial(s) && a.serial.empty() && !WorkerReadsSerial(s))
        refuse(EmptySerialText(port));
    a.wwn = wwnFromSlot ? slots.wwn : uid;
    a.serialFromSlot = slotSN;
    a.serialFromCounter = !slotSN && (fromMask || fromRecycled);
    a.wwnFromSlot = wwnFromSlot;
    a.serialLotWide = lotWideSN && !a.endReached;
    a.wwnLotWide = lotWideUID && !a.endReached;
    if (s.EnPPID != 0 && !slots.ppid.empty())
        ppid = slots.ppid;
    if (s.EnPSID != 0 && !slots.psid.empty()) {
        psid = slots.psid;
        // The PSID is the drive owner's secret: the log shows it masked.
        LogPrint("pPortDevInfo->sPSID : %s\n", MaskedPsid(psid).c_str());
    }
    // Counter advance after the worker started (the serial written and an auto-increment on). A
    // refused port (End SN, a counter at its top) and a recycled number leave the counters
    // where they are, so no number is issued twice.
    if (!a.endReached) {
        if (advanceSN)
            Advance(s.SerialNum, sizeof s.SerialNum, s.bSNDecimal != 0);
        if (advanceUID)
            Advance(s.UID, sizeof s.UID, s.bUIDDecimal != 0);
    }
    return a;
}
