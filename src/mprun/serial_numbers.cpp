#include "mprun/serial_numbers.h"

#include "zavuv/log.h"
#include "zavuv/serial_number.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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

int CompareEndSerial(std::string_view counter, std::string_view endSerial) {
    const int r = std::string(counter).compare(std::string(endSerial));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

SerialAssignment AssignSerial(AP_INIState_T& s, int port, const PortSlots& slots, RecycledSerials& recycled,
                              std::string& ppid, std::string& psid) {
    SerialAssignment a;
    const bool slotSN =
        (s.EnBarCode != 0 && !slots.sn.empty()) || s.EnUpdateFirmwareMode != 0 || s.BarCodeInputMode == 2;
    bool fromMask = false, fromRecycled = false;
    if (s.bSNInherit == 0) {
        const std::string counter = Field(s.SerialNum, sizeof s.SerialNum);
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
            a.serial = full.substr(0, std::min<std::size_t>(full.size(), s.iSNLength));
            LogPrint("######### - load SN = %s\n", a.serial.c_str());
            fromMask = true;
            if (s.bEndSN != 0) {
                const int cmp = CompareEndSerial(counter, Field(s.EndSerialNum, sizeof s.EndSerialNum));
                if (cmp >= 0) {
                    char text[128];
                    std::snprintf(text, sizeof text,
                                  cmp == 0 ? "Load SN = End SN,Port(%d)Err(%s)" : "Load SN > End SN,Port(%d)Err(%s)",
                                  port + 1, counter.c_str());
                    LogPrint("%s \n", text);
                    a.message = text;
                    a.endReached = true;
                } else {
                    LogPrint("######### - SN not get to End SN \n");
                }
                if (cmp != 0)
                    LogPrint("######### - SN  diff\n");
            }
        }
    }
    if (slotSN)
        a.serial = slots.sn;
    a.wwn = Field(s.UID, sizeof s.UID);
    if (!slots.wwn.empty() && (s.EnBarCodeWWN != 0 || s.EnORVEXWWN != 0))
        a.wwn = slots.wwn;
    if (s.EnPPID != 0 && !slots.ppid.empty())
        ppid = slots.ppid;
    if (s.EnPSID != 0 && !slots.psid.empty()) {
        psid = slots.psid;
        LogPrint("pPortDevInfo->sPSID : %s\n", psid.c_str());
    }
    // Counter advance after the worker started (Download ticked and an auto-increment on).
    // A port refused at the End SN and a recycled number leave the counter where it is, so
    // no number is issued twice.
    if (s.enTestItemIndex[10] != 0 && (s.bSNAutoInc != 0 || s.bUIDAutoInc != 0)) {
        if (s.EnBarCode == 0) {
            if (s.bSNAutoInc != 0 && s.bSNInherit == 0 && fromMask && !a.endReached && !fromRecycled)
                Advance(s.SerialNum, sizeof s.SerialNum, s.bSNDecimal != 0);
            if (s.bUIDAutoInc != 0)
                Advance(s.UID, sizeof s.UID, s.bUIDDecimal != 0);
        } else if (s.EnBarCodeWWN == 0 && s.bUIDAutoInc != 0) {
            Advance(s.UID, sizeof s.UID, s.bUIDDecimal != 0);
        }
    }
    return a;
}
