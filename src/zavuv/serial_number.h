#pragma once
// Serial numbers and WWNs of consecutive drives: the number held as text is counted up
// by one, in place, within its field.
#include <span>
#include <string_view>

// Adds one to a hexadecimal serial. Works from the last character (before a NUL, a line
// feed or the field's end) to the left, upper-casing each character it visits: "F" becomes
// "0" and carries; "0"-"8" and "A"-"E" go up by one, "9" becomes "A", any other character
// becomes "0"; then it stops. "FFFF" becomes "0000".
void IncSerialHex(std::span<char> text);

// The same in decimal: "9" becomes "0" and carries, "0"-"8" go up by one, any other
// character becomes "0" and stops.
void IncSerialDec(std::span<char> text);

// Whether every character of a counter is a digit of its base: 0-9 in decimal, 0-9 and
// upper-case A-F in hexadecimal. An empty text holds no stranger. The advance turns any
// other character into "0", which would hand out numbers already issued; a lower-case digit
// would come back upper-case ("00a" gives "00B"), and the End SN, compared by bytes, would
// no longer bound the counter.
bool SerialInBase(std::string_view text, bool decimal);

// Whether the counter stands at its top value (all "9" in decimal, all "F" in hexadecimal):
// its advance would wrap to all "0".
bool SerialAtTop(std::string_view text, bool decimal);
