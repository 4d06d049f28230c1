#include "overlay/overlay_provider.h"

namespace kalvio {

OverlayProvider& OverlayProvider::shared() {
    static OverlayProvider provider;
    return provider;
}

void OverlayProvider::setChannel(std::shared_ptr<const tk::MethodChannel> channel) {
    std::lock_guard lock(mutex_);
    channel_ = std::move(channel);
}

std::shared_ptr<const tk::MethodChannel> OverlayProvider::channel() const {
    std::lock_guard lock(mutex_);
    return channel_;
}

}  // namespace kalvio
