#include "features/captions/render/caption_fonts.h"

#include "core/theme/kv_fonts.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QFuture>
#include <QtConcurrent>

#include <QHash>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace tessaro {

namespace {
// Set as the application goes: a registration still running stops between faces.
std::atomic<bool> gClosing{false};
}  // namespace

QStringList CaptionFonts::ensureLoaded() {
    static std::once_flag once;
    static QStringList families;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return families;
    std::call_once(once, [] {
        // Basic Latin faces only: the extended subsets lack ASCII, and a face
        // of the same family and weight without it could be picked instead.
        static const QRegularExpression face(QStringLiteral("-latin-[1-9]00-normal\\.woff$"));
        QDirIterator it(KvFonts::fontsDir(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext() && !gClosing.load()) {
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
    std::call_once(started, [] {
        static QFuture<void> loading = QtConcurrent::run([] { CaptionFonts::ensureLoaded(); });
        // The GUI application drops every registered face as it goes, after its post routines
        // and before the shared pool is waited for: a registration still running then wrote
        // into the freed font database (a crash as a program quit soon after it started).
        qAddPostRoutine([] {
            gClosing = true;
            loading.waitForFinished();
        });
    });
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
