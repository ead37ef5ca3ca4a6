#pragma once
// IdentiyData: the 256 custom IDENTIFY word texts (five characters and a NUL each),
// read from [DeviceSetting] only when EnCustomizeIdentify is set.
inline constexpr int kIdentiyDataWords = 256;
inline constexpr int kIdentiyDataTextSize = 6;

using IdentiyData_T = char[kIdentiyDataWords][kIdentiyDataTextSize];
extern IdentiyData_T IdentiyData;
