// Arbitrary bytes as the main or TMC text, then lookups and sets with fuzzed names. Besides
// never crashing or overrunning, a set key must read back as set.
#include "zavuv/ini_engine.h"

#include "platform/debug_output.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string UpToNul(const std::string& s) {
    return std::string(s.c_str());
}

bool IsPlainName(const std::string& s) {
    return s.find_first_of("\r\n") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        platform::SetDebuggerSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;

    FuzzedDataProvider fdp(data, size);
    const std::string section = UpToNul(fdp.ConsumeRandomLengthString(96));
    const std::string key = UpToNul(fdp.ConsumeRandomLengthString(96));
    const std::string value = UpToNul(fdp.ConsumeRandomLengthString(96));
    const int outLen = fdp.ConsumeIntegralInRange<int>(0, 300);
    const bool asTmc = fdp.ConsumeBool();
    const std::string text = fdp.ConsumeRemainingBytesAsString();

    IniEngineReset();
    const char* fileName = asTmc ? "TMC.ini" : "MPTOOL.ini";
    IniLoadFromMemory(fileName, text.data(), text.size());

    const char* s = section.c_str();
    const char* k = key.c_str();
    (void)IniFindSection(s, fileName);
    (void)IniGetInt(s, k, -1, fileName);
    (void)IniGetHex(s, k, 0x1e, fileName);
    (void)IniGetInt64(s, k, 5);
    // an exactly sized heap buffer, so any write past outLen is caught
    std::vector<char> out(static_cast<std::size_t>(outLen));
    const int n = IniGetString(s, k, value.c_str(), out.data(), outLen, fileName);
    if (n < 0 || (outLen > 0 && (n >= outLen || std::strlen(out.data()) != static_cast<std::size_t>(n))))
        __builtin_trap();

    IniSetString(s, k, value.c_str());
    IniSetInt(s, "PE", -3, fileName);
    IniSetInt64(s, "PECycle", 18446744073709551615u, fileName);

    // A key line the engine wrote itself reads back as set (a value keeps its first line).
    if (IsPlainName(section) && IsPlainName(key) && key.find('=') == std::string::npos &&
        (key.empty() || key[0] != '[') && key != "PE" && key != "PECycle") {
        const std::string firstLine = value.substr(0, value.find_first_of("\r\n"));
        std::vector<char> back(value.size() + 1);
        IniGetString(s, k, "\x01", back.data(), static_cast<int>(back.size()), "MPTOOL.ini");
        if (firstLine != back.data())
            __builtin_trap();
        if (IniGetInt(s, "PE", 0, "MPTOOL.ini") != -3 || IniGetInt64(s, "PECycle", 0) != 18446744073709551615u)
            __builtin_trap();
    }
    return 0;
}
