#include "runner/generated_plugins.h"

#include <QCoreApplication>
#include <QDesktopServices>

#include "plugin/kalvio_engine_plugin.h"
#include "runner/desktop_bridge.h"
#include "toolkit/channels/plugin_registrar.h"

namespace runner {

namespace {

std::vector<std::string>& pluginNamesInOrder() {
    static std::vector<std::string> names;
    return names;
}

UrlHandler& urlHandlerSlot() {
    static UrlHandler handler;
    return handler;
}

std::unique_ptr<tk::MethodChannel> windowToFrontChannel;

}  // namespace

void setUrlHandler(UrlHandler handler) { urlHandlerSlot() = std::move(handler); }

bool openExternalUrl(const QUrl& url) {
    if (urlHandlerSlot()) return urlHandlerSlot()(url);
    return QDesktopServices::openUrl(url);
}

void registerGeneratedPlugins(tk::BinaryMessenger& messenger) {
    if (!pluginNamesInOrder().empty()) return;
    using Install = std::function<void(tk::PluginRegistrar&)>;
    const std::vector<std::pair<const char*, Install>> plugins = {
        {"AppLinksPlugin", [](tk::PluginRegistrar& r) { AppLinksPlugin::shared().install(r.messenger()); }},
        // File drops reach App's widgets through Qt's own drag and drop.
        {"DesktopDropPlugin", {}},
        // No embedded web view on this desktop: sign-in runs in the browser.
        {"WebViewWindowPlugin", {}},
        // App reads the machine's facts through Qt.
        {"DeviceInfoPlugin", {}},
        // App opens Qt's own file dialogs.
        {"FilePickerPlugin", {}},
        // Open and save panels are Qt's file dialogs as well.
        {"FileSelectorPlugin", {}},
        // App keeps its secrets in its own secure store.
        {"SecureStoragePlugin", {}},
        {"WebAuthPlugin", [](tk::PluginRegistrar& r) { WebAuthPlugin::shared().install(r.messenger()); }},
        // No native Google sign-in on Linux: App signs in through the browser.
        {"GoogleSignInPlugin", {}},
        // Name and version come from the application object.
        {"PackageInfoPlugin", {}},
        // Linux desktops offer no platform passkeys.
        {"PasskeysPlugin", {}},
        {kalvio::KalvioEnginePlugin::registrarKey,
         [](tk::PluginRegistrar& r) { kalvio::KalvioEnginePlugin::registerWith(r); }},
        // No share sheet on Linux desktops.
        {"SharePlugin", {}},
        // App keeps its preferences in its own store.
        {"SharedPreferencesPlugin", {}},
        // No native Apple sign-in on Linux: App signs in through the browser.
        {"AppleSignInPlugin", {}},
        // Addresses open through "tessaro/system".
        {"UrlLauncherPlugin", {}},
        // Playback runs on the media engine.
        {"VideoPlayerPlugin", {}},
        {"WindowToFrontPlugin",
         [](tk::PluginRegistrar& r) {
             windowToFrontChannel = std::make_unique<tk::MethodChannel>("tessaro/window", r.messenger());
             windowToFrontChannel->setMethodCallHandler(
                 [](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
                     if (call.method != "activate") return result->notImplemented();
                     DesktopBridge::shared().showMainWindow();
                     result->success();
                 });
         }},
    };
    static std::vector<std::unique_ptr<tk::PluginRegistrar>> registrars;
    for (const auto& [name, install] : plugins) {
        registrars.push_back(std::make_unique<tk::PluginRegistrar>(name, messenger));
        pluginNamesInOrder().emplace_back(name);
        if (install) install(*registrars.back());
    }
}

const std::vector<std::string>& registeredPluginNames() { return pluginNamesInOrder(); }

AppLinksPlugin& AppLinksPlugin::shared() {
    static AppLinksPlugin* plugin = new AppLinksPlugin();
    return *plugin;
}

void AppLinksPlugin::install(tk::BinaryMessenger& messenger) {
    if (channel_) return;
    channel_ = std::make_unique<tk::MethodChannel>("tessaro/links", messenger);
    channel_->setMethodCallHandler([this](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
        if (call.method != "initialLink") return result->notImplemented();
        std::string link = initialLink();
        result->success(link.empty() ? tk::EncodableValue() : tk::EncodableValue(link));
    });
}

std::string AppLinksPlugin::initialLink() const {
    std::vector<std::string> args = args_;
    if (args.empty() && QCoreApplication::instance()) {
        QStringList all = QCoreApplication::arguments();
        for (int i = 1; i < all.size(); ++i) args.push_back(all[i].toStdString());
    }
    for (const auto& arg : args) {
        if (QUrl(QString::fromStdString(arg)).scheme() == QStringLiteral("tessaro")) return arg;
    }
    return {};
}

void AppLinksPlugin::deliver(const std::string& link) {
    if (channel_) channel_->invokeMethod("link", tk::EncodableValue(link), {});
}

WebAuthPlugin& WebAuthPlugin::shared() {
    static WebAuthPlugin* plugin = new WebAuthPlugin();
    return *plugin;
}

void WebAuthPlugin::install(tk::BinaryMessenger& messenger) {
    if (channel_) return;
    channel_ = std::make_unique<tk::MethodChannel>("tessaro/webauth", messenger);
    channel_->setMethodCallHandler([this](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
        if (call.method != "authenticate") return result->notImplemented();
        // A new sign-in ends the one still waiting.
        if (pending_) {
            pending_->error("CANCELED", "another sign-in started");
            pending_.reset();
        }
        QUrl url(QString::fromStdString(call["url"].asString()));
        QString scheme = QString::fromStdString(call["callbackUrlScheme"].asString());
        // Only web addresses go to the browser, and only a scheme of our own can answer.
        if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty()) {
            return result->error("INVALID_ARGUMENT", "the sign-in address must be an https address");
        }
        if (scheme.isEmpty()) return result->error("INVALID_ARGUMENT", "no callback scheme");
        if (!openExternalUrl(url)) return result->error("OPEN_FAILED", "the browser could not be opened");
        scheme_ = scheme;
        pending_ = std::move(result);
    });
}

bool WebAuthPlugin::offerLink(const std::string& link) {
    if (!pending_) return false;
    QUrl url(QString::fromStdString(link));
    if (url.scheme().compare(scheme_, Qt::CaseInsensitive) != 0) return false;
    pending_->success(tk::EncodableValue(link));
    pending_.reset();
    DesktopBridge::shared().showMainWindow();
    return true;
}

void routeIncomingLink(const std::string& link) {
    if (WebAuthPlugin::shared().offerLink(link)) return;
    AppLinksPlugin::shared().deliver(link);
    DesktopBridge::shared().showMainWindow();
}

}  // namespace runner
