// Textures: frames a producer (the engine's preview) publishes from any
// thread and a TextureView shows on the UI thread.
//
// A frame is a QImage. QImage is implicitly shared, so publishing and showing
// never copy pixels; a producer that owns its buffer can wrap it with
// QImage(data, w, h, bytesPerLine, format, cleanup, cleanupInfo) to hand it over
// as is. The producer must not write into a published image (write a new one).
// ARGB32_Premultiplied draws fastest.
#pragma once

#include <QImage>
#include <QObject>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace tk {

using TextureId = int64_t;

class TextureRegistry : public QObject {
    Q_OBJECT

public:
    explicit TextureRegistry(QObject* parent = nullptr);
    ~TextureRegistry() override;

    // A new texture with no frame yet. Ids start at 1 and are never reused.
    TextureId registerTexture();
    // False when the id is unknown. Any thread.
    bool unregisterTexture(TextureId id);
    bool isRegistered(TextureId id) const;

    // Makes `frame` the texture's newest frame. Any thread. Notifications are
    // coalesced: however fast frames arrive, at most one frameAvailable per
    // texture waits in the UI thread's queue. False when the id is unknown.
    bool publishFrame(TextureId id, QImage frame);
    // The newest frame (null image when none or unknown). Any thread; no copy.
    QImage latestFrame(TextureId id) const;
    // Frames published so far, for tests and statistics.
    uint64_t frameCount(TextureId id) const;

signals:
    // Emitted on the UI thread.
    void frameAvailable(qint64 id);
    void textureUnregistered(qint64 id);

private:
    struct Slot {
        QImage frame;
        uint64_t frames = 0;
        bool notifyPending = false;
    };
    void announce(TextureId id);

    mutable std::mutex mutex_;
    std::unordered_map<TextureId, Slot> slots_;
    TextureId nextId_ = 1;
};

// The process-wide registry (the one the host hands to plug-ins and App's views use).
TextureRegistry& defaultTextureRegistry();

}  // namespace tk
