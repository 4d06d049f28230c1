#include "core/app_dirs.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QString>

#include "tessaro_built_assets.h"

namespace tessaro::AppDirs {

std::filesystem::path support() {
    const QString home = qEnvironmentVariable("TESSARO_HOME");
    if (!home.isEmpty()) return std::filesystem::path(QDir::cleanPath(home).toStdString());
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) data = QDir::homePath() + "/.local/share";
    return std::filesystem::path(QDir::cleanPath(data).toStdString()) / "Tessaro";
}

std::filesystem::path assets() {
    const QString env = qEnvironmentVariable("TESSARO_ASSETS");
    if (!env.isEmpty()) return std::filesystem::path(env.toStdString());
#ifdef TESSARO_ASSETS_DIR
    return std::filesystem::path(TESSARO_ASSETS_DIR);
#else
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "assets";
#endif
}

std::filesystem::path builtAssets() {
    const QString env = qEnvironmentVariable("TESSARO_ASSETS");
    if (!env.isEmpty()) return std::filesystem::path(env.toStdString());
#ifdef TESSARO_BUILT_ASSETS_DIR
    return std::filesystem::path(TESSARO_BUILT_ASSETS_DIR);
#else
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "assets";
#endif
}

}  // namespace tessaro::AppDirs
