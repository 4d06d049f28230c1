/*
 * Runs each export on a detached thread of its own and moves the finished file to the videos
 * folder when asked to. An export joins a process-wide list before its thread starts and leaves it
 * as the thread's last step, so the static calls can count, cancel and await exports whatever
 * became of the Exporter that started them. Progress and the reveal step are posted to the UI
 * thread, whereas the done callback runs directly on the export thread. Cancelling only sets a
 * flag on the ProExporter; the thread still has to finish by itself.
 */
#include "export/exporter.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <malloc.h>

#include <QDateTime>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>
#include <QtDebug>

#include "toolkit/channels/ui_thread.h"

namespace kalvio {

namespace {

// revealHandler() hands out a bare reference and takes no lock, so hold this around every read or
// replacement of the handler.
std::mutex revealMutex;

// Asks the desktop's file manager to show the file, without waiting for a reply. With no session
// bus it does nothing, so the export's result does not depend on it.
void revealOverDBus(const std::string& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                    "org.freedesktop.FileManager1", "ShowItems");
    m << QStringList{QUrl::fromLocalFile(QString::fromStdString(path)).toString()} << QString();
    bus.asyncCall(m);
}

std::function<void(const std::string&)>& revealHandler() {
    static std::function<void(const std::string&)> handler = revealOverDBus;
    return handler;
}

// The export threads still running. Never destroyed: a thread may still end while the
// program's exit handlers run.
struct RunningExports {
    // Guards the list; ended is notified under it each time a thread takes its export out.
    std::mutex mutex;
    std::condition_variable ended;
    // Shared ownership keeps an export reachable here after its Exporter has replaced pro_ or been
    // destroyed.
    std::vector<std::shared_ptr<ProExporter>> live;
};

RunningExports& runningExports() {
    static auto* running = new RunningExports;
    return *running;
}

// A value of another type counts as absent: a number 0 under a key whose fallback is true still
// gives true.
bool boolAt(const tk::EncodableMap& m, const char* key, bool fallback) {
    const tk::EncodableValue* v = m.find(key);
    return v && v->isBool() ? v->get<bool>() : fallback;
}

}  // namespace

Exporter::Exporter() = default;
Exporter::~Exporter() = default;

void Exporter::setRevealHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(revealMutex);
    revealHandler() = handler ? std::move(handler) : revealOverDBus;
}

std::string Exporter::moviesFolder() {
    QString movies = qEnvironmentVariable("XDG_VIDEOS_DIR");
    if (movies.isEmpty()) movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    return (movies + "/Tessaro").toStdString();
}

// Returns the new path, or nullopt when the file could not be moved, in which case start() reports
// the original path instead of failing the export. The first try has no number; if that name is
// taken, the next ends in " (2)", up to " (999)".
std::optional<std::string> Exporter::deliverToMovies(const std::string& path) {
    const QString folder = QString::fromStdString(moviesFolder());
    QDir().mkpath(folder);
    std::string ext = std::filesystem::path(path).extension().string();
    // extension() includes the dot, so ".mov" becomes "mov"; a path without an extension is
    // treated as mp4.
    ext = ext.empty() ? "mp4" : ext.substr(1);
    const QString stamp = QDateTime::currentDateTime().toString("yyyy-MM-dd HH.mm.ss");
    const QString source = QString::fromStdString(path);
    for (int k = 1; k < 1000; ++k) {
        const QString name = "Tessaro " + stamp + (k > 1 ? QString(" (%1)").arg(k) : QString()) + "." +
                             QString::fromStdString(ext);
        const QString target = folder + "/" + name;
        if (QFile::exists(target)) continue;
        // A rename when the cache and the videos folder share a file system; otherwise a copy
        // whose source is then removed, so that the cache keeps nothing it delivered.
        std::error_code ec;
        std::filesystem::rename(path, target.toStdString(), ec);
        if (ec) {
            if (!QFile::copy(source, target)) {
                qWarning().noquote() << "export: could not move" << source << "to" << target;
                return std::nullopt;
            }
            std::filesystem::remove(path, ec);
            // remove() clears ec when it succeeds, so the earlier rename error cannot trigger this
            // warning.
            if (ec) qWarning().noquote() << "export: delivered, but the cache copy stays:" << source;
        }
        const std::string delivered = target.toStdString();
        // The handler is looked up when the task runs, so a replacement made in the meantime
        // applies. It is copied under the lock but called after its release, because a handler
        // that called setRevealHandler would otherwise lock the same mutex twice.
        tk::postToUiThread([delivered] {
            std::function<void(const std::string&)> reveal;
            {
                std::lock_guard lock(revealMutex);
                reveal = revealHandler();
            }
            if (reveal) reveal(delivered);
        });
        return delivered;
    }
    qWarning().noquote() << "export: no free name in" << folder;
    return std::nullopt;
}

