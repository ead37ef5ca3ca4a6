#pragma once
// The remote control: a local socket in a folder of the user's own (mode 0600) on which a
// program of the same user sends one ScriptProfile message per connection: dwData (u32
// little-endian) and the record up to its DieMap NUL, read under a deadline. A peer of
// another user is closed and logged. The message goes to the handler, whose status byte is
// the answer.
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace platform {
class NamedLock;
}

class QLocalServer;
class QLocalSocket;

class RemoteControlServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<uint8_t(std::span<const uint8_t> message)>;
    using PeerCheck = std::function<bool(int fd)>;

    explicit RemoteControlServer(Handler handler, QObject* parent = nullptr);
    ~RemoteControlServer() override;
    // Replaces the peer check (tests inject a refusing one).
    void SetPeerCheck(PeerCheck check) { peerCheck_ = std::move(check); }
    void SetReadDeadlineMs(int ms) { deadlineMs_ = ms; }

    // Listens on path (removing a stale socket file first); the file gets mode 0600. The path
    // is held for the server's life by a lock beside it, so another program of this user never
    // takes a socket a live one listens on. False: Error() says why.
    bool Listen(const QString& path);
    QString Path() const { return path_; }
    QString Error() const { return error_; }

    // The socket path of this program: "vorlane-remote.sock" in the user's runtime folder
    // (platform::FindUserRuntimeFolder); empty when there is none, error saying why.
    static QString DefaultPath(QString* error = nullptr);

private:
    void ReleasePath();
    void OnConnection();
    void Serve(QLocalSocket* socket);

    Handler handler_;
    PeerCheck peerCheck_;
    QLocalServer* server_ = nullptr;
    std::unique_ptr<platform::NamedLock> pathLock_; // held while listening
    QString path_;
    QString error_;
    int deadlineMs_ = 2000;
};
