#pragma once
// The version texts as the window, the run records, About and the diagnostics report show
// them: the program's own version, and the GDP and SYS firmware versions regrouped into
// dotted pieces. A piece that lies past the end of a short text is empty; its dots stay.
#include <string>

// The tool's version literal.
inline constexpr char kToolVersion[] = "A.0.09.019a_V2";

// Six characters abcdef as a.bc.def.
std::string GdpVersionText(const std::string& version);
// Eighteen characters as a.bc.def.ghi.jklmn.op.qr.
std::string SysFwVersionText(const std::string& version);
