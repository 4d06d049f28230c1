/*
 * Builds subtitle text from caption words and puts it on disk by one of two paths. The sidecar
 * path picks a name beside the video, writes the file and then marks it as the program's own; a
 * standard exception on the way becomes a log line and an empty result. The dialog path builds the
 * text first, awaits the user's choice and lets write errors reach the caller. Both share one
 * write routine, and the overloads that take a whole project unpack it and forward.
 */
#include "features/captions/application/caption_files.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

#include <mutex>
#include <set>

#include <sys/xattr.h>

#include "core/app_log.h"
#include "core/ui/await_dialog.h"

namespace tessaro {

namespace {

// Marks a sidecar as ours, so that a later export may replace it while a file
// the user made under the same name is never overwritten.
constexpr const char* kOwnerAttr = "user.tessaro.captions";

// Guards the set behind writtenThisRun(). As a function-local static it is built on first use,
// even when two threads arrive together.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
// Hands out a reference to the shared set, so a caller holds registryMutex() for as long as it
// uses it.
std::set<std::string>& writtenThisRun() {
    static std::set<std::string> paths;
    return paths;
}

// Asks the record of this run first, then the file's extended attribute, which outlives the
// process. The lock ends before the file system call, so a slow disk does not hold up other
// threads.
bool weWrote(const std::string& path) {
    {
        std::lock_guard lock(registryMutex());
        if (writtenThisRun().count(path)) return true;
    }
    char value[8];
    // getxattr answers the length of the value: the single byte stored by markOurs gives 1. A
    // missing attribute or any other error gives -1, and the file counts as the user's.
    return ::getxattr(path.c_str(), kOwnerAttr, value, sizeof value) > 0;
}

void markOurs(const std::string& path) {
    {
        std::lock_guard lock(registryMutex());
        writtenThisRun().insert(path);
    }
    // A file system without user attributes still has the in-process record.
    (void)::setxattr(path.c_str(), kOwnerAttr, "1", 1, 0);
}

// QSaveFile writes to a temporary file and moves it into place on commit. A throw before that
// drops the temporary file and leaves what was already at the path untouched.
void writeUtf8(const QString& path, const std::string& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw CaptionFileError(file.errorString().toStdString());
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        throw CaptionFileError(file.errorString().toStdString());
    }
    if (!file.commit()) throw CaptionFileError(file.errorString().toStdString());
}

std::string freeSidecarPath(std::string_view videoPath, CaptionFileFormat format) {
    const std::string preferred = captionSidecarPath(videoPath, format);
    if (!QFileInfo::exists(QString::fromStdString(preferred)) || weWrote(preferred)) return preferred;
    const std::string ext = "." + std::string(extensionOf(format));
    // The cut relies on the preferred path ending in ext. If it is "clip.srt", the base is "clip"
    // and the loop tries "clip.2.srt" up to "clip.999.srt".
    const std::string base = preferred.substr(0, preferred.size() - ext.size());
    for (int n = 2; n < 1000; ++n) {
        const std::string candidate = base + "." + std::to_string(n) + ext;
        if (!QFileInfo::exists(QString::fromStdString(candidate)) || weWrote(candidate)) return candidate;
    }
    throw CaptionFileError("no free file name next to " + std::string(videoPath));
}

}  // namespace

std::optional<std::string> writeCaptionSidecar(const CaptionWords& words, const CaptionSettings& settings,
                                               const Timeline& timeline, std::string_view videoPath,
                                               CaptionFileFormat format) {
    if (words.empty()) return std::nullopt;
    try {
        const std::string path = freeSidecarPath(videoPath, format);
        writeUtf8(QString::fromStdString(path), captionFileText(words, settings, timeline, format));
        // Must follow the write: the commit puts a new file in place of the old one, and an
        // attribute set earlier would go with the old file.
        markOurs(path);
        return path;
    } catch (const std::exception& e) {
        // Into app.log, the file a user sends with a report.
        AppLog::write(std::string("caption sidecar failed: ") + e.what());
        return std::nullopt;
    }
}

