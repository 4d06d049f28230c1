/*
 * Offers an exported file to the desktop through a replaceable service. reveal asks the host over
 * the system channel and opens the containing folder if that call throws; copyFile fills the
 * clipboard, and open hands the file to its default application. One shared slot holds the
 * service, which current() reads and setCurrent() replaces.
 */
#include "features/export/application/export_share.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QCoro/QCoroTask>

#include "core/system_bridge.h"
#include "toolkit/channels/method_channel.h"

namespace tessaro {
namespace export_share_impl {
namespace {

// Returned by reference so that setCurrent() can assign to it.
std::shared_ptr<ExportShareService>& slot() {
    static std::shared_ptr<ExportShareService> service = std::make_shared<ExportShareService>();
    return service;
}

// The path is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<> revealOrOpenFolder(std::string path) {
    bool answered = false;
    try {
        tk::MethodChannel channel(kSystemChannel, tk::appMessenger());
        QCoro::Task<tk::EncodableValue> reply = channel.invokeMethod("reveal", tk::EncodableValue(path));
        co_await std::move(reply);
        // Reached on a reply of whatever value; only an exception leads to the folder.
        answered = true;
    } catch (...) {
    }
    if (!answered) {
        const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }
}

}  // namespace
}  // namespace export_share_impl

void ExportShareService::reveal(const std::string& path) { export_share_impl::revealOrOpenFolder(path); }

void ExportShareService::copyFile(const std::string& path) {
    // The mime data is built only when there is a clipboard, which then takes ownership of it.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setMimeData(exportFileMimeData(path));
}

void ExportShareService::open(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

std::shared_ptr<ExportShareService> ExportShareService::current() { return export_share_impl::slot(); }

// Null puts a fresh default service back, so current() doesn't answer null.
void ExportShareService::setCurrent(std::shared_ptr<ExportShareService> service) {
    export_share_impl::slot() = service ? std::move(service) : std::make_shared<ExportShareService>();
}

// The caller owns the result until it hands it on.
QMimeData* exportFileMimeData(const std::string& path) {
    const QString file = QString::fromStdString(path);
    const QUrl url = QUrl::fromLocalFile(file);
    auto* data = new QMimeData;
    data->setUrls({url});
    // The word "copy", a line break, then the encoded URL: a space in the file name becomes %20.
    data->setData(QStringLiteral("x-special/gnome-copied-files"),
                  QByteArrayLiteral("copy\n") + url.toEncoded());
    data->setText(file);
    return data;
}

}  // namespace tessaro
