#include "features/sfx/application/sound_preview_source.h"

#include <QHostAddress>
#include <QUrl>

namespace tessaro {
namespace sound_preview_source_impl {
namespace {

bool isLoopbackHost(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace
}  // namespace sound_preview_source_impl

using namespace sound_preview_source_impl;

std::string safePreviewUrl(const std::string& own, const std::string& serviceUrl) {
    const QUrl url(QString::fromStdString(own));
    if (!url.isValid() || url.host().isEmpty()) return serviceUrl;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https")) return own;
    const QUrl service(QString::fromStdString(serviceUrl));
    const bool onService = service.isValid() && !service.host().isEmpty() &&
                           url.host().compare(service.host(), Qt::CaseInsensitive) == 0 &&
                           url.port() == service.port();
    if (onService && scheme == QStringLiteral("http") && isLoopbackHost(url.host())) return own;
    return serviceUrl;
}

PreviewSource previewSourceOf(const LibSound& sound, const PreviewSourceEnv& env) {
    const PreviewSource asset{PreviewSource::Kind::asset, "sfx/" + sound.id + ".m4a"};
    if (sound.builtin && !sound.isMusic() && env.isLocal("sfx:" + sound.id)) return asset;
    const std::string ref = sound.ref();
    if (env.isLocal(ref)) {
        if (auto path = env.resolve(ref)) return {PreviewSource::Kind::file, *path};
    }
    if (!sound.url || sound.url->empty()) return asset;
    return {PreviewSource::Kind::stream, safePreviewUrl(*sound.url, env.fileUrl(sound.id))};
}

tk::Millis previewStopDelay(const LibSound& sound) {
    if (sound.isMusic() || sound.isAmbience()) return tk::Millis(30000);
    return tk::Millis(sound.durationMs + 150);
}

}  // namespace tessaro