void Exporter::start(const tk::EncodableMap& request, std::function<void(double)> progress,
                     std::function<void(Outcome)> done) {
    auto pro = std::make_shared<ProExporter>();
    // From here cancel() reaches this export only; an earlier one from the same Exporter keeps
    // running and can still be stopped through cancelAll().
    pro_ = pro;
    tk::EncodableMap spec = request;
    const tk::EncodableValue* output = spec.find("output");
    const bool session = !output || !output->isMap();
    if (session) spec.set("output", ProExporter::sessionOutput());
    // Without an output map the file is always delivered, even if saveToLibrary is false.
    const bool deliver = session || boolAt(request, "saveToLibrary", true);
    // Progress reaches the UI thread in the order it was posted; the final
    // 1.0 is posted before the answer.
    auto post = [progress](double p) {
        if (progress) tk::postToUiThread([progress, p] { progress(p); });
    };
    struct Work {
        tk::EncodableMap spec;
        std::function<void(double)> post;
        std::function<void(Outcome)> done;
    };
    // Held through a pointer so the thread can destroy the spec and both callbacks at a chosen
    // point, before the lambda itself goes away.
    auto work = std::make_unique<Work>(Work{std::move(spec), std::move(post), std::move(done)});
    {
        RunningExports& r = runningExports();
        std::lock_guard lock(r.mutex);
        // Listed before the thread exists, so running() and finishAll() already see the export
        // when start() returns.
        r.live.push_back(pro);
    }
    std::thread([pro, work = std::move(work), deliver]() mutable {
        try {
            std::string path = pro->run(work->spec, work->post);
            if (deliver) {
                if (auto delivered = deliverToMovies(path)) path = std::move(*delivered);
            }
            work->post(1.0);
            work->done(path);
        } catch (...) {
            // An exception leaving a detached thread would terminate the program, so a failure is
            // passed to the callback as the outcome.
            work->done(std::current_exception());
        }
        // What the export held goes before the thread says it has ended.
        work.reset();
        // glibc keeps the pages its threads freed inside their arenas resident, and the next
        // export's threads may take other arenas: give them back once the export has ended.
        malloc_trim(0);
        RunningExports& r = runningExports();
        std::lock_guard lock(r.mutex);
        // The lambda's own pro outlives this erase, so the ProExporter is not destroyed while the
        // list's mutex is held.
        r.live.erase(std::remove(r.live.begin(), r.live.end(), pro), r.live.end());
        r.ended.notify_all();
    }).detach();
}

// Does nothing before the first start(). After an export has ended, pro_ still points to it, so a
// late call merely sets its flag.
void Exporter::cancel() {
    if (pro_) pro_->cancelled = true;
}

void Exporter::cancelAll() {
    RunningExports& r = runningExports();
    std::lock_guard lock(r.mutex);
    for (const auto& pro : r.live) pro->cancelled = true;
}

int Exporter::running() {
    RunningExports& r = runningExports();
    std::lock_guard lock(r.mutex);
    return static_cast<int>(r.live.size());
}

// Cancels everything, then waits up to limit; true means no export is left.
bool Exporter::finishAll(std::chrono::milliseconds limit) {
    RunningExports& r = runningExports();
    std::unique_lock lock(r.mutex);
    for (const auto& pro : r.live) pro->cancelled = true;
    // Waiting releases the mutex, which the ending threads need to remove themselves. An empty
    // list returns at once. On a timeout the mutex is held again, so the list stays fixed during
    // the loop below.
    if (r.ended.wait_for(lock, limit, [&r] { return r.live.empty(); })) return true;
    for (const auto& pro : r.live) {
        const std::string partial = pro->partialPath();
        if (partial.empty()) continue;
        std::error_code ec;
        std::filesystem::remove(partial, ec);
        qWarning().noquote() << "export: still running at quit; removed" << QString::fromStdString(partial);
    }
    return false;
}

}  // namespace kalvio
