#include "core/theme/kv_fonts.h"

#include "core/app_dirs.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>

#include <algorithm>

namespace tessaro {
namespace {
// Only the weights the kit draws with; the packages also hold other scripts,
// weights and italics that nothing uses.
bool wanted(const QString& name) {
    static const QStringList weights = {"-400-normal", "-500-normal", "-600-normal", "-700-normal"};
    if (!name.endsWith(".woff") && !name.endsWith(".ttf") && !name.endsWith(".otf")) return false;
    if (name.endsWith(".ttf") || name.endsWith(".otf")) return true;
    if (!name.contains("-latin-") || name.contains("-latin-ext-")) return false;
    for (const QString& w : weights) {
        if (name.contains(w)) return true;
    }
    return false;
}
}  // namespace

QString KvFonts::fontsDir() { return QString::fromStdString((AppDirs::assets() / "fonts").string()); }

QStringList KvFonts::ensureLoaded() {
    static QStringList families;
    static bool done = false;
    if (done || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return families;
    done = true;
    QDirIterator it(fontsDir(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!wanted(it.fileName())) continue;
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0) continue;
        for (const QString& f : QFontDatabase::applicationFontFamilies(id)) {
            if (!families.contains(f)) families << f;
        }
    }
    return families;
}

QString KvFonts::familyFor(const QString& family, int weight) {
    static const QHash<int, QString> names{{100, "Thin"},   {200, "ExtraLight"}, {300, "Light"}, {500, "Medium"},
                                           {600, "SemiBold"}, {800, "ExtraBold"},  {900, "Black"}};
    const int w = std::clamp((weight + 50) / 100 * 100, 100, 900);
    if (!names.contains(w)) return family;
    const QString named = family + u' ' + names.value(w);
    return QFontDatabase::families().contains(named, Qt::CaseInsensitive) ? named : family;
}

bool KvFonts::hasFamily(const QString& family) {
    ensureLoaded();
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

}  // namespace tessaro
