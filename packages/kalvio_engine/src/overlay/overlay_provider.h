#pragma once

#include <memory>
#include <mutex>

namespace tk {
class MethodChannel;
}

namespace kalvio {

// The engine's one overlay provider. It asks App for overlay rasters on the
// engine's method channel during exports; the plug-in hands it that channel at
// registration.
class OverlayProvider {
public:
    static OverlayProvider& shared();

    void setChannel(std::shared_ptr<const tk::MethodChannel> channel);
    std::shared_ptr<const tk::MethodChannel> channel() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const tk::MethodChannel> channel_;
};

}  // namespace kalvio
