#include "mprun/copy_image.h"

#include "platform/clock.h"
#include "zavuv/log.h"

#include <algorithm>
#include <map>
#include <set>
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

CopyImageRunEnd Run(const CopyImageCalls& calls, const CopyImageControl& control, const fs::path& program,
                    const std::vector<std::string>& args) {
    std::string line = program.string();
    for (const std::string& a : args)
        line += " " + a;
    LogPrint("######### - %s\n", line.c_str());
    return calls.run ? calls.run(program.string(), args, control) : CopyImageRunEnd{};
}

// Why a script that left processes running fails its ports; "" when it left none.
std::string LeftWhy(const char* script, const CopyImageRunEnd& end) {
    if (!end.leftOver && !end.leftRunning)
        return {};
    return std::string(script) + kCopyLeftProcesses + (end.leftRunning ? kCopyLeftUnended : "");
}

std::string Unmount(const CopyImageCalls& calls, int port, const std::string& folder) {
    return calls.unmount ? calls.unmount(port, folder) : std::string();
}

} // namespace

CopyImageCut CopyImageControl::Cut() const {
    if (stopped_)
        return CopyImageCut::Stopped;
    return platform::CurrentClock().NowMs() >= deadlineMs_ ? CopyImageCut::TimedOut : CopyImageCut::None;
}

