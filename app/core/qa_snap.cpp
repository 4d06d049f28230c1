/*
 * Takes pictures of a registered widget after given delays and saves them as PNG files under
 * "snaps". The widget is looked up when a timer fires, not when it is scheduled, so the root can
 * be set or replaced in between. Painting happens first, in one uninterrupted stretch; encoding
 * and writing then go to a worker thread while the coroutine waits, and the outcome comes back as
 * text, empty for success.
 */
#include "core/qa_snap.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QtConcurrent>

#include <functional>

#include "core/app_log.h"
#include "core/ui/kv_overlay.h"
#include "core/ui/kv_underlay.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/base/files.h"

namespace tessaro {

namespace {

// Becomes null by itself when the widget is destroyed, so a capture that comes too late ends with
// false.
QPointer<QWidget>& rootSlot() {
    static QPointer<QWidget> root;
    return root;
}

// The name is joined to a folder path, so a slash in it could lead out of that folder.
bool plainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

void QaSnap::setRoot(QWidget* root) { rootSlot() = root; }
QWidget* QaSnap::root() { return rootSlot(); }

void QaSnap::schedule(const std::vector<std::pair<std::int64_t, std::string>>& snaps,
                      const std::filesystem::path& supportDir) {
    for (const auto& snap : snaps) {
        // Negative times count as 0. Name and folder are captured by value because the caller's
        // list may be gone when the timer fires.
        tk::Scheduler::current().timer(tk::Millis(std::max<std::int64_t>(snap.first, 0)),
                                       [name = snap.second, supportDir] {
            unawaited(capture(name, supportDir));
        });
    }
}

QCoro::Task<bool> QaSnap::capture(std::string name, std::filesystem::path supportDir) {
    if (!plainFileName(name)) co_return false;
    QWidget* root = rootSlot();
    if (!root) co_return false;
    QImage image;
    {
        // Painted into the snapshot only: the screen is as it was. Gone before any await.
        const KvCopying copying;
        // grab() renders at the widget's own device pixel ratio.
        image = root->grab().toImage();
        // Sheets, menus and toasts live on the window above the root: draw them in as shown.
        if (QWidget* window = root->window(); window && window != root && !image.isNull()) {
            QPainter painter(&image);
            // Overlay positions are relative to the window but the image starts at the root: with
            // the root at (0, 40), an overlay at (20, 100) is drawn at (20, 60).
            const QPoint origin = root->mapTo(window, QPoint(0, 0));
            for (KvOverlay* overlay : window->findChildren<KvOverlay*>(Qt::FindDirectChildrenOnly)) {
                if (overlay->isVisible()) overlay->render(&painter, overlay->pos() - origin);
            }
        }
    }
    const auto target = supportDir / "snaps" / (name + ".png");
    // Named locals rather than temporaries in the co_await expression: GCC 12 mishandles those.
    std::function<QString()> work = [image, target]() -> QString {
        if (image.isNull()) return QStringLiteral("nothing to capture");
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) return QStringLiteral("PNG encoding failed");
        try {
            tk::writeFileAtomically(target, std::string_view(png.constData(), static_cast<size_t>(png.size())));
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    };
    QFuture<QString> done = QtConcurrent::run(std::move(work));
    const QString error = co_await done;
    if (!error.isEmpty()) {
        AppLog::write("qa snap " + name + " failed: " + error.toStdString());
        co_return false;
    }
    AppLog::write("qa snap " + name);
    co_return true;
}

}  // namespace tessaro
