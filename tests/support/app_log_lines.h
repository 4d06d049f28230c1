#pragma once
// Lines of the App log that mention `needle`, each from the needle on. Header only: the
// support library does not link App.

#include "core/app_log.h"

#include <QFile>

#include <string>
#include <vector>

namespace tessaro::test {

inline std::vector<std::string> appLogLines(const std::string& needle) {
    std::vector<std::string> out;
    const auto path = AppLog::path();
    if (!path) return out;
    QFile f(QString::fromStdString(path->string()));
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const std::string s = line.toStdString();
        if (const auto at = s.find(needle); at != std::string::npos) out.push_back(s.substr(at));
    }
    return out;
}

}  // namespace tessaro::test
