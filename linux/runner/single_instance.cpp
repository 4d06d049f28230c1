/*
 * Decides whether this start becomes the running program or passes its arguments to the one
 * already there. start() loops over two attempts: tryLock(), which on success leads to listen(),
 * and otherwise a socket connection that sends one length-prefixed JSON array and waits for the
 * byte "1". At the receiving end the lambda in listen() collects the bytes, acknowledges them and
 * calls onArguments. Both ends must derive the same socket name and lock file from the support
 * folder, and with a lock file set, lockFd_ must be held before listen() can succeed.
 */
#include "runner/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QUrl>
#include <QtEndian>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/app_log.h"
#include "runner/desktop_bridge.h"
#include "runner/files_bridge.h"
#include "runner/generated_plugins.h"

namespace runner {

namespace {

// URL schemes ignore case, so "Tessaro:x" counts too. The sending and the receiving end both sort
// arguments with this test.
bool isAppLink(const QString& text) { return text.startsWith(QStringLiteral("tessaro:"), Qt::CaseInsensitive); }

// The length goes first, as four big-endian bytes, because a stream socket keeps no message
// boundaries. The list ["a"] becomes 00 00 00 05 and five bytes of JSON; an empty list still sends
// "[]", with length 2.
QByteArray frameHandOver(const QStringList& arguments) {
    QByteArray body = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), frame.data());
    return frame + body;
}

}  // namespace

QString SingleInstance::socketName(const std::filesystem::path& supportFolder) {
    QString folder = QFileInfo(QString::fromStdString(supportFolder.string())).absoluteFilePath();
    // 24 hex digits keep the name at 37 characters however deep the folder lies, which matters
    // because Unix socket paths are limited to roughly a hundred bytes.
    QString hash = QString::fromLatin1(
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QString name = QStringLiteral("tessaro-%1.sock").arg(hash);
    // The runtime folder is the user's own (mode 0700): nobody else can place a socket there.
    return runtime.isEmpty() ? name : QDir(runtime).filePath(name);
}

QStringList SingleInstance::handOverArguments(const QStringList& args, const QString& workingFolder) {
    QStringList out;
    for (const QString& arg : args) {
        if (arg.isEmpty()) continue;
        if (isAppLink(arg)) {
            out << arg;
        } else if (arg.startsWith(QStringLiteral("file://"))) {
            out << QUrl(arg).toLocalFile();
        } else if (!arg.startsWith('-')) {
            // Relative paths are resolved here, since the receiver has a working folder of its
            // own: "a.txt" started in /tmp/x is sent as /tmp/x/a.txt. An absolute path passes
            // through.
            out << QFileInfo(QDir(workingFolder), arg).absoluteFilePath();
        }
    }
    return out;
}

QString SingleInstance::lockPath(const std::filesystem::path& supportFolder) {
    return QDir(QString::fromStdString(supportFolder.string())).filePath(QStringLiteral("instance.lock"));
}

SingleInstance::SingleInstance(QString name, QString lockFile) : name_(std::move(name)), lockFile_(std::move(lockFile)) {}

SingleInstance::~SingleInstance() {
    // The server closes before the lock is released. In the other order a new holder could already
    // be listening on the same name while this server is still removing its socket file.
    server_.reset();
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool SingleInstance::tryLock() {
    // Repeated calls must not open the file again: flock ties the lock to the open file, so a
    // second descriptor would be refused even within this process.
    if (lockFd_ >= 0) return true;
    // Without a lock file the answer is always false, so start() can then end only in handedOver
    // or gaveUp.
    if (lockFile_.isEmpty()) return false;
    QDir().mkpath(QFileInfo(lockFile_).absolutePath());
    const QByteArray path = QFile::encodeName(lockFile_);
    // O_CLOEXEC keeps the descriptor out of programs launched from here; one that inherited it
    // would go on holding the lock after this process ended.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        tessaro::AppLog::write("SingleInstance: cannot open the lock file: " + std::string(std::strerror(errno)));
        return false;
    }
    // The kernel drops the lock with the process, however it ends: no stale lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    return true;
}

// Each of the three waits has the full timeoutMs, so with 2000 the call can block for about six
// seconds. False does not prove that the message was lost: the answer may just have come too late.
bool SingleInstance::handOver(const QStringList& arguments, int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(frameHandOver(arguments));
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The running program acknowledges once it has the message.
    if (!socket.waitForReadyRead(timeoutMs)) return false;
    return socket.read(1) == "1";
}

bool SingleInstance::listen(std::function<void(const QStringList&)> onArguments) {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!lockFile_.isEmpty() && !holdsLock()) {
        // Some other program holds the lock: the socket is its, whether it answers or not.
        server_.reset();
        return false;
    }
    if (!server_->listen(name_)) {
        // Holding the lock, nobody else can be using the socket: a leftover of a crash.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) {
            tessaro::AppLog::write("SingleInstance: cannot listen: " + server_->errorString().toStdString());
            server_.reset();
            return false;
        }
    }
    // The server is also the context object of the connection, so the lambda cannot run after the
    // server is destroyed and the raw pointer stays valid inside it.
    QLocalServer* server = server_.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onArguments] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // One buffer per connection, shared with the lambda and freed with it, because a
            // message may arrive in several pieces.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, onArguments] {
                buffer->append(socket->readAll());
                if (buffer->size() < 4) return;
                quint32 length = qFromBigEndian<quint32>(buffer->constData());
                // Checked before waiting for the body, so an oversized length is refused as soon
                // as the four header bytes are in. The sum is done in 64 bits.
                if (length > kMaxMessageBytes || buffer->size() > 4 + qint64(kMaxMessageBytes)) {
                    tessaro::AppLog::write("SingleInstance: message over the size limit dropped");
                    socket->abort();
                    return;
                }
                // The frame is still incomplete; the next readyRead continues with the same
                // buffer.
                if (buffer->size() < 4 + qint64(length)) return;
                QJsonDocument doc = QJsonDocument::fromJson(buffer->mid(4, length));
                buffer->clear();
                // The answer is written and flushed before onArguments runs, so the sender does
                // not wait while files or links are being opened.
                socket->write("1");
                socket->flush();
                if (!doc.isArray()) return;
                QStringList arguments;
                for (const QJsonValue& v : doc.array()) {
                    if (v.isString()) arguments << v.toString();
                }
                onArguments(arguments);
            });
        }
    });
    return true;
}

