#pragma once

#include <QThreadPool>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "plugin/engine_operations.h"
#include "toolkit/channels/event_channel.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/channels/plugin_registrar.h"

namespace kalvio {

// The engine's face towards App: answers "kalvio/engine", feeds the event
// channels "kalvio/engine/preview" and "kalvio/engine/progress", owns the one
// preview session and the running exporter. Everything here runs on the UI
// thread; analysis runs on the engine's worker pool and replies come back to
// the UI thread.
class KalvioEnginePlugin : public std::enable_shared_from_this<KalvioEnginePlugin> {
public:
    static constexpr const char* channelName = "kalvio/engine";
    static constexpr const char* previewChannelName = "kalvio/engine/preview";
    static constexpr const char* progressChannelName = "kalvio/engine/progress";
    static constexpr const char* registrarKey = "KalvioEnginePlugin";

    // Creates the plug-in and its channels on the registrar's messenger and
    // registers the caption fonts. The method channel's handler keeps the
    // plug-in alive; the returned pointer is for the host and tests.
    static std::shared_ptr<KalvioEnginePlugin> registerWith(tk::PluginRegistrar& registrar,
                                                            EngineOperations operations = EngineOperations::standard());

    ~KalvioEnginePlugin();

    // At the end of the run, after the event loop (UI thread): every plug-in's preview is
    // stopped, running transcriptions are told to stop, and the background work (thumbnails,
    // probes, analysis, transcriptions) is awaited at most `limit`. The plug-ins themselves live on, so nothing else would end that work before
    // the process's exit handlers tear down the libraries it uses. False when some still runs.
    static bool finishAll(std::chrono::milliseconds limit);

    // Dispatches one call (UI thread).
    void handle(const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result);

    bool hasPreview() const { return preview_ != nullptr; }
    bool hasExporter() const { return exporter_ != nullptr; }
    // Caption font families registered with Qt, in weight order.
    const QStringList& registeredFontFamilies() const { return fontFamilies_; }

private:
    friend class PreviewEvents;
    explicit KalvioEnginePlugin(EngineOperations operations);

    using Body = std::function<tk::EncodableValue()>;
    // Runs `body` on the worker pool and replies on the UI thread; a failure
    // becomes a channel error with `code` and the failure's description.
    void bg(Body body, std::unique_ptr<tk::MethodResult> result, const char* code = "engine");
    void registerFonts(const tk::PluginRegistrar& registrar);

    void previewUpdate(const tk::EncodableMap& request, std::unique_ptr<tk::MethodResult> result);
    void startExport(const tk::EncodableMap& request, std::unique_ptr<tk::MethodResult> result);
    void transcribe(const tk::EncodableMap& args, std::unique_ptr<tk::MethodResult> result);

    EngineOperations ops_;
    std::shared_ptr<tk::EventSink> sink_;         // progress listener
    std::shared_ptr<ExporterApi> exporter_;
    tk::TextureRegistry* textures_ = nullptr;
    std::unique_ptr<PreviewSessionApi> preview_;
    std::shared_ptr<tk::EventSink> previewSink_;  // preview listener
    QThreadPool work_;                            // "kalvio.engine"
    std::shared_ptr<tk::MethodChannel> channel_;
    std::unique_ptr<tk::EventChannel> previewChannel_, progressChannel_;
    QStringList fontFamilies_;
};

// The description of a failure as App sees it: an EngineError's text, or any
// other exception's own text.
std::string failureDescription(const std::exception_ptr& error);

}  // namespace kalvio
