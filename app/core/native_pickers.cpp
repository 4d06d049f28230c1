/*
 * Builds file patterns by media kind, runs the open panel with them, and paints image files
 * decoded on a worker thread. The same pattern lists serve the panel's filters and the file-name
 * test, so an extension added to one reaches both. In the image widget each load takes a new
 * generation number; a finished decode is accepted only if its number is still the latest, and
 * painting then fits the picture to the widget.
 */
#include "core/native_pickers.h"

#include "core/ui/await_dialog.h"
#include "l10n/l10n.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent>
#include <algorithm>

namespace tessaro {

namespace {

QStringList patterns(std::initializer_list<const char*> exts) {
    QStringList out;
    for (const char* e : exts) out << QStringLiteral("*.%1").arg(QLatin1String(e));
    return out;
}

const QStringList& audioPatterns() {
    static const QStringList p = patterns({"mp3", "m4a", "aac", "wav", "aif", "aiff", "flac", "ogg", "opus", "caf"});
    return p;
}
const QStringList& videoPatterns() {
    static const QStringList p = patterns({"mp4", "mov", "m4v", "mkv", "webm", "avi", "mts", "m2ts", "3gp"});
    return p;
}
const QStringList& imagePatterns() {
    static const QStringList p =
        patterns({"png", "jpg", "jpeg", "gif", "webp", "heic", "heif", "bmp", "tif", "tiff", "svg"});
    return p;
}

// Qt takes the patterns from the parentheses, separated by spaces, as in "Audio (*.mp3 *.m4a)".
QString filter(const QString& label, const QStringList& pats) {
    return QStringLiteral("%1 (%2)").arg(label, pats.join(QLatin1Char(' ')));
}

}  // namespace

bool isMediaFileName(const std::string& name) {
    const QString file = QString::fromStdString(name);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    // A name such as ".png" has its only dot at 0 and is refused as having no extension, while
    // "a.PNG" becomes "*.png" and matches.
    if (dot <= 0) return false;
    const QString pattern = QStringLiteral("*") + file.mid(dot).toLower();
    return audioPatterns().contains(pattern) || videoPatterns().contains(pattern) || imagePatterns().contains(pattern);
}

QStringList pickFilters(PickType type, const std::vector<std::string>& allowedExtensions) {
    const L10n& l = L10n::of();
    switch (type) {
        case PickType::audio: return {filter(l.pickAudio(), audioPatterns())};
        case PickType::video: return {filter(l.pickVideo(), videoPatterns())};
        case PickType::image: return {filter(l.pickImages(), imagePatterns())};
        case PickType::media: return {filter(l.pickMedia(), imagePatterns() + videoPatterns())};
        case PickType::custom: {
            QStringList pats;
            // Taken by value because leading dots are stripped: "srt" and ".srt" both give
            // "*.srt", and an entry of dots alone is left out.
            for (std::string ext : allowedExtensions) {
                while (!ext.empty() && ext.front() == '.') ext.erase(ext.begin());
                if (!ext.empty()) pats << QStringLiteral("*.") + QString::fromStdString(ext);
            }
            if (!pats.isEmpty()) return {filter(l.pickFiles(), pats)};
            // With no usable extension the panel offers all files instead of an empty filter.
            return {filter(l.pickAllFiles(), {QStringLiteral("*")})};
        }
        case PickType::any: break;
    }
    return {filter(l.pickAllFiles(), {QStringLiteral("*")})};
}

QCoro::Task<std::vector<std::string>> pickPaths(PickType type, std::vector<std::string> allowedExtensions,
                                                QWidget* parent) {
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QStringLiteral("pick-paths"));
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters(pickFilters(type, allowedExtensions));
    QCoro::Task<QList<QUrl>> running = runFilePanel(dialog, parent);
    const QList<QUrl> chosen = co_await std::move(running);
    std::vector<std::string> out;
    for (const QUrl& url : chosen) {
        if (auto p = xfilePath(url)) out.push_back(*p);
    }
    co_return out;
}