SingleInstance::Start SingleInstance::start(const QStringList& arguments,
                                            std::function<void(const QStringList&)> onArguments, int patienceMs,
                                            int answerMs) {
    // Covers all rounds together, while answerMs limits a single wait. Expiry is looked at between
    // waits, so giving up can come somewhat later than patienceMs.
    QDeadlineTimer patience(patienceMs);
    bool busyLogged = false;
    // Logs once per start, however many rounds follow.
    auto noteBusy = [&busyLogged] {
        if (busyLogged) return;
        tessaro::AppLog::write("SingleInstance: the running program is busy; waiting for it");
        busyLogged = true;
    };
    while (true) {
        if (tryLock()) {
            // The only program on this folder, even when later starts cannot reach it.
            listen(onArguments);
            return Start::running;
        }
        // A fresh socket for each round; the one before may have been refused or disconnected.
        QLocalSocket socket;
        socket.connectToServer(name_);
        if (socket.waitForConnected(answerMs)) {
            socket.write(frameHandOver(arguments));
            socket.waitForBytesWritten(answerMs);
            // A program slow to answer (busy, or stopped for a while) is waited for on this
            // connection, so the message is delivered once.
            while (socket.state() == QLocalSocket::ConnectedState || socket.bytesAvailable() > 0) {
                // Bytes already received are read even when the other end has closed since. An
                // answer other than "1" ends the start without another attempt.
                if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(answerMs))
                    return socket.read(1) == "1" ? Start::handedOver : Start::gaveUp;
                // Leaves the inner loop only; the check below then logs and returns gaveUp.
                if (patience.hasExpired()) break;
                noteBusy();
            }
        }
        if (patience.hasExpired()) {
            tessaro::AppLog::write("SingleInstance: the running program did not answer; not starting a second one");
            return Start::gaveUp;
        }
        // Still starting up (not listening yet), or gone just now: the lock tells, shortly.
        noteBusy();
        QThread::msleep(100);
    }
}

void handleSecondStart(const QStringList& arguments) {
    QList<QUrl> files;
    QStringList links;
    for (const QString& arg : arguments) {
        if (isAppLink(arg)) {
            links << arg;
        } else if (QFileInfo(arg).isAbsolute()) {
            // A relative path would be resolved against this program's folder, not the sender's,
            // so it is ignored.
            files << QUrl::fromLocalFile(arg);
        }
    }
    // With no files handleOpen() is not called, and opened stays false. If it refuses the files
    // and there are no links, the window is shown instead.
    bool opened = !files.isEmpty() && FilesBridge::shared().handleOpen(files);
    for (const QString& link : links) routeIncomingLink(link.toStdString());
    if (!opened && links.isEmpty()) DesktopBridge::shared().showMainWindow();
}

}  // namespace runner
