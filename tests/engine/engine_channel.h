#pragma once

// App's end of a private messenger pair with the engine plug-in registered on
// the other, for tests that go through the real "kalvio/engine" channel.

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin/kalvio_engine_plugin.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/event_channel.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/channels/plugin_registrar.h"
#include "toolkit/channels/texture_registry.h"

namespace kalvio::testing {

class EngineChannel {
public:
    explicit EngineChannel(EngineOperations ops = EngineOperations::standard())
        : registrar_("KalvioEnginePlugin", pair_.platform(), textures_),
          plugin_(KalvioEnginePlugin::registerWith(registrar_, std::move(ops))),
          app_("kalvio/engine", pair_.app()) {}

    // The channel's handler owns the plug-in; drop it first so the plug-in (and its preview
    // textures) go before the registry they were registered with.
    ~EngineChannel() { pair_.platform().setMessageHandler("kalvio/engine", nullptr); }

    tk::MethodResponse call(const std::string& method, tk::EncodableValue args = {}, int timeoutMs = 120000) {
        std::optional<tk::MethodResponse> got;
        app_.invokeMethod(method, std::move(args), [&](tk::MethodResponse r) { got = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, timeoutMs)) << method;
        return got.value_or(tk::MethodResponse::error("timeout", "", {}));
    }

    // Collects every event the engine sends on `channel` while the subscription lives.
    tk::EventSubscription listen(const char* channel, std::vector<tk::EncodableValue>& into) {
        return tk::EventChannel(channel, pair_.app()).listen({.onEvent = [&into](const tk::EncodableValue& v) {
            into.push_back(v);
        }});
    }

    KalvioEnginePlugin& plugin() { return *plugin_; }
    tk::TextureRegistry& textures() { return textures_; }

private:
    // Goes last: the plug-in, kept alive by its channel handler, uses it while disposed.
    tk::TextureRegistry textures_;
    tk::LocalMessengerPair pair_;
    tk::PluginRegistrar registrar_;
    std::shared_ptr<KalvioEnginePlugin> plugin_;
    tk::MethodChannel app_;
};

}  // namespace kalvio::testing
