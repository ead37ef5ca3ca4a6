#include "platform/linux/mount_namespaces.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace platform::sysfs {

namespace fs = std::filesystem;

namespace {

// The namespace a process's link names ("mnt:[4026531840]"), or "" when it cannot be read
// (another user's process, unless we are root).
std::string NamespaceOf(const fs::path& processDir) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(processDir / "ns" / "mnt", ec);
    return ec ? std::string() : target.string();
}

bool IsPid(const std::string& name) {
    return !name.empty() && name.size() <= 9 &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::vector<ForeignMount> MountsInOtherNamespaces(const Roots& roots, const std::string& name) {
    std::vector<ForeignMount> found;
    if (!IsDeviceName(name))
        return found;
    // The block devices by their device numbers (a mount's own number in any namespace) and by
    // their node names (a file system on several devices shows an anonymous number).
    std::set<std::string> majMins, nodes;
    auto add = [&](const fs::path& block, const std::string& blockName) {
        if (const auto dev = ReadAttr(block / "dev"); dev && !dev->empty())
            majMins.insert(*dev);
        nodes.insert("/dev/" + blockName);
    };
    const fs::path self = roots.sys / "class" / "block" / name;
    add(self, name);
    if (DiskOfBlock(roots, name) == name)
        for (const std::string& entry : ListNames(roots.sys / "block" / name))
            if (IsDeviceName(entry) && ReadAttr(roots.sys / "block" / name / entry / "partition"))
                add(roots.sys / "block" / name / entry, entry);

    const std::string own = NamespaceOf(roots.proc / "self");
    std::set<std::string> namespacesRead;
    std::set<std::size_t> tablesRead; // tables of processes whose namespace cannot be named
    for (const std::string& pid : ListNames(roots.proc)) {
        if (!IsPid(pid))
            continue;
        const fs::path dir = roots.proc / pid;
        const std::string ns = NamespaceOf(dir);
        if (!ns.empty() && (ns == own || !namespacesRead.insert(ns).second))
            continue;
        std::ifstream in(dir / "mountinfo");
        if (!in)
            continue; // gone, or not ours to read
        std::ostringstream text;
        text << in.rdbuf();
        if (ns.empty() && !tablesRead.insert(std::hash<std::string>{}(text.str())).second)
            continue;
        for (const MountEntry& m : ParseMountInfo(text.str()))
            if (majMins.count(m.majMin) || nodes.count(m.source))
                found.push_back({std::stoi(pid), m.mountPoint});
    }
    return found;
}

} // namespace platform::sysfs
