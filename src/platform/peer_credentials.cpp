/*
 * Reads the user id of a local socket's peer through SO_PEERCRED. A failed or short getsockopt
 * gives no id, which PeerIsSameUser counts as another user.
 */
#include "platform/peer_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace platform {

std::optional<uid_t> PeerUid(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return std::nullopt;
    return cred.uid;
}

bool PeerIsSameUser(int fd) {
    const std::optional<uid_t> uid = PeerUid(fd);
    return uid && *uid == ::geteuid();
}

} // namespace platform
