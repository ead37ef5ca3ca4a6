#pragma once
// Serial numbers and WWNs of consecutive drives: the number held as text is counted up
// by one, in place, within its field.
#include <span>

// Adds one to a hexadecimal serial. Works from the last character (before a NUL, a line
// feed or the field's end) to the left, upper-casing each character it visits: "F" becomes
// "0" and carries; "0"-"8" and "A"-"E" go up by one, "9" becomes "A", any other character
// becomes "0"; then it stops. "FFFF" becomes "0000".
void IncSerialHex(std::span<char> text);

// The same in decimal: "9" becomes "0" and carries, "0"-"8" go up by one, any other
// character becomes "0" and stops.
void IncSerialDec(std::span<char> text);
