#pragma once
// The ports whose drive owes the operator's value: START refused the drive because it does not
// report the serial or WWN a run sent to it (or its own serial), and forgot the port's slots.
// Until a value is given for the port again, or the drive leaves it, START never lets a counter
// stand in for the empty slot: it refuses the port and says why. The mark is set and read on
// the UI thread; a pass's device phase clears it for a drive that left.
#include <string>

namespace app {

// Marks the port; why is what a START that finds its slot empty says.
void OweOperatorValue(int port, const std::string& why);
// The mark's message; empty when the port owes nothing.
std::string OwedOperatorValue(int port);
// The operator gave the port's value, or its drive left the port.
void ClearOwedValue(int port);
// Every mark dropped (a fresh start of the program).
void ForgetOwedValues();

} // namespace app
