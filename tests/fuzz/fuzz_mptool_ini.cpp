// Arbitrary bytes as the MP-tool INI text: every section reader runs on a staging copy, then
// the records are committed and written back into the text. Nothing may crash or overrun,
// and a reader that stops must say why.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/debug_output.h"
#include "settings/mptool_ini.h"
#include "zavuv/ini_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        platform::SetDebuggerSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;

    const char* path = "MPTOOL.ini";
    IniEngineReset();
    IniLoadFromMemory(path, reinterpret_cast<const char*>(data), size);
    auto r = MPToolIniRecords::FromGlobals();
    const bool ok = ReadIniSetting(path, *r) && ReadIniTestItems(path, *r) && ReadIniDeviceSetting(path, *r) &&
                    ReadIniFlashSetting(path, *r) && ReadIniFwSetting(path, *r) && ReadIniRDT(path, *r) &&
                    ReadIniRDSetting(path, *r);
    if (!ok && r->error.empty())
        std::abort();
    if (ok) {
        r->CommitToGlobals();
        WriteIniSetting(path);
        WriteIniTestItems(path);
        WriteIniDeviceSetting(path);
        WriteIniFlashSetting(path);
        WriteIniFwSetting(path);
        WriteIniRDT(path);
    }
    return 0;
}
