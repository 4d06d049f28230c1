/*
 * Answers the "tessaro/system" channel by turning method calls into desktop actions: D-Bus calls
 * for the colour scheme and the file manager, external opening for addresses, and a palette for
 * the window. registerWith() installs one handler that dispatches on the method name. The handler
 * looks up the update layer in updaterSlot() on each call, so setUpdater() may come before or
 * after registration. The D-Bus calls block the calling thread, each with a time limit.
 */
#include "runner/system_bridge.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QMainWindow>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QUrl>
#include <memory>

#include "runner/generated_plugins.h"
#include "toolkit/channels/method_channel.h"

namespace runner {

namespace {

// The pointer is not owned. Whoever sets it must keep the object alive or set nullptr before
// destroying it.
UpdateControl*& updaterSlot() {
    static UpdateControl* updater = nullptr;
    return updater;
}

// The desktop's colour-scheme preference (1 = dark, 2 = light, 0 = none), from the portal.
int portalColorScheme() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "Read");
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // Blocks for at most 500 ms, so a portal that hangs delays an appearance change only briefly.
    QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 500);
    // An error or a timeout gives -1, which callers can tell apart from the portal's own 0 for no
    // preference.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return -1;
    QVariant v = reply.arguments().first();
    // The value comes wrapped in one or two variants.
    while (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
    bool ok = false;
    int scheme = v.toInt(&ok);
    return ok ? scheme : -1;
}

}  // namespace

int SystemBridge::desktopColorScheme() { return portalColorScheme(); }

void SystemBridge::setUpdater(UpdateControl* updater) { updaterSlot() = updater; }

bool SystemBridge::openUrl(const QString& text) {
    QUrl url(text, QUrl::StrictMode);
    // Strict mode rejects malformed text instead of repairing it.
    if (!url.isValid() || text.isEmpty()) return false;
    if (url.scheme() != QStringLiteral("https") && url.scheme() != QStringLiteral("mailto")) return false;
    // QUrl keeps the scheme's case as written, but lower-cases it on parse; compare the text too.
    if (!text.startsWith(url.scheme() + ':')) return false;
    return openExternalUrl(url);
}

void SystemBridge::reveal(const QString& path) {
    // The path is made absolute first, as the file manager does not share this program's working
    // folder.
    QUrl file = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{file.toString()} << QString();
    QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    // A reply means the file manager took the request. Otherwise, after an error or two seconds of
    // silence, the containing folder is opened without selecting the file.
    if (reply.type() == QDBusMessage::ReplyMessage) return;
    openExternalUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void SystemBridge::applyAppearance(QMainWindow& window, const std::string& name) {
    // Starts from the window's present palette, so roles not set below keep their colours.
    QPalette palette = window.palette();
    bool light = name == "light";
    // The portal is asked only for "system". Its 2 gives light and its 1 leaves light false, which
    // is the dark set; 0 and -1 both take the style's palette and return early. An unknown or
    // empty name also ends up dark.
    if (name == "system") {
        int scheme = portalColorScheme();
        if (scheme == 2) {
            light = true;
        } else if (scheme != 1) {
            // No portal word: follow the style's own palette.
            palette = QApplication::style()->standardPalette();
            window.setPalette(palette);
            return;
        }
    }
    QColor background = light ? QColor::fromRgbF(0.95f, 0.95f, 0.95f) : QColor(Qt::black);
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, light ? Qt::black : Qt::white);
    // The menu bar draws its titles in the button colours: they change with the window's, or a
    // light window keeps the dark theme's white titles.
    palette.setColor(QPalette::Base, light ? QColor(Qt::white) : QColor(0x1c, 0x1c, 0x1e));
    palette.setColor(QPalette::Text, light ? Qt::black : Qt::white);
    palette.setColor(QPalette::Button, light ? QColor(0xe5, 0xe5, 0xea) : QColor(0x2c, 0x2c, 0x2e));
    palette.setColor(QPalette::ButtonText, light ? Qt::black : Qt::white);
    window.setPalette(palette);
}

void SystemBridge::registerWith(tk::BinaryMessenger& messenger, QMainWindow* window) {
    // Lives until the program ends. A second call returns without effect, even with another
    // messenger or window.
    static std::unique_ptr<tk::MethodChannel> channel;
    if (channel) return;
    channel = std::make_unique<tk::MethodChannel>("tessaro/system", messenger);
    // The handler can outlive the window; the guarded pointer turns null then, and "appearance"
    // does nothing but still reports success.
    QPointer<QMainWindow> target = window;
    channel->setMethodCallHandler([target](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
        UpdateControl* updater = updaterSlot();
        if (call.method == "updates") {
            // Without an update layer the caller gets false, false and 0.0 rather than an error,
            // so it can hide its update controls by "available".
            tk::EncodableMap state{{"available", updater != nullptr},
                                   {"auto", updater && updater->automaticChecks()},
                                   {"lastCheck", updater ? updater->lastCheckSeconds() : 0.0}};
            result->success(tk::EncodableValue(std::move(state)));
        } else if (call.method == "checkForUpdates") {
            if (updater) updater->checkForUpdates(true);
            // Says whether there is an update layer to ask, not what the check found.
            result->success(updater != nullptr);
        } else if (call.method == "setAutoUpdate") {
            // An argument that is not a Boolean turns automatic checks on.
            if (updater) updater->setAutomaticChecks(call.arguments.isBool() ? call.arguments.asBool() : true);
            result->success();
        } else if (call.method == "openUrl") {
            result->success(call.arguments.isString() && openUrl(QString::fromStdString(call.arguments.asString())));
        } else if (call.method == "reveal") {
            if (call.arguments.isString()) reveal(QString::fromStdString(call.arguments.asString()));
            result->success();
        } else if (call.method == "appearance") {
            if (target) applyAppearance(*target, call.arguments.isString() ? call.arguments.asString() : std::string());
            result->success();
        } else {
            result->notImplemented();
        }
    });
}

}  // namespace runner
