#pragma once
// The folder for this user's own runtime files (the remote-control socket), where no other
// local user can take a name: $XDG_RUNTIME_DIR when it names a folder of this user's that
// no one else may enter, else "vorlane-<uid>" in $TMPDIR (or /tmp), made with mode 0700 when
// it is missing. A folder there that is a link, is no folder, belongs to another user or is
// open to others is refused with its reason, never repaired or used.
#include <filesystem>
#include <string>

namespace platform {

struct UserRuntimeFolder {
    std::filesystem::path path; // empty: none (error says why)
    std::string error;
};

UserRuntimeFolder FindUserRuntimeFolder();

} // namespace platform
