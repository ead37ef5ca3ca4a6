#pragma once
// Serial numbers of a run: the mask expansion, the End SN check, the counter advance and
// the recycled numbers of ports whose Download failed.
#include "mprun/result_files.h"
#include "records/ap_inistate.h"
#include "settings/counter_marks.h"

#include <string>
#include <string_view>
#include <vector>

// The k-th '#' takes character k of counter, the m-th '%' character m of timeText; other
// characters stay. A placeholder past the end of its text stays as it is.
std::string ExpandSerialMask(std::string_view mask, std::string_view counter, std::string_view timeText);

// The counter against the End SN, compared as byte strings: <0 smaller, 0 equal, >0 greater.
int CompareEndSerial(std::string_view counter, std::string_view endSerial);

// The refusal of a port whose serial number would be empty (port 0-based).
std::string EmptySerialText(int port);
// The refusals of a serial that its drive gave as no text (control or non-ASCII bytes), and of
// a WWN it gave empty (all 0), which the port does not write (port 0-based).
std::string InvalidSerialText(int port);
std::string EmptyWwnText(int port);
// Why START refuses a port whose drive owes the operator's value: the drive there did not report
// value, a serial a run sent to a drive on the port (SentSerial), the serial the drive reported
// before (OwnSerial), or a WWN a run sent (SentWwn); the operator is to scan its label again.
enum class UnreportedValue { SentSerial, OwnSerial, SentWwn };
std::string OwedValueText(int port, std::string_view value, UnreportedValue kind);

// Numbers to hand out again (RecycledSN): entries before next were given out. The result
// files rebuild the list at the end of each run.
using RecycledSerials = mprun::SnReuseList;

// The serial number, WWN and counters of one port, in the dispatcher's step order.
struct SerialAssignment {
    std::string serial;
    std::string wwn;
    // State 7: the port refuses to run, at the End SN or with a counter at its top value
    // (its advance would wrap to all "0" and hand out the first numbers again).
    bool endReached = false;
    std::string message; // the refusal's message
    // The serial (WWN) is the operator's slot value (a scan, the common value, a typed device
    // box, the drive's own serial in firmware-update mode), not a number a counter planned.
    bool serialFromSlot = false;
    bool wwnFromSlot = false;
    // The serial is the counter's (through the mask) or an entry of the reuse list: the only
    // kind of number SNErrReuse may take back when the drive never got it.
    bool serialFromCounter = false;
    // The serial (WWN) is the counter's value, which this lot writes to every drive it numbers
    // from it without advancing it ("Don't Auto Increase"): the lot's end passes the counter
    // (PassLotCounters), and SNErrReuse never takes the serial back.
    bool serialLotWide = false;
    bool wwnLotWide = false;
};

// The operator's slot texts of one port (bar codes, typed device numbers); empty when none.
// driveSN: the serial number this drive reported at its discovery (empty when it ran no
// normal firmware then), which a firmware update keeps.
struct PortSlots {
    std::string sn, wwn, ppid, psid;
    std::string driveSN;
};

// Whether the port's serial comes from its slots rather than a counter: a scan (EnBarCode and a
// value), a typed device box (BarCodeInputMode 2) or firmware-update mode. SlotSerial is that
// serial: the operator's value, else in firmware-update mode the drive's own (empty: none).
bool SerialFromSlot(const AP_INIState_T& s, const PortSlots& slots);
std::string SlotSerial(const AP_INIState_T& s, const PortSlots& slots);
// Whether the port's WWN comes from its slot rather than the UID counter: a WWN bar code (or
// the MES answer's) and a value in the slot.
bool WwnFromSlot(const AP_INIState_T& s, const PortSlots& slots);
// What START finds in the bar-code slots of a port whose drive owes the operator's value:
// Missing, a serial or WWN slot it takes by bar code is empty and the counter would stand in
// for it (EnBarCode with no scan, EnWWNBarCode or EnORVEXWWN with no WWN, in a run that writes
// them); Given, none missing and the operator gave a value; None, the settings take no value
// from a bar code (the counters are the source by the operator's choice).
enum class OwedSlots { None, Missing, Given };
OwedSlots OwedSlotsOf(const AP_INIState_T& s, const PortSlots& slots);

// Whether the run writes the serial number into its drives: Download or Modify Device Info
// ticked.
bool RunWritesSerial(const AP_INIState_T& s);
// Whether a serial of the run may come from the counter through the mask: it writes serials
// that are neither read from the drive's tables (SNInherit) nor always an operator's slot
// (firmware-update mode, BarCodeInputMode 2).
bool SerialCounterInUse(const AP_INIState_T& s);
// Whether a port's number may come from the serial-number counter (SerialNum) or the WWN
// counter (UID) in this run: it writes the serial and the counter's auto-increment is on.
// A port whose number came from the counter advances it, bar codes on or not.
bool SerialCounterAdvances(const AP_INIState_T& s);
bool UidCounterAdvances(const AP_INIState_T& s);
// Whether the worker takes each drive's serial from the drive's own tables (Download with
// SNInherit or EnKeepRDTSN): the serial START assigns is not the one the drive gets.
bool WorkerReadsSerial(const AP_INIState_T& s);

// The refusal of a port whose serial would be the counter's (bar codes on, its slot empty after
// its prompt) while the counter cannot number a drive under the mask and SNLength
// (CounterPlacesFault); empty: none. START refuses the port and asks for its label again.
std::string CounterPortRefusal(const AP_INIState_T& s, int port, const PortSlots& slots);

// The marks a run's counter save puts in: the serial counter under SerialMarkKey and the UID
// under UidMarkKey, each only where this run moved it up (the numbers given back when a run
// ends before its workers move no mark).
settings::CounterMarks RunCounterMarks(const AP_INIState_T& before, const AP_INIState_T& advanced);

// A lot that wrote a counter's value to its drives without advancing it (serial, uid: some port
// of it got the value) moves that counter once past it, after every port's numbers: its save
// then marks the value used, and the next lot starts above it. A counter of decimal digits
// moves in decimal, else in hexadecimal.
void PassLotCounters(AP_INIState_T& s, bool serial, bool uid);

// Steps 3-6 for one port: mask serial (or a recycled one), End SN check, slots, counter
// advance. s holds the counters (SerialNum, UID), which advance in place. A port whose
// serial would be empty in a run that writes it is refused as at the End SN, unless its
// worker reads it from the drive's tables (SNInherit, EnKeepRDTSN with Download).
SerialAssignment AssignSerial(AP_INIState_T& s, int port, const PortSlots& slots, RecycledSerials& recycled,
                              std::string& ppid, std::string& psid);
