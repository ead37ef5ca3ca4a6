// The dialogs' readers of files an operator can pick by mistake or a client can flood: the INI
// editor's tree of a file of many sections, the editor's window over one section of many keys
// (built, coloured, and coloured again after a change), and the MES reply of a client that
// printed a megabyte without its end marker.
#include "dialogs/ini_setting_form.h"
#include "dialogs/ini_tree.h"
#include "dialogs/mes_lookup.h"
#include "window_bench.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A file of n sections of three keys each, named as a log's time stamps are.
std::filesystem::path SectionsFile(int n) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vorlane_bench_ini_tree_" + std::to_string(n) + ".ini");
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < n; ++i)
        out << "[" << 100000 + i << "-step]\r\nb=1\r\nA=2\r\nc=3\r\n";
    return file;
}

void BM_IniTreeOfSections(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::filesystem::path file = SectionsFile(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadIniTree(file).sections.size());
    std::filesystem::remove(file);
    state.SetComplexityN(n);
}
BENCHMARK(BM_IniTreeOfSections)->Arg(1000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond)->Complexity();

// One section of n key lines, every 64th key written twice (a repeat the editor colours).
std::filesystem::path OneSectionFile(int n) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vorlane_bench_ini_keys_" + std::to_string(n) + ".ini");
    std::ofstream out(file, std::ios::binary);
    out << "[Setting]\r\n";
    for (int i = 0; i < n; ++i) {
        out << "Key" << 1000000 + i << "=" << i << "\r\n";
        if (i % 64 == 0)
            out << "Key" << 1000000 + i << "=again\r\n";
    }
    return file;
}

// The editor's tree of the file: read, sorted, coloured and handed to the window's tree.
void BM_IniEditorOneSection(benchmark::State& state) {
    EnsureOffscreenApplication();
    const int n = static_cast<int>(state.range(0));
    const std::filesystem::path file = OneSectionFile(n);
    TINISettingForm form;
    for (auto _ : state) {
        form.LoadINIToTreeView(file.string());
        benchmark::DoNotOptimize(form.Tree());
    }
    std::filesystem::remove(file);
    state.SetComplexityN(n);
}
BENCHMARK(BM_IniEditorOneSection)->Arg(10000)->Arg(41000)->Arg(164000)->Unit(benchmark::kMillisecond)->Complexity();

// The colouring again over a built tree, as after an added or deleted key.
void BM_IniEditorRecolour(benchmark::State& state) {
    EnsureOffscreenApplication();
    const int n = static_cast<int>(state.range(0));
    const std::filesystem::path file = OneSectionFile(n);
    TINISettingForm form;
    form.LoadINIToTreeView(file.string());
    for (auto _ : state)
        form.INISettingTreeViewAdvancedCustomDrawItem();
    std::filesystem::remove(file);
    state.SetComplexityN(n);
}
BENCHMARK(BM_IniEditorRecolour)->Arg(10000)->Arg(41000)->Arg(164000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_MesReplyWithoutEnd(benchmark::State& state) {
    std::string text;
    while (text.size() < static_cast<std::size_t>(state.range(0)))
        text += "word ";
    for (auto _ : state)
        benchmark::DoNotOptimize(MesReplyText(text).size());
}
BENCHMARK(BM_MesReplyWithoutEnd)->Arg(64 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

} // namespace