std::string CopyImageFailText(const std::string& why, const std::string& heldFor) {
    std::string text = "Copy Image Fail (" + why + ")";
    if (!heldFor.empty())
        text += ": keep the drive in until its gauge reads 100 (" + heldFor + " is still to run)";
    return text;
}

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
                                   const CopyImageCalls& calls, const CopyImageControl& control) {
    CopyImageOutcome out;
    const fs::path cre = programFolder / "cre.txt";
    const fs::path set = programFolder / "set.txt";
    RemoveScript(cre);
    RemoveScript(set);

    std::vector<int> passed;
    for (const CopyImagePort& p : ports)
        if (p.executeStatus == 1)
            passed.push_back(p.port);

    const auto tell = [&calls](int port, CopyImageStage stage, const std::string& text = {}) {
        if (calls.progress)
            calls.progress(port, stage, text);
    };
    std::vector<int> formatRan; // the ports diskf.sh was given its node for: cre.txt may name them
    std::vector<int> setRan;    // the ports diskset.sh was given its node for: set.txt may name them
    bool creSettled = false;    // cre.txt has ended, or will not run
    bool setSettled = false;    // the same for set.txt
    // The station script still to run that may name the port's disk ("": none).
    const auto heldFor = [&](int port) -> std::string {
        const auto in = [port](const std::vector<int>& v) { return std::find(v.begin(), v.end(), port) != v.end(); };
        if (!setSettled && in(setRan))
            return "set.txt";
        if (!creSettled && in(formatRan))
            return "cre.txt";
        return {};
    };
    // The ports whose turn has ended (their drives may leave), and the failed ones held before.
    std::set<int> ended, held;
    const auto release = [&](int port) {
        if (!ended.insert(port).second)
            return;
        if (held.count(port) != 0)
            LogPrint("######### - Port(%d): no station script may name its disk any more: its drive may leave\n",
                     port + 1);
        tell(port, CopyImageStage::Ended);
    };
    // Whichever way the batch ends, no script of it runs any more: every port's turn ends.
    struct EndTurns {
        const std::function<void()> end;
        ~EndTurns() { end(); }
    } const endTurns{[&] {
        for (int port : passed)
            release(port);
    }};
    // A port's failure is told at once; its turn ends with it unless a station script still to run
    // may name its disk (the check before that script covers the port: its drive stays in).
    const auto fail = [&](int port, const std::string& why) {
        LogPrint("######### - Port(%d) Copy Image Fail: %s\n", port + 1, why.c_str());
        out.failed.push_back(port);
        out.why[port] = why;
        const std::string script = heldFor(port);
        if (!script.empty())
            held.insert(port);
        // A drive that left is not there to keep in.
        tell(port, CopyImageStage::Failed, CopyImageFailText(why, why == kCopyDriveLeft ? "" : script));
        if (script.empty())
            release(port);
    };
    // A station script has ended or will not run: the failed ports it alone held may leave.
    const auto settle = [&](bool& settled) {
        settled = true;
        for (int port : passed)
            if (out.why.count(port) != 0 && heldFor(port).empty())
                release(port);
    };
    // Cut short: every port still in the batch fails with the reason.
    const auto cut = [&]() {
        const CopyImageCut c = control.Cut();
        if (c == CopyImageCut::None)
            return false;
        const char* why = c == CopyImageCut::Stopped ? kCopyStopped : kCopyTimedOut;
        LogPrint("######### - Copy Image: %s\n", why);
        // No script runs now, and none will: nothing holds a drive any more.
        creSettled = setSettled = true;
        for (int port : passed)
            if (out.why.count(port) == 0)
                fail(port, why);
        return true;
    };
    const auto run = [&](const char* script, const std::vector<std::string>& args) {
        return Run(calls, control, programFolder / script, args);
    };
    // Nothing more goes to a port whose socket no longer holds the drive that passed: false,
    // the port is out (ruled out, or the batch is cut and cut() says so).
    const auto holdsPassed = [&](int port) {
        if (!calls.holdsPassedDrive)
            return true;
        const bool holds = calls.holdsPassedDrive(port, control);
        if (control.Cut() != CopyImageCut::None)
            return false;
        if (!holds)
            fail(port, kCopyDriveLeft);
        return holds;
    };
    // A station script names disks by the nodes the port scripts were given: it runs only when
    // every port whose script was given its node still holds the drive that passed. Else a port
    // ruled out fails as such (unless it failed already), every port still in the batch fails
    // naming the first one, and the script does not run (false; also once the batch is cut).
    const auto allHoldPassed = [&](const std::vector<int>& named, std::vector<int>& stillIn) {
        std::vector<int> left;
        for (int port : named) {
            const bool holds = !calls.holdsPassedDrive || calls.holdsPassedDrive(port, control);
            if (cut())
                return false;
            if (holds)
                continue;
            left.push_back(port);
            if (out.why.count(port) == 0)
                fail(port, kCopyDriveLeft);
        }
        if (left.empty())
            return true;
        creSettled = setSettled = true; // the batch ends here: no station script runs any more
        const std::string why = kCopyStationNotRun + std::to_string(left.front() + 1) + kCopyStationNotRunEnd;
        for (int port : stillIn)
            if (out.why.count(port) == 0)
                fail(port, why);
        stillIn.clear();
        return false;
    };
    if (cut())
        return out;
    const std::map<int, std::string> staysMounted =
        calls.clearStaleMounts ? calls.clearStaleMounts() : std::map<int, std::string>{};
    for (int port : passed)
        tell(port, CopyImageStage::Turn);
    for (int port : passed)
        if (const auto m = staysMounted.find(port); m != staysMounted.end())
            fail(port, m->second);

    // Each drive's jump into its system firmware runs on its own thread.
    if (calls.jumpToSystem) {
        std::vector<int> jumping;
        for (int port : passed) {
            if (out.why.count(port) != 0)
                continue;
            if (holdsPassed(port))
                jumping.push_back(port);
            else if (cut())
                return out;
        }
        std::vector<std::thread> jumps;
        jumps.reserve(jumping.size());
        for (int port : jumping)
            jumps.emplace_back([&calls, port] { calls.jumpToSystem(port); });
        for (std::thread& t : jumps)
            t.join();
    }

    // Each port's disk as its socket holds it after the jump (the copy below goes onto it).
    std::map<int, CopyImageDisk> formatted;
    std::vector<int> order; // the formatted ports, in the ports' order
    for (int port : passed) {
        if (cut())
            return out;
        if (out.why.count(port) != 0)
            continue;
        if (!holdsPassed(port)) {
            if (cut())
                return out;
            continue;
        }
        if (calls.isSystemMode && !calls.isSystemMode(port)) {
            fail(port, "not in its system firmware after the jump");
            continue;
        }
        const std::optional<CopyImageDisk> found = calls.diskOf ? calls.diskOf(port) : std::nullopt;
        if (!found || found->node.empty()) {
            fail(port, "its socket holds no disk");
            continue;
        }
        LogPrint("######### - Port(%d) disk is %s\n", port + 1, found->node.c_str());
        if (const std::string held = calls.clearPortMounts ? calls.clearPortMounts(port, *found) : std::string();
            !held.empty()) {
            fail(port, held);
            continue;
        }
        const char* script = kDiskFormatScript;
        formatRan.push_back(port);
        CopyImageRunEnd end = run(script, {found->node});
        out.last = end.exitCode;
        if (end.exitCode == 0 && LeftWhy(script, end).empty()) {
            if (!holdsPassed(port)) {
                if (cut())
                    return out;
                continue;
            }
            script = kDiskSetScript;
            setRan.push_back(port);
            end = run(script, {found->node});
            out.last = end.exitCode;
        }
        if (cut())
            return out;
        // What the runner had to end may have been the script's work: no format counts on it.
        if (const std::string left = LeftWhy(script, end); !left.empty()) {
            fail(port, left);
            continue;
        }
        if (out.last != 0) {
            LogPrint("######### - error code %d\n", out.last);
            fail(port, "its format script failed");
            continue;
        }
        formatted[port] = *found;
        order.push_back(port);
    }

    // The partition scripts run once for the station: their failure is every formatted port's.
    // Each runs only when every port named holds the drive that passed: the scripts name disks by
    // node, which the kernel gives to the next drive once one leaves.
    const auto partition = [&](const fs::path& script, const std::vector<int>& named) {
        if (order.empty() || !allHoldPassed(named, order))
            return false;
        const CopyImageRunEnd end = run(kPartitionScript, {script.string()});
        out.last = end.exitCode;
        if (cut())
            return false;
        std::string why = LeftWhy(kPartitionScript, end);
        if (why.empty() && out.last == 0)
            return true;
        if (why.empty()) {
            LogPrint("######### - error code %d\n", out.last);
            why = "the partition script failed";
        }
        creSettled = setSettled = true; // the batch ends here: no station script runs any more
        for (int port : order)
            fail(port, why);
        order.clear();
        return false;
    };
    const bool creOk = partition(cre, formatRan);
    settle(creSettled);
    if (!creOk)
        return out;
    std::vector<int> copiedOnto;
    for (int port : order) {
        if (cut())
            return out;
        if (!holdsPassed(port)) {
            if (cut())
                return out;
            continue;
        }
        // The copy goes only onto the port's own new partition, mounted by the program.
        const CopyImageMount mount = calls.mount ? calls.mount(port, formatted[port]) : CopyImageMount{};
        if (mount.folder.empty()) {
            fail(port, mount.why.empty() ? std::string(kCopyNoPartition) : mount.why);
            continue;
        }
        if (!calls.onPortDisk || !calls.onPortDisk(port, mount.folder)) {
            const std::string left = Unmount(calls, port, mount.folder);
            fail(port, left.empty() ? std::string(kCopyNoPartition) : left);
            continue;
        }
        const CopyImageRunEnd end = run(kCopyScript, {(programFolder / "copy").string(), mount.folder});
        out.last = end.exitCode;
        // The copy is on the drive only once its partition is unmounted (the runner has ended
        // whatever the script left running before it answered).
        if (const std::string left = Unmount(calls, port, mount.folder); !left.empty()) {
            fail(port, left);
            if (cut())
                return out;
            continue;
        }
        if (cut())
            return out;
        // A copy the runner had to cut short is no copy, whatever the script answered.
        if (const std::string left = LeftWhy(kCopyScript, end); !left.empty()) {
            fail(port, left);
            continue;
        }
        if (out.last != 0) {
            LogPrint("######### - error code %d\n", out.last);
            fail(port, "its copy failed");
            continue;
        }
        copiedOnto.push_back(port);
    }
    order = std::move(copiedOnto);
    const bool setOk = partition(set, setRan);
    settle(setSettled);
    if (!setOk)
        return out;
    RemoveScript(cre);
    RemoveScript(set);
    out.copied = std::move(order);
    return out;
}

} // namespace mprun
