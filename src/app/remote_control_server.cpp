/*
 * Listen takes a named lock beside the socket path before it removes any old socket file, and then
 * listens. Each accepted connection is checked for the peer's user and handed to Serve. Serve
 * collects bytes until Complete finds the message whole, or until the deadline or a disconnect
 * ends it. A single finish step then calls the handler and writes its status byte back before
 * disconnecting. A message still incomplete at its end is answered Malformed and never reaches the
 * handler.
 */
#include "app/remote_control_server.h"

#include "app/script_profile.h"
#include "platform/named_lock.h"
#include "platform/peer_credentials.h"
#include "platform/user_runtime_folder.h"
#include "zavuv/log.h"

#include <QByteArray>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <sys/stat.h>

namespace {

// A message is whole once the DieMap text has its NUL, or at the largest size.
bool Complete(const QByteArray& buf) {
    // The DieMap text starts after the 4-byte dwData and the fixed part of the record, so a NUL
    // byte inside those does not end the message.
    const qsizetype textStart = 4 + static_cast<qsizetype>(kScriptProfileFixedSize);
    if (buf.size() >= static_cast<qsizetype>(kScriptProfileMessageMax))
        return true;
    return buf.size() > textStart && buf.indexOf('\0', textStart) >= 0;
}

} // namespace

RemoteControlServer::RemoteControlServer(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), peerCheck_(platform::PeerIsSameUser) {}

RemoteControlServer::~RemoteControlServer() {
    ReleasePath();
}

// Called at the start of Listen, after a failed listen and in the destructor, so the lock covers
// only the path being served.
void RemoteControlServer::ReleasePath() {
    if (pathLock_ != nullptr)
        pathLock_->unlock();
    pathLock_.reset();
}

QString RemoteControlServer::DefaultPath(QString* error) {
    const platform::UserRuntimeFolder folder = platform::FindUserRuntimeFolder();
    if (folder.path.empty()) {
        if (error != nullptr)
            *error = QString::fromStdString(folder.error);
        return {};
    }
    return QString::fromStdString((folder.path / "vorlane-remote.sock").string());
}

bool RemoteControlServer::Listen(const QString& path) {
    // Listen may be called again: the old server is deleted and its lock released before the new
    // path is tried.
    delete server_;
    server_ = nullptr;
    ReleasePath();
    // A socket file whose lock is held belongs to a live program of this user (a station on
    // another program folder): it is left alone, never removed and taken over.
    const QFileInfo socketFile(path);
    // The lock is named after the socket file with ".lock" added, e.g. "vorlane-remote.sock.lock",
    // and lies in the same folder.
    auto lock = std::make_unique<platform::NamedLock>(socketFile.fileName().toStdString() + ".lock",
                                                      socketFile.absolutePath().toStdString());
    if (!lock->try_lock()) {
        error_ = path + QStringLiteral(": another program of this user listens on it");
        LogPrint("Remote control: cannot listen on %s\n", error_.toLocal8Bit().constData());
        return false;
    }
    pathLock_ = std::move(lock);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // This is reached only with the lock held, so any file still at the path is left over and may
    // be removed.
    QLocalServer::removeServer(path);
    if (!server_->listen(path)) {
        error_ = path + QStringLiteral(": ") + server_->errorString();
        LogPrint("Remote control: cannot listen on %s\n", error_.toLocal8Bit().constData());
        ReleasePath();
        return false;
    }
    error_.clear();
    path_ = server_->fullServerName();
    LogPrint("Remote control: listening on %s\n", path_.toLocal8Bit().constData());
    ::chmod(path_.toLocal8Bit().constData(), S_IRUSR | S_IWUSR);
    connect(server_, &QLocalServer::newConnection, this, &RemoteControlServer::OnConnection);
    return true;
}

void RemoteControlServer::OnConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer check left empty refuses every peer.
        if (!peerCheck_ || !peerCheck_(static_cast<int>(socket->socketDescriptor()))) {
            LogPrint("Remote control: a peer of another user was refused\n");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        Serve(socket);
    }
}

void RemoteControlServer::Serve(QLocalSocket* socket) {
    // The buffer and the done flag are shared by the lambdas below. The deadline timer is a child
    // of the socket, so it goes away with it.
    auto buffer = std::make_shared<QByteArray>();
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    auto done = std::make_shared<bool>(false);
    const auto finish = [this, socket, buffer, deadline, done](bool timedOut) {
        // The deadline, a disconnect and a completed read can all call finish; done lets only the
        // first one answer.
        if (*done)
            return;
        *done = true;
        deadline->stop();
        uint8_t status = static_cast<uint8_t>(ScriptProfileStatus::Malformed);
        if (timedOut && !Complete(*buffer)) {
            LogPrint("Remote control: message incomplete at its deadline, ignored\n");
        } else {
            // The handler sees at most kScriptProfileMessageMax + 1 bytes.
            const qsizetype n = std::min<qsizetype>(buffer->size(), kScriptProfileMessageMax + 1);
            status = handler_(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(buffer->constData()),
                                                       static_cast<std::size_t>(n)));
        }
        const char answer = static_cast<char>(status);
        socket->write(&answer, 1);
        socket->flush();
        socket->disconnectFromServer();
    };
    connect(deadline, &QTimer::timeout, socket, [finish] { finish(true); });
    connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, done, finish] {
        if (*done)
            return;
        // Reads only up to a total of max + 1 bytes, so the buffer never grows past that, and at
        // max Complete is already true.
        buffer->append(socket->read(static_cast<qint64>(kScriptProfileMessageMax + 1) - buffer->size()));
        if (Complete(*buffer))
            finish(false);
    });
    connect(socket, &QLocalSocket::disconnected, socket, [finish] { finish(true); });
    deadline->start(deadlineMs_);
    // Bytes that arrived before readyRead was connected raise no further signal, so readyRead is
    // emitted here to handle them.
    if (socket->bytesAvailable() > 0)
        emit socket->readyRead();
}
