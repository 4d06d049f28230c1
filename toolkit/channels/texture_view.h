// Shows the newest frame of one texture, stretched over the widget (place it
// in a box of the frame's aspect ratio). Repaints when a new frame arrives.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "toolkit/channels/texture_registry.h"

namespace tk {

class TextureView : public QWidget {
    Q_OBJECT

public:
    explicit TextureView(QWidget* parent = nullptr);
    TextureView(TextureRegistry& registry, TextureId id, QWidget* parent = nullptr);

    // Id 0 shows nothing.
    void setTexture(TextureRegistry& registry, TextureId id);
    void setTextureId(TextureId id);
    TextureId textureId() const { return id_; }

    // The frame the next paint draws (shared with the registry, not a copy).
    QImage currentFrame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onFrameAvailable(qint64 id);
    void onUnregistered(qint64 id);

    QPointer<TextureRegistry> registry_;
    QMetaObject::Connection frameConnection_;
    QMetaObject::Connection goneConnection_;
    TextureId id_ = 0;
    QImage frame_;
};

}  // namespace tk
