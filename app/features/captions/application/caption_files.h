// Writing a project's captions as subtitle files: a sidecar next to an
// exported video, or a file the user picks in a save dialog.
#pragma once

#include "features/captions/domain/caption_export.h"
#include "model/project.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

class QWidget;

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessaro {

// A subtitle file that could not be written; the message says why.
class CaptionFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes `<video path without extension>.<ext>` and answers its path; nothing
// when there are no caption words or anything fails (the failure is logged,
// the export goes on). A file of that name that this program did not write is
// left alone: the captions go to the first free `<base>.<n>.<ext>` instead.
std::optional<std::string> writeCaptionSidecar(const CaptionWords& words, const CaptionSettings& settings,
                                               const Timeline& timeline, std::string_view videoPath,
                                               CaptionFileFormat format);

// The save dialog: given the widget it is asked for, the file bytes, the suggested name and
// the MIME type, the chosen location, or nothing when the user cancelled or the widget went
// away meanwhile.
using CaptionSaveDialog = std::function<QCoro::Task<std::optional<QUrl>>(
    QWidget* owner, const QByteArray& bytes, const QString& suggestedName, const QString& mime)>;
// The system's save dialog, limited to local files, shown without a nested event loop.
CaptionSaveDialog systemCaptionSaveDialog();

// Asks where to save the project's captions and writes them there as UTF-8,
// adding the extension when the chosen name lacks it. Answers the saved file
// name, or nothing when the user cancelled. Throws CaptionFileError when the
// file cannot be written or the location is not a local file.
// Every argument is read before the dialog opens.
QCoro::Task<std::optional<std::string>> saveCaptionFile(const CaptionWords& words, const CaptionSettings& settings,
                                                        const Timeline& timeline, std::string_view projectName,
                                                        CaptionFileFormat format, std::string_view fallback,
                                                        QWidget* owner, const CaptionSaveDialog& dialog);

// The same for a whole project: its caption words, caption settings, main
// track and name.
std::string captionFileText(const Project& project, CaptionFileFormat format);
std::optional<std::string> writeCaptionSidecar(const Project& project, std::string_view videoPath,
                                               CaptionFileFormat format);
std::string captionFileName(const Project& project, CaptionFileFormat format, std::string_view fallback);
QCoro::Task<std::optional<std::string>> saveCaptionFile(const Project& project, CaptionFileFormat format,
                                                        std::string_view fallback, QWidget* owner,
                                                        const CaptionSaveDialog& dialog);

}  // namespace tessaro
