// One running program per application-support folder: a second start hands its files and
// links to the first over a local socket that only this user can reach, then exits.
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

    explicit SingleInstance(QString name);
    ~SingleInstance();

    // True when a running program took `arguments` (it answered within `timeoutMs`).
    bool handOver(const QStringList& arguments, int timeoutMs = 2000) const;
    // Starts answering later starts; `onArguments` gets each start's arguments (possibly none).
    bool listen(std::function<void(const QStringList&)> onArguments);

private:
    QString name_;
    std::unique_ptr<QLocalServer> server_;
};

// What a later start's arguments do here: packages are opened, links delivered (a running
// sign-in takes its own), and with neither the window comes back.
void handleSecondStart(const QStringList& arguments);

}  // namespace runner
