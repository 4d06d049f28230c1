#include "core/app_dirs.h"

#include <QDir>
#include <QStandardPaths>
#include <QString>

namespace tessaro::AppDirs {

std::filesystem::path support() {
    const QString home = qEnvironmentVariable("TESSARO_HOME");
    if (!home.isEmpty()) return std::filesystem::path(QDir::cleanPath(home).toStdString());
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) data = QDir::homePath() + "/.local/share";
    return std::filesystem::path(QDir::cleanPath(data).toStdString()) / "Tessaro";
}

}  // namespace tessaro::AppDirs
