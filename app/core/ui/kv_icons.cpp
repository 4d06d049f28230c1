#include "core/ui/kv_icons.h"

#include "core/app_dirs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QSvgRenderer>
#include <memory>

#include "core/app_log.h"

namespace tessaro {
namespace kv_icons_impl {
namespace {

const char* styleFolder(KvIconStyle style) {
    switch (style) {
        case KvIconStyle::filled: return "filled";
        case KvIconStyle::outlined: return "outlined";
        case KvIconStyle::round: return "round";
        case KvIconStyle::sharp: return "sharp";
        case KvIconStyle::twoTone: return "two-tone";
    }
    return "round";
}

// Renders the SVG itself rather than through Qt's icon-engine plugin, so icons draw the same
// wherever the program runs, plugins or not.
class SvgEngine final : public QIconEngine {
public:
    explicit SvgEngine(std::shared_ptr<QSvgRenderer> renderer) : renderer_(std::move(renderer)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        if (mode == QIcon::Disabled) {
            painter->save();
            painter->setOpacity(painter->opacity() * 0.38);
            renderer_->render(painter, QRectF(rect));
            painter->restore();
            return;
        }
        renderer_->render(painter, QRectF(rect));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        p.end();
        return QPixmap::fromImage(std::move(image));
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pm = pixmap(size * scale, mode, state);
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new SvgEngine(renderer_); }
    QString key() const override { return QStringLiteral("kvsvg"); }
    bool isNull() override { return !renderer_ || !renderer_->isValid(); }

private:
    std::shared_ptr<QSvgRenderer> renderer_;
};

// Names the pinned package does not have under that style, drawn with the glyph it has for
// them: newer glyphs with the closest one, "_outline" names of the older set with the
// outlined style's glyph. The file under the package's svg folder.
QString packagedFile(const QString& name, KvIconStyle style) {
    static const QHash<QString, QString> aliases{{"phone_in_talk", "phone"}, {"contrast_circle", "contrast"}};
    static const QHash<QString, QString> outlined{{"info_outline", "info"}};
    if (const auto it = outlined.constFind(name); it != outlined.constEnd()) return "outlined/" + *it + ".svg";
    return QString::fromLatin1(styleFolder(style)) + '/' + aliases.value(name, name) + ".svg";
}

QIcon loadSvgIcon(const QString& path) {
    auto renderer = std::make_shared<QSvgRenderer>(path);
    if (!renderer->isValid()) return {};
    return QIcon(new SvgEngine(std::move(renderer)));
}

}  // namespace
}  // namespace kv_icons_impl

QString kvIconsDir() { return QString::fromStdString((AppDirs::assets() / "icons").string()); }

QIcon kvIcon(const QString& name, KvIconStyle style) {
    using namespace kv_icons_impl;
    static QHash<QString, QIcon> cache;
    static QSet<QString> reported;
    const QString key = QString::fromLatin1(styleFolder(style)) + '/' + name;
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    // Names come from our own code, but keep them inside the package folder all the same.
    const bool plain = !name.isEmpty() && !name.contains('/') && !name.contains('\\') && !name.contains("..");
    QIcon icon;
    if (plain)
        icon = loadSvgIcon(kvIconsDir() + "/node_modules/@material-design-icons/svg/" + packagedFile(name, style));
    if (icon.isNull() && !reported.contains(key)) {
        reported.insert(key);
        AppLog::write("icon missing: " + key.toStdString());
    }
    cache.insert(key, icon);
    return icon;
}

QString kvFlagPath(const QString& countryCode) {
    const QString code = countryCode.trimmed().toLower();
    if (code.size() < 2 || code.size() > 6) return {};
    for (QChar c : code)
        if (!(c.isLetter() && c.unicode() < 128) && c != '-') return {};
    const QString path = kvIconsDir() + "/node_modules/flag-icons/flags/4x3/" + code + ".svg";
    return QFileInfo::exists(path) ? path : QString();
}

}  // namespace tessaro
