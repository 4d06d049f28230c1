/*
 * Keeps the newest frame of each texture and tells listeners on the UI thread when it changes.
 * publishFrame() stores the frame under mutex_ and, unless a notification is already waiting, has
 * announce() queue one. Signals are emitted after the lock is released, so a slot can call back
 * into the registry.
 */
#include "toolkit/channels/texture_registry.h"

#include <QPointer>

#include "toolkit/channels/ui_thread.h"

namespace tk {

TextureRegistry::TextureRegistry(QObject* parent) : QObject(parent) {}
TextureRegistry::~TextureRegistry() = default;

TextureId TextureRegistry::registerTexture() {
    std::lock_guard lock(mutex_);
    TextureId id = nextId_++;
    slots_.emplace(id, Slot{});
    return id;
}

bool TextureRegistry::unregisterTexture(TextureId id) {
    {
        std::lock_guard lock(mutex_);
        if (slots_.erase(id) == 0) return false;
    }
    // The registry may be destroyed before the task runs; the QPointer then reads as null.
    QPointer<TextureRegistry> self(this);
    runOnUiThread([self, id] {
        if (self) emit self->textureUnregistered(id);
    });
    return true;
}

bool TextureRegistry::isRegistered(TextureId id) const {
    std::lock_guard lock(mutex_);
    return slots_.count(id) != 0;
}

bool TextureRegistry::publishFrame(TextureId id, QImage frame) {
    bool notify = false;
    {
        std::lock_guard lock(mutex_);
        auto it = slots_.find(id);
        if (it == slots_.end()) return false;
        // Swap so the old frame is released outside the lock.
        std::swap(it->second.frame, frame);
        it->second.frames++;
        // True only for the first frame since the last notification: three quick frames queue one
        // task, and its listeners fetch the third.
        notify = !std::exchange(it->second.notifyPending, true);
    }
    if (notify) announce(id);
    return true;
}

void TextureRegistry::announce(TextureId id) {
    QPointer<TextureRegistry> self(this);
    postToUiThread([self, id] {
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            auto it = self->slots_.find(id);
            if (it == self->slots_.end()) return;
            // Cleared before the signal, so a frame published while slots run queues a new
            // notification instead of going unnoticed.
            it->second.notifyPending = false;
        }
        emit self->frameAvailable(id);
    });
}

QImage TextureRegistry::latestFrame(TextureId id) const {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(id);
    return it == slots_.end() ? QImage() : it->second.frame;
}

uint64_t TextureRegistry::frameCount(TextureId id) const {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(id);
    return it == slots_.end() ? 0 : it->second.frames;
}

TextureRegistry& defaultTextureRegistry() {
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static TextureRegistry* registry = new TextureRegistry();
    return *registry;
}

}  // namespace tk
