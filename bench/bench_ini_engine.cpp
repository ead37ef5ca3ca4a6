// The INI engine on a full-size MP-tool INI: loading the file and the ~860 lookups of one
// settings load, each of which rescans the text from the start.
#include "zavuv/ini_engine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// One lookup of a settings load: kind picks the getter BM_IniSettingsLoadLookups calls (0
// IniGetInt, 1 IniGetHex, anything else IniGetString).
struct Lookup {
    std::string section;
    std::string key;
    int kind; // 0 int, 1 hex, 2 string
};

// ~20 sections and ~900 keys (256 of them IdentiyData words), about 25 KB.
struct GeneratedIni {
    std::string text;
    std::vector<Lookup> lookups;
};

// Nineteen sections of 34 keys plus IdentiyData's 256 give 902 keys. The 860-lookup cap keeps the
// first 860 in file order: all 646 keys of the other sections, then the first 214 IdentiyData
// keys.
GeneratedIni Generate() {
    GeneratedIni g;
    const char* sections[] = {"Setting",    "TestItems",  "DeviceSetting", "FlashSetting", "FwSetting",
                              "RDT",        "Sorting",    "RDSetting",     "Capacity",     "SerialNumber",
                              "WWN",        "Timing",     "DieMap",        "ChannelMap",   "BinSetting",
                              "PowerCheck", "ThermalSet", "OpSetting",     "MESSetting",   "IdentiyData"};
    for (const char* section : sections) {
        g.text += "[" + std::string(section) + "]\n";
        const bool identify = std::string(section) == "IdentiyData";
        const int keys = identify ? 256 : 34;
        for (int i = 0; i < keys; ++i) {
            std::string key;
            std::string value;
            // Kinds cycle int, hex, string by index, so key 4 is kind 1 with the value "0x1e".
            int kind = i % 3;
            if (identify) {
                key = "IdentiyData" + std::to_string(i);
                // "0x" followed by decimal digits, read as hex, e.g. i=1 gives "0x4103".
                value = "0x" + std::to_string(4096 + i * 7);
                kind = 1;
            } else {
                key = std::string(section) + "Key" + std::to_string(i);
                value = kind == 0 ? std::to_string(i * 13) : kind == 1 ? "0x1e" : "SomeText_" + std::to_string(i);
            }
            g.text += key + "=" + value + "\n";
            // A settings load reads nearly every key; IdentiyData and a few others are looked up too.
            if (g.lookups.size() < 860)
                g.lookups.push_back({section, key, kind});
        }
        g.text += "\n";
    }
    // Pad the first section with long path-like values up to a full file's size.
    std::string extra;
    // Adds ExtraPath lines only while the whole text is under 25 KB; text already that long gets
    // none.
    for (int i = 0; g.text.size() + extra.size() < 25 * 1024; ++i)
        extra += "ExtraPath" + std::to_string(i) + "=D:\\MPTool\\PARA\\Para_Some_Long_Flash_Name_" + std::to_string(i) +
                 ".ini\n";
    // Inserted just after the "[Setting]" header line, so the padding keys belong to Setting and
    // lie ahead of every looked-up key.
    g.text.insert(g.text.find('\n') + 1, extra);
    return g;
}

// Generated once on first use, so both benchmarks and WriteTemp share the same text and lookups.
const GeneratedIni& Ini() {
    static const GeneratedIni g = Generate();
    return g;
}

std::string WriteTemp() {
    const auto path = std::filesystem::temp_directory_path() / "vorlane_bench_MPTOOL.ini";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f) {
        std::fwrite(Ini().text.data(), 1, Ini().text.size(), f);
        std::fclose(f);
    }
    return path.string();
}

void BM_IniLoadMain(benchmark::State& state) {
    const std::string path = WriteTemp();
    for (auto _ : state)
        benchmark::DoNotOptimize(IniLoadMain(path.c_str()));
    // Throughput counts the generated text's bytes on each iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Ini().text.size()));
    std::filesystem::remove(path);
}
BENCHMARK(BM_IniLoadMain);

void BM_IniSettingsLoadLookups(benchmark::State& state) {
    const std::string path = WriteTemp();
    // The file is loaded once, outside the timed loop, and deleted straight after, so only the
    // lookups are timed.
    IniLoadMain(path.c_str());
    std::filesystem::remove(path);
    // Holds every looked-up string value; the longest is "SomeText_" plus two digits.
    char text[128];
    for (auto _ : state) {
        for (const Lookup& l : Ini().lookups) {
            switch (l.kind) {
            case 0:
                benchmark::DoNotOptimize(IniGetInt(l.section.c_str(), l.key.c_str(), 0, "MPTOOL.ini"));
                break;
            case 1:
                benchmark::DoNotOptimize(IniGetHex(l.section.c_str(), l.key.c_str(), 0, "MPTOOL.ini"));
                break;
            default:
                benchmark::DoNotOptimize(
                    IniGetString(l.section.c_str(), l.key.c_str(), "", text, sizeof text, "MPTOOL.ini"));
                break;
            }
        }
    }
    state.counters["lookups"] = static_cast<double>(Ini().lookups.size());
    state.counters["textBytes"] = static_cast<double>(Ini().text.size());
}
BENCHMARK(BM_IniSettingsLoadLookups)->Unit(benchmark::kMillisecond);

} // namespace
