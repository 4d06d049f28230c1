#include "features/captions/application/caption_files.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

#include <mutex>
#include <set>

#include <sys/xattr.h>

#include "core/app_log.h"

namespace tessaro {

namespace {

// Marks a sidecar as ours, so that a later export may replace it while a file
// the user made under the same name is never overwritten.
constexpr const char* kOwnerAttr = "user.tessaro.captions";

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::set<std::string>& writtenThisRun() {
    static std::set<std::string> paths;
    return paths;
}

bool weWrote(const std::string& path) {
    {
        std::lock_guard lock(registryMutex());
        if (writtenThisRun().count(path)) return true;
    }
    char value[8];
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
        markOurs(path);
        return path;
    } catch (const std::exception& e) {
        // Into app.log, the file a user sends with a report.
        AppLog::write(std::string("caption sidecar failed: ") + e.what());
        return std::nullopt;
    }
}

CaptionSaveDialog systemCaptionSaveDialog() {
    return [](const QByteArray&, const QString& suggestedName, const QString& mime) -> std::optional<QUrl> {
        QFileDialog dialog(nullptr);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setSupportedSchemes({QStringLiteral("file")});
        dialog.setMimeTypeFilters({mime});
        dialog.selectFile(suggestedName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty()) return std::nullopt;
        return dialog.selectedUrls().front();
    };
}

std::optional<std::string> saveCaptionFile(const CaptionWords& words, const CaptionSettings& settings,
                                           const Timeline& timeline, std::string_view projectName,
                                           CaptionFileFormat format, std::string_view fallback,
                                           const CaptionSaveDialog& dialog) {
    const std::string text = captionFileText(words, settings, timeline, format);
    const std::string name = captionFileName(projectName, format, fallback);
    const QByteArray bytes(text.data(), qsizetype(text.size()));
    const auto url = dialog(bytes, QString::fromStdString(name), QString::fromUtf8(mimeTypeOf(format).data()));
    if (!url) return std::nullopt;
    // Only local files are offered; anything else would be reported saved
    // while nothing was written.
    if (!url->isLocalFile()) throw CaptionFileError("not a local file: " + url->toString().toStdString());
    QString path = url->toLocalFile();
    const QString ext = QStringLiteral(".") + QString::fromUtf8(extensionOf(format).data());
    if (!path.toLower().endsWith(ext)) path += ext;
    writeUtf8(path, text);
    return QFileInfo(path).fileName().toStdString();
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

std::optional<std::string> saveCaptionFile(const Project& project, CaptionFileFormat format, std::string_view fallback,
                                           const CaptionSaveDialog& dialog) {
    return saveCaptionFile(project.captions(), project.settings().captions(), project.timeline(), project.name(),
                           format, fallback, dialog);
}

}  // namespace tessaro