namespace {

// Arguments by value: the coroutine outlives its caller's statement.
QCoro::Task<std::optional<QUrl>> askWhereToSave(QPointer<QWidget> owner, QString suggestedName, QString mime) {
    auto* dialog = new QFileDialog(owner ? owner->window() : nullptr);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setSupportedSchemes({QStringLiteral("file")});
    dialog->setMimeTypeFilters({mime});
    dialog->selectFile(suggestedName);
    // The dialog is a child of the owner's window and can be destroyed with it during the wait.
    // The guard then reads null, where the plain pointer would dangle.
    QPointer<QFileDialog> guard(dialog);
    QCoro::Task<std::optional<int>> closing = awaitDialog(dialog, owner.data());
    const std::optional<int> code = co_await std::move(closing);
    std::optional<QUrl> chosen;
    if (guard) {
        if (code == QDialog::Accepted && !guard->selectedUrls().isEmpty()) chosen = guard->selectedUrls().front();
        // Disposes of the dialog whether it was accepted or cancelled. Deletion waits for the
        // event loop, so the dialog is not destroyed under a handler of its own that is still
        // running.
        guard->deleteLater();
    }
    // No answer once the widget that asked is gone: nothing is written for it.
    if (!code) co_return std::nullopt;
    co_return chosen;
}

}  // namespace

CaptionSaveDialog systemCaptionSaveDialog() {
    // The bytes go unused here, since this dialog only picks a place and saveCaptionFile does the
    // writing.
    return [](QWidget* owner, const QByteArray&, const QString& suggestedName, const QString& mime) {
        return askWhereToSave(QPointer<QWidget>(owner), suggestedName, mime);
    };
}

QCoro::Task<std::optional<std::string>> saveCaptionFile(const CaptionWords& words, const CaptionSettings& settings,
                                                        const Timeline& timeline, std::string_view projectName,
                                                        CaptionFileFormat format, std::string_view fallback,
                                                        QWidget* owner, const CaptionSaveDialog& dialog) {
    // The text and the name are built into locals before the first co_await. The reference and
    // string_view parameters may be gone once the coroutine has been suspended, so nothing after
    // the wait may read them.
    const std::string text = captionFileText(words, settings, timeline, format);
    const QString name = QString::fromStdString(captionFileName(projectName, format, fallback));
    const QByteArray bytes(text.data(), qsizetype(text.size()));
    const QString mime = QString::fromUtf8(mimeTypeOf(format).data());
    QCoro::Task<std::optional<QUrl>> asking = dialog(owner, bytes, name, mime);
    const std::optional<QUrl> url = co_await std::move(asking);
    if (!url) co_return std::nullopt;
    // Only local files are offered; anything else would be reported saved
    // while nothing was written.
    if (!url->isLocalFile()) throw CaptionFileError("not a local file: " + url->toString().toStdString());
    QString path = url->toLocalFile();
    const QString ext = QStringLiteral(".") + QString::fromUtf8(extensionOf(format).data());
    // The chosen name is compared in lower case. With ".srt" as the extension, "Talk.SRT" stays as
    // it is and "talk.txt" becomes "talk.txt.srt".
    if (!path.toLower().endsWith(ext)) path += ext;
    writeUtf8(path, text);
    co_return QFileInfo(path).fileName().toStdString();
}

std::string captionFileText(const Project& project, CaptionFileFormat format) {
    return captionFileText(project.captions(), project.settings().captions(), project.timeline(), format);
}

std::optional<std::string> writeCaptionSidecar(const Project& project, std::string_view videoPath,
                                               CaptionFileFormat format) {
    return writeCaptionSidecar(project.captions(), project.settings().captions(), project.timeline(), videoPath,
                               format);
}

std::string captionFileName(const Project& project, CaptionFileFormat format, std::string_view fallback) {
    return captionFileName(project.name(), format, fallback);
}

QCoro::Task<std::optional<std::string>> saveCaptionFile(const Project& project, CaptionFileFormat format,
                                                        std::string_view fallback, QWidget* owner,
                                                        const CaptionSaveDialog& dialog) {
    // A QCoro task starts running at the call, so the project's parts have been read by the time
    // this coroutine suspends on the next line.
    QCoro::Task<std::optional<std::string>> saving =
        saveCaptionFile(project.captions(), project.settings().captions(), project.timeline(), project.name(), format,
                        fallback, owner, dialog);
    co_return co_await std::move(saving);
}

}  // namespace tessaro
