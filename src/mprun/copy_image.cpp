#include "mprun/copy_image.h"

#include "zavuv/log.h"

#include <map>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace mprun {

namespace {

void RemoveScript(const fs::path& path) {
    std::error_code ec;
    if (fs::exists(path, ec) && ::unlink(path.c_str()) != 0)
        LogPrint("######### - cannot delete %s\n", path.string().c_str());
}

int Run(const CopyImageCalls& calls, const fs::path& program, const std::vector<std::string>& args) {
    std::string line = program.string();
    for (const std::string& a : args)
        line += " " + a;
    LogPrint("######### - %s\n", line.c_str());
    return calls.run ? calls.run(program.string(), args) : 1;
}

} // namespace

std::vector<std::string> CopyImageMissingFiles(const fs::path& programFolder) {
    std::vector<std::string> missing;
    std::error_code ec;
    for (const char* script : {kDiskFormatScript, kDiskSetScript, kPartitionScript, kCopyScript})
        if (!fs::is_regular_file(programFolder / script, ec))
            missing.emplace_back(script);
    if (!fs::is_directory(programFolder / "copy", ec))
        missing.emplace_back("copy/");
    return missing;
}

CopyImageOutcome RunCopyImageBatch(const fs::path& programFolder, const std::vector<CopyImagePort>& ports,
                                   const CopyImageCalls& calls) {
    CopyImageOutcome out;
    const fs::path cre = programFolder / "cre.txt";
    const fs::path set = programFolder / "set.txt";
    RemoveScript(cre);
    RemoveScript(set);

    std::vector<int> passed;
    for (const CopyImagePort& p : ports)
        if (p.executeStatus == 1)
            passed.push_back(p.port);

    // Each drive's jump into its system firmware runs on its own thread.
    if (calls.jumpToSystem) {
        std::vector<std::thread> jumps;
        jumps.reserve(passed.size());
        for (int port : passed)
            jumps.emplace_back([&calls, port] { calls.jumpToSystem(port); });
        for (std::thread& t : jumps)
            t.join();
    }

    const auto fail = [&out](int port, const char* why) {
        LogPrint("######### - Port(%d) Copy Image Fail: %s\n", port + 1, why);
        out.failed.push_back(port);
    };
    // Each port's disk as its socket holds it after the jump (the copy below goes onto it).
    std::map<int, CopyImageDisk> formatted;
    std::vector<int> order; // the formatted ports, in the ports' order
    for (int port : passed) {
        if (calls.isSystemMode && !calls.isSystemMode(port)) {
            fail(port, "not in its system firmware after the jump");
            continue;
        }
        const std::optional<CopyImageDisk> found = calls.diskOf ? calls.diskOf(port) : std::nullopt;
        if (!found) {
            fail(port, "its socket holds no disk");
            continue;
        }
        const std::optional<int> disk = calls.diskNumber ? calls.diskNumber(found->devicePath) : std::nullopt;
        if (!disk) {
            LogPrint("######### - no disk number for %s\n", found->devicePath.c_str());
            fail(port, "its disk has no number");
            continue;
        }
        LogPrint("######### - DeviceNumber is %d\n", *disk);
        out.last = Run(calls, programFolder / kDiskFormatScript, {std::to_string(*disk), found->mountPoint});
        if (out.last == 0)
            out.last = Run(calls, programFolder / kDiskSetScript, {found->mountPoint, std::to_string(*disk)});
        if (out.last != 0) {
            LogPrint("######### - error code %d\n", out.last);
            fail(port, "its format script failed");
            continue;
        }
        formatted[port] = *found;
        order.push_back(port);
    }

    // The partition scripts run once for the station: their failure is every formatted port's.
    const auto partition = [&](const fs::path& script) {
        if (order.empty())
            return false;
        out.last = Run(calls, programFolder / kPartitionScript, {script.string()});
        if (out.last == 0)
            return true;
        LogPrint("######### - error code %d\n", out.last);
        for (int port : order)
            fail(port, "the partition script failed");
        order.clear();
        return false;
    };
    if (!partition(cre))
        return out;
    std::vector<int> copiedOnto;
    for (int port : order) {
        out.last =
            Run(calls, programFolder / kCopyScript, {(programFolder / "copy").string(), formatted[port].mountPoint});
        if (out.last != 0) {
            LogPrint("######### - error code %d\n", out.last);
            fail(port, "its copy failed");
            continue;
        }
        copiedOnto.push_back(port);
    }
    order = std::move(copiedOnto);
    if (!partition(set))
        return out;
    RemoveScript(cre);
    RemoveScript(set);
    out.copied = std::move(order);
    return out;
}

} // namespace mprun