std::optional<std::string> xfilePath(const QUrl& file) {
    if (!file.isLocalFile()) return std::nullopt;
    const QString local = file.toLocalFile();
    if (local.isEmpty()) return std::nullopt;
    return local.toStdString();
}

KvFileImage::KvFileImage(QString path, BoxFit fit, std::optional<int> cacheWidth, FilterQuality quality,
                         bool gaplessPlayback, QWidget* parent)
    : QWidget(parent), fit_(fit), cacheWidth_(cacheWidth), quality_(quality), gapless_(gaplessPlayback) {
    setPath(path);
}

void KvFileImage::setPath(const QString& path) {
    // A shown path is not read again, even if its file has changed. While no picture is held the
    // same path does load, so a failed decode can be retried.
    if (path == path_ && !image_.isNull()) return;
    path_ = path;
    if (!gapless_) {
        image_ = QImage();
        update();
    }
    load();
}

void KvFileImage::setFit(BoxFit fit) {
    fit_ = fit;
    update();
}

void KvFileImage::load() {
    // Raised for an empty path too, so a decode still running for the earlier path cannot bring
    // its picture back.
    const int generation = ++generation_;
    if (path_.isEmpty()) {
        image_ = QImage();
        update();
        return;
    }
    QPointer<KvFileImage> self(this);
    // Path and width are captured as copies, so the worker never reads the widget's fields.
    auto decode = [path = path_, width = cacheWidth_]() -> QImage {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        if (width && *width > 0) {
            // If the reader cannot tell the size beforehand, no scaling is set and the picture is
            // decoded at full size.
            const QSize size = reader.size();
            if (size.isValid() && size.width() > 0) {
                // A 4000x3000 file at width 400 gets height 300. The minimum of 1 matters for flat
                // images: 5000x2 would round to height 0.
                const int h = std::max(1, static_cast<int>(std::lround(double(size.height()) * *width / size.width())));
                reader.setScaledSize(QSize(*width, h));
            }
        }
        return reader.read();
    };
    QFuture<QImage> future = QtConcurrent::run(std::move(decode));
    // As a child of the widget the watcher is destroyed with it, so a decode that ends later calls
    // nothing.
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != generation_) return;  // a newer path is on its way
        // A failed decode gives a null image, which replaces the old picture even with gapless
        // playback, and imageLoaded is still emitted.
        image_ = watcher->result();
        update();
        emit imageLoaded();
    });
    // Set after connecting, so a decode that finishes at once is not missed.
    watcher->setFuture(future);
}

QRectF KvFileImage::fittedRect(QSizeF source, QRectF box, BoxFit fit) {
    // Also keeps the divisions below from having a zero divisor.
    if (source.isEmpty() || box.isEmpty()) return {};
    QSizeF size = source;
    const double sx = box.width() / source.width();
    const double sy = box.height() / source.height();
    // For a 400x300 source in a 200x200 box sx is 0.5 and sy about 0.67: contain gives 200x150,
    // cover about 267x200. The 1.0 in scaleDown stops small images from being enlarged.
    switch (fit) {
        case BoxFit::fill: size = box.size(); break;
        case BoxFit::contain: size = source * std::min(sx, sy); break;
        case BoxFit::cover: size = source * std::max(sx, sy); break;
        case BoxFit::fitWidth: size = source * sx; break;
        case BoxFit::fitHeight: size = source * sy; break;
        case BoxFit::none: break;
        case BoxFit::scaleDown: size = source * std::min(1.0, std::min(sx, sy)); break;
    }
    // Centred on the box, so a larger result sticks out equally on both sides; the cover example
    // starts near x = -33.
    return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void KvFileImage::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter p(this);
    p.setClipRect(rect());
    // Only none turns smoothing off; low, medium and high draw alike.
    p.setRenderHint(QPainter::SmoothPixmapTransform, quality_ != FilterQuality::none);
    // Fitting works in logical pixels: 200 pixels at a ratio of 2 count as 100.
    const QSizeF logical = QSizeF(image_.size()) / image_.devicePixelRatio();
    p.drawImage(fittedRect(logical, QRectF(rect()), fit_), image_);
}

}  // namespace tessaro
