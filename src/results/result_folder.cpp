/*
 * Builds the per-run result folder under Sorting_Log next to the program. Its name comes from the
 * time, port, serial and optional NAND index texts, and a fixed subfolder tree is then created
 * step by step. A failed step gives a failure number, which CreateDirMessage turns into the text
 * shown; the returned tree holds the paths made so far.
 */
#include "results/result_folder.h"

#include "platform/paths.h"
#include "results/nand_index.h"
#include "zavuv/log.h"

#include <cstdio>
#include <system_error>

std::string SerialNameComponent(std::string_view serial) {
    // An empty serial stays empty, so the name keeps a bare underscore.
    return serial.empty() ? std::string() : platform::SafeFileNameComponent(serial, 48);
}

std::string ResultFolderName(const std::tm& t, int port, std::string_view serial, const ResultFolderOptions& o) {
    char stamp[64];
    // The modulo keeps each field within its width; the port is shown 1-based, so port 0 appears
    // as Port01.
    std::snprintf(stamp, sizeof stamp, "%02d%02d_%02d%02d%02d_Port%02d", (t.tm_mon + 1) % 100, t.tm_mday % 100,
                  t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100, (port + 1) % 1000);
    std::string name = stamp;
    // The NAND index form always carries the serial, whatever dirSkipSN says.
    if (o.enNandIndex) {
        name += "_" + SerialNameComponent(serial);
        // Slots go in the order 0, 2, 1, 3, and each adds its underscore even when empty, so an
        // empty slot leaves two underscores side by side.
        for (int slot : {0, 2, 1, 3}) {
            const std::string text = NandIndexText(slot);
            name += "_" + (text.empty() ? std::string() : platform::SafeFileNameComponent(text, 4));
        }
    } else if (!o.dirSkipSN) {
        name += "_" + SerialNameComponent(serial);
    }
    return name;
}

const char* CreateDirMessage(int failure) {
    static const char* const kMessages[] = {"Cannot create root directory 0 .",
                                            "Cannot create openfile directory 1 .",
                                            "Path length too long!",
                                            "",
                                            "Cannot create ECC_INFO directory.",
                                            "Cannot create All_BadBlock directory.",
                                            "Cannot create Sorting_OK directory.",
                                            "Cannot create Pass Factory directory.",
                                            "Cannot create Pass Sorting directory.",
                                            "Cannot create Sorting_NG directory.",
                                            "Cannot create NG Factory directory.",
                                            "Cannot create NG Sorting directory."};
    // The indexes follow CreateResultTree's step numbers; step 3 (Raw_Data) has an empty message,
    // as does any number outside 0..11.
    return failure >= 0 && failure < 12 ? kMessages[failure] : "";
}

namespace {

// An existing folder is reused; a missing one is created. A folder that exists after the
// attempt counts as made, whoever made it: two ports' save-alls may create "Sorting_Log" at
// the same moment.
bool MakeDir(const std::filesystem::path& p) {
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec))
        return true;
    std::filesystem::create_directory(p, ec);
    return std::filesystem::is_directory(p, ec);
}

} // namespace

ResultTree CreateResultTree(const std::filesystem::path& programDir, const std::tm& local, int port,
                            std::string_view serial, const ResultFolderOptions& o) {
    ResultTree t;
    // Returns a copy of the tree, with the paths already set, plus the step and the path that
    // failed.
    auto fail = [&](int step, const std::filesystem::path& path) {
        LogPrint("create dir Fail(%02d) !!\n", step);
        t.failure = step;
        t.failedPath = path;
        return t;
    };
    const std::filesystem::path root = std::filesystem::absolute(programDir) / "Sorting_Log";
    if (!MakeDir(root))
        return fail(0, root);
    t.folder = root / ResultFolderName(local, port, serial, o);
    LogPrint("ansiOpenFileTimePath %s \n ", t.folder.c_str());
    if (!MakeDir(t.folder))
        return fail(1, t.folder);
    const std::size_t length = t.folder.native().size() + 1; // with its closing separator
    LogPrint("Pathlength = %zu \n", length);
    // The length is tested after the folder is made, so a too-long path leaves that folder behind.
    if (length > kResultPathMax)
        return fail(2, t.folder);
    LogPrint("LogPath=> %s \n ", t.folder.c_str());
    if (o.dumpRaw) {
        t.rawData = t.folder / "Raw_Data";
        if (!MakeDir(t.rawData))
            return fail(3, t.rawData);
    }
    // Entries with no field only create a parent folder, but their steps still count, so
    // Sorting_NG is step 9.
    const struct {
        std::filesystem::path ResultTree::*field;
        std::filesystem::path path;
    } steps[] = {
        {&ResultTree::eccInfo, t.folder / "ECC_INFO"},
        {&ResultTree::allBadBlock, t.folder / "All_BadBlock"},
        {nullptr, t.folder / "Sorting_OK"},
        {&ResultTree::factoryOk, t.folder / "Sorting_OK" / "Factory_OK"},
        {&ResultTree::sortingLogOk, t.folder / "Sorting_OK" / "SortingLog_OK"},
        {nullptr, t.folder / "Sorting_NG"},
        {&ResultTree::factoryNg, t.folder / "Sorting_NG" / "Factory_NG"},
        {&ResultTree::sortingLogNg, t.folder / "Sorting_NG" / "SortingLog_NG"},
    };
    // Numbering starts at 4 whether or not Raw_Data was made.
    int step = 4;
    for (const auto& s : steps) {
        if (!MakeDir(s.path))
            return fail(step, s.path);
        if (s.field != nullptr)
            t.*(s.field) = s.path;
        ++step;
    }
    return t;
}
