// Passing an exported file on. Linux has no system share sheet, so the file is offered
// three ways: shown in the file manager, copied for pasting into a file manager or
// another program, or opened with its default application. Tests replace the service.
#pragma once

#include <QString>
#include <memory>
#include <string>

class QMimeData;

namespace tessaro {

class ExportShareService {
public:
    virtual ~ExportShareService() = default;
    // The host's reveal, else the file manager on the folder.
    virtual void reveal(const std::string& path);
    virtual void copyFile(const std::string& path);
    virtual void open(const std::string& path);

    // The service the screens use; a test installs its own.
    static std::shared_ptr<ExportShareService> current();
    static void setCurrent(std::shared_ptr<ExportShareService> service);
};

// The clipboard form of one file: its URL as text/uri-list, the GNOME file managers'
// "copy" entry, and the path as plain text.
QMimeData* exportFileMimeData(const std::string& path);

}  // namespace tessaro
