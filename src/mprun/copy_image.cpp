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

int RunCopyImageBatch(const fs::path& programFolder, const std::vector<CopyImagePort>& ports,
                      const CopyImageCalls& calls) {
    int last = 1;
    const fs::path cre = programFolder / "cre.txt";
    const fs::path set = programFolder / "set.txt";
    RemoveScript(cre);
    RemoveScript(set);

    std::vector<const CopyImagePort*> passed;
    for (const CopyImagePort& p : ports)
        if (p.executeStatus == 1)
            passed.push_back(&p);

    // Each drive's jump into its system firmware runs on its own thread.
    if (calls.jumpToSystem) {
        std::vector<std::thread> jumps;
        jumps.reserve(passed.size());
        for (const CopyImagePort* p : passed)
            jumps.emplace_back([&calls, port = p->port] { calls.jumpToSystem(port); });
        for (std::thread& t : jumps)
            t.join();
    }

    // Each port's disk as its socket holds it after the jump (the xcopy step below copies onto it).
    std::map<int, CopyImageDisk> disks;
    for (const CopyImagePort* p : passed) {
        if (calls.isSystemMode && !calls.isSystemMode(p->port))
            continue;
        const std::optional<CopyImageDisk> found = calls.diskOf ? calls.diskOf(p->port) : std::nullopt;
        if (!found) {
            LogPrint("######### - Port(%d) no disk to format\n", p->port + 1);
            last = 1;
            continue;
        }
        const CopyImageDisk& d = disks[p->port] = *found;
        const std::optional<int> disk = calls.diskNumber ? calls.diskNumber(d.devicePath) : std::nullopt;
        if (!disk) {
            LogPrint("######### - no disk number for %s\n", d.devicePath.c_str());
            last = 1;
            continue;
        }
        LogPrint("######### - DeviceNumber is %d\n", *disk);
        last = Run(calls, programFolder / kDiskFormatScript, {std::to_string(*disk), d.mountPoint});
        if (last == 0)
            last = Run(calls, programFolder / kDiskSetScript, {d.mountPoint, std::to_string(*disk)});
        if (last != 0)
            LogPrint("######### - error code %d\n", last);
    }

    if (last == 0)
        last = Run(calls, programFolder / kPartitionScript, {cre.string()});
    else
        LogPrint("######### - error code %d\n", last);

    for (const CopyImagePort* p : passed) {
        if (last != 0) {
            LogPrint("######### - error code %d\n", last);
            continue;
        }
        // A port the format step passed by (not in its system firmware) is copied onto too, on
        // the disk its socket holds; one whose socket holds none is not.
        auto d = disks.find(p->port);
        if (d == disks.end()) {
            const std::optional<CopyImageDisk> found = calls.diskOf ? calls.diskOf(p->port) : std::nullopt;
            if (!found) {
                LogPrint("######### - Port(%d) no disk to copy onto\n", p->port + 1);
                continue;
            }
            d = disks.emplace(p->port, *found).first;
        }
        last = Run(calls, programFolder / kCopyScript, {(programFolder / "copy").string(), d->second.mountPoint});
    }

    if (last == 0) {
        last = Run(calls, programFolder / kPartitionScript, {set.string()});
        if (last == 0) {
            RemoveScript(cre);
            RemoveScript(set);
        } else {
            LogPrint("######### - error code %d\n", last);
        }
    } else {
        LogPrint("######### - error code %d\n", last);
    }
    return last;
}

} // namespace mprun
