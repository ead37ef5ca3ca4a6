#pragma once
// Who is at the other end of a local (Unix domain) socket: the kernel's credentials of the
// peer process (SO_PEERCRED). The remote control accepts only the user running this program.
#include <optional>
#include <sys/types.h>

namespace platform {

// The peer's user id; nullopt when the descriptor is no connected local socket.
std::optional<uid_t> PeerUid(int fd);
// True when the peer runs as this process's effective user.
bool PeerIsSameUser(int fd);

} // namespace platform
