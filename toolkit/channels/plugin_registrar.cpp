/*
 * Locates the asset folder and turns asset names into file paths, and implements the constructor
 * of the registrar handed to plug-ins. assetPath() asks assetsRoot() for the folder on each call,
 * and assetsRoot() tries its sources in order until one gives an answer. The only state is the
 * configured root, a function-local static that is read and written under rootMutex().
 */
#include "toolkit/channels/plugin_registrar.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <mutex>

namespace tk {

namespace {

std::mutex& rootMutex() {
    static std::mutex m;
    return m;
}

QString& configuredRoot() {
    static QString root;
    return root;
}

// Looks at the start folder and at most five of its parents. An empty start finds nothing,
// although QDir itself would take it as the current folder.
QString searchUpwards(QString start) {
    QDir dir(start);
    for (int depth = 0; depth < 6 && !start.isEmpty(); ++depth) {
        if (QFileInfo(dir.filePath("assets")).isDir()) return QDir::cleanPath(dir.absoluteFilePath("assets"));
        if (!dir.cdUp()) break;
    }
    return {};
}

}  // namespace

void setAssetsRoot(const QString& folder) {
    std::lock_guard lock(rootMutex());
    configuredRoot() = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
}

QString assetsRoot() {
    {
        std::lock_guard lock(rootMutex());
        if (!configuredRoot().isEmpty()) return configuredRoot();
    }
    // The lock is released by now, so the environment and disk lookups do not block
    // setAssetsRoot(). Their result is not cached.
    const QString fromEnv = qEnvironmentVariable("TESSARO_ASSETS");
    if (!fromEnv.isEmpty()) return QDir::cleanPath(QDir(fromEnv).absolutePath());
    if (QCoreApplication::instance()) {
        QString found = searchUpwards(QCoreApplication::applicationDirPath());
        if (!found.isEmpty()) return found;
    }
    return searchUpwards(QDir::currentPath());
}

QString assetPath(std::string_view asset) {
    QString name = QString::fromUtf8(asset.data(), static_cast<qsizetype>(asset.size()));
    if (name.startsWith(QLatin1String("assets/"))) name = name.mid(7);
    if (name.isEmpty() || QDir::isAbsolutePath(name)) return {};
    const QString root = assetsRoot();
    if (root.isEmpty()) return {};
    // Cleaning folds ".." before the prefix test: with root "/a/assets", "../b/x" becomes "/a/b/x"
    // and is refused.
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + name);
    // Asset names come from code, but a name with ".." must still not reach outside.
    if (!path.startsWith(root + QLatin1Char('/'))) return {};
    return QFileInfo(path).isFile() ? path : QString();
}

PluginRegistrar::PluginRegistrar(std::string pluginName, BinaryMessenger& messenger, TextureRegistry& textures)
    : pluginName_(std::move(pluginName)), messenger_(&messenger), textures_(&textures) {}

}  // namespace tk
