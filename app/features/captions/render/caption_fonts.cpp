#include "features/captions/render/caption_fonts.h"

#include "core/theme/kv_fonts.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QThreadPool>

#include <QHash>

#include <algorithm>
#include <mutex>

namespace tessaro {

QStringList CaptionFonts::ensureLoaded() {
    static std::once_flag once;
    static QStringList families;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return families;
    std::call_once(once, [] {
        // Basic Latin faces only: the extended subsets lack ASCII, and a face
        // of the same family and weight without it could be picked instead.
        static const QRegularExpression face(QStringLiteral("-latin-[1-9]00-normal\\.woff$"));
        QDirIterator it(KvFonts::fontsDir(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!face.match(it.fileName()).hasMatch()) continue;
            const int id = QFontDatabase::addApplicationFont(path);
            if (id < 0) continue;
            for (const QString& f : QFontDatabase::applicationFontFamilies(id)) {
                if (!families.contains(f)) families << f;
            }
        }
    });
    return families;
}

void CaptionFonts::loadInBackground() {
    static std::once_flag started;
    std::call_once(started, [] { QThreadPool::globalInstance()->start([] { CaptionFonts::ensureLoaded(); }); });
}

namespace {
std::mutex gFamilyMutex;
QHash<QString, QString>& familyAliases() {
    static QHash<QString, QString> aliases;
    return aliases;
}
}  // namespace

void CaptionFonts::addAlias(const QString& ours, const QString& qtFamily) {
    std::lock_guard lock(gFamilyMutex);
    familyAliases().insert(ours, qtFamily);
}

QString CaptionFonts::familyFor(const QString& requested, int weight) {
    static QHash<QString, QString> cache;
    std::lock_guard lock(gFamilyMutex);
    const QString family = familyAliases().value(requested, requested);
    const QString key = family + u'|' + QString::number(std::clamp((weight + 50) / 100 * 100, 100, 900));
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    ensureLoaded();
    const QString out = KvFonts::familyFor(family, weight);
    cache.insert(key, out);
    return out;
}

}  // namespace tessaro
