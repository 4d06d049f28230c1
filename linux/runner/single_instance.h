// One running program per application-support folder: a second start hands its files and
// links to the first over a local socket that only this user can reach, then exits. Which
// program is the running one is decided by an exclusive lock on a file in that folder, held
// for the program's whole life: the socket only says where to reach it.
#pragma once

#include <QLocalServer>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>

namespace runner {

class SingleInstance {
public:
    // Largest message a running program accepts.
    static constexpr qint64 kMaxMessageBytes = 1 << 20;

    // The socket for `supportFolder`: in the user's runtime folder when there is one.
    static QString socketName(const std::filesystem::path& supportFolder);
    // The arguments worth handing over: files as absolute paths, "tessaro:" links; options dropped.
    static QStringList handOverArguments(const QStringList& args, const QString& workingFolder);

    // The lock file for `supportFolder`.
    static QString lockPath(const std::filesystem::path& supportFolder);

    // `lockFile` empty: no lock is taken (the socket alone; for tests of the hand-over).
    explicit SingleInstance(QString name, QString lockFile = {});
    ~SingleInstance();

    // Takes the lock without waiting: true when this program is (now) the running one. The
    // lock is kept until this object goes.
    bool tryLock();
    bool holdsLock() const { return lockFd_ >= 0; }

    // True when a running program took `arguments` (it answered within `timeoutMs`).
    bool handOver(const QStringList& arguments, int timeoutMs = 2000) const;
    // Starts answering later starts; `onArguments` gets each start's arguments (possibly none).
    // With a lock file, only the lock's holder listens, and only it may remove a socket left
    // by a program that ended without removing it.
    bool listen(std::function<void(const QStringList&)> onArguments);

    enum class Start { running, handedOver, gaveUp };
    // The start of a program: the lock's holder listens (running); otherwise the arguments
    // go to the holder. A holder that does not answer in time is busy, not gone: the start
    // tries again (the lock, then the hand-over) until `patienceMs` has passed (gaveUp).
    Start start(const QStringList& arguments, std::function<void(const QStringList&)> onArguments,
                int patienceMs = 60000, int answerMs = 2000);

private:
    QString name_;
    QString lockFile_;
    int lockFd_ = -1;
    std::unique_ptr<QLocalServer> server_;
};

// What a later start's arguments do here: packages are opened, links delivered (a running
// sign-in takes its own), and with neither the window comes back.
void handleSecondStart(const QStringList& arguments);

}  // namespace runner
