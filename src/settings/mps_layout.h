#pragma once
// MPS.txt: the published byte layout of AP_INIState, one "offset name" line per listed
// field in ascending offset order, ending with "11703 END". Readers split each line at its
// first blank and name a mismatching byte of a stored settings copy by its line.
#include <filesystem>
#include <string>

// The whole file text (CRLF line ends). It does not depend on the settings' values.
std::string MPSLayoutText();

// Writes the layout to the given file whole (a new file renamed over it; a link of the name is
// replaced, never followed). A FIFO, a device or a folder of the name is left as it is. False
// (logged) when it was not written.
bool WriteMPSLayoutTo(const std::filesystem::path& file);

// Writes "MPS.txt" in the program folder. A folder that cannot be written is not reported:
// start-up goes on without the file.
void WriteMPSLayout();
