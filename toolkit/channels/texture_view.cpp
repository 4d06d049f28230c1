/*
 * A widget that shows the newest frame of one texture. setTexture() subscribes to a registry and
 * takes the current frame; after that the registry's signals replace or clear frame_ and request a
 * repaint. Signals arrive for all textures of the registry, so the slots filter by id_.
 */
#include "toolkit/channels/texture_view.h"

#include <QPainter>

namespace tk {

TextureView::TextureView(QWidget* parent) : QWidget(parent) {}

TextureView::TextureView(TextureRegistry& registry, TextureId id, QWidget* parent) : TextureView(parent) {
    setTexture(registry, id);
}

void TextureView::setTexture(TextureRegistry& registry, TextureId id) {
    // Switching textures within one registry keeps the connections; connecting again would run
    // each slot twice per signal.
    if (registry_ != &registry) {
        disconnect(frameConnection_);
        disconnect(goneConnection_);
        registry_ = &registry;
        frameConnection_ = connect(&registry, &TextureRegistry::frameAvailable, this, &TextureView::onFrameAvailable);
        goneConnection_ = connect(&registry, &TextureRegistry::textureUnregistered, this, &TextureView::onUnregistered);
    }
    id_ = id;
    // Frames published earlier may not be announced again, so fetch now. Id 0 means no texture, as
    // ids start at 1.
    frame_ = id != 0 ? registry.latestFrame(id) : QImage();
    update();
}

void TextureView::setTextureId(TextureId id) {
    if (registry_) {
        setTexture(*registry_, id);
    } else {
        setTexture(defaultTextureRegistry(), id);
    }
}

void TextureView::onFrameAvailable(qint64 id) {
    if (id != id_ || !registry_) return;
    frame_ = registry_->latestFrame(id_);
    update();
}

void TextureView::onUnregistered(qint64 id) {
    if (id != id_) return;
    frame_ = QImage();
    update();
}

void TextureView::paintEvent(QPaintEvent*) {
    // Without a frame the widget stays transparent, like an empty texture.
    if (frame_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), frame_);
}

}  // namespace tk
