/*
 * Finds font files under the assets folder and registers them with Qt, either all of them or one
 * family's at a time. Both paths filter by file name and share one path-keyed registry under one
 * mutex, so a file reached by both is added once. The name lookups then ask Qt's font database, so
 * their answers depend on what has been registered by then.
 */
#include "core/theme/kv_fonts.h"

#include "core/app_dirs.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QDir>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <mutex>

namespace tessaro {
namespace {
// Only the weights the kit draws with; the packages also hold other scripts,
// weights and italics that nothing uses.
bool wanted(const QString& name) {
    static const QStringList weights = {"-400-normal", "-500-normal", "-600-normal", "-700-normal"};
    if (!name.endsWith(".woff") && !name.endsWith(".ttf") && !name.endsWith(".otf")) return false;
    // These formats pass whatever weight or script their name carries; the tests below apply to
    // .woff files alone.
    if (name.endsWith(".ttf") || name.endsWith(".otf")) return true;
    // An extended name such as "x-latin-ext-400-normal.woff" also contains "-latin-", so it has to
    // be excluded separately.
    if (!name.contains("-latin-") || name.contains("-latin-ext-")) return false;
    for (const QString& w : weights) {
        if (name.contains(w)) return true;
    }
    return false;
}
}  // namespace

QString KvFonts::fontsDir() { return QString::fromStdString((AppDirs::assets() / "fonts").string()); }

namespace {

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

// Application fonts need a QGuiApplication; the loaders return before marking anything done, so a
// later call can still succeed.
bool guiApplication() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// Registers `path` once (under registryMutex); answers the Qt families it holds.
QStringList registerFile(const QString& path) {
    static QHash<QString, QStringList> registered;
    if (auto it = registered.constFind(path); it != registered.constEnd()) return *it;
    const int id = QFontDatabase::addApplicationFont(path);
    QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    // A failed file is remembered with an empty list and is not tried again.
    registered.insert(path, families);
    return families;
}

}  // namespace

QStringList KvFonts::ensureLoaded() {
    static QStringList families;
    static bool done = false;
    if (!guiApplication()) return families;
    std::lock_guard lock(registryMutex());
    if (done) return families;
    // Set before the scan, so an empty or missing folder is also searched only once.
    done = true;
    QDirIterator it(fontsDir(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!wanted(it.fileName())) continue;
        for (const QString& f : registerFile(path)) {
            if (!families.contains(f)) families << f;
        }
    }
    return families;
}

void KvFonts::ensureFamily(const QString& family) {
    if (!guiApplication()) return;
    std::lock_guard lock(registryMutex());
    static QSet<QString> done;
    if (done.contains(family)) return;
    done.insert(family);
    // Packages are named in lower case with hyphens: "DM Sans" is looked up as "dm-sans".
    QString slug = family.toLower();
    slug.replace(u' ', u'-');
    const QDir dir(fontsDir() + "/node_modules/@fontsource/" + slug + "/files");
    for (const QString& name : dir.entryList(QDir::Files)) {
        if (wanted(name)) registerFile(dir.filePath(name));
    }
}

QString KvFonts::familyFor(const QString& family, int weight) {
    static const QHash<int, QString> names{{100, "Thin"},   {200, "ExtraLight"}, {300, "Light"}, {500, "Medium"},
                                           {600, "SemiBold"}, {800, "ExtraBold"},  {900, "Black"}};
    // Rounds to the nearest hundred, halves up: 649 gives 600 and 650 gives 700. Weights 400 and
    // 700 have no entry, so they stay with the plain family.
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
