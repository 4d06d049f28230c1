// The library grids on one core, panels 300 × 700: the first paint of the
// effects grid over the built-in catalog (idle frames drawn once and kept),
// one hovered effect thumb frame, the first paint of the text templates grid,
// and a search keystroke re-listed and repainted. Goal ≤ 8 ms each.
#include "features/catalog/application/catalog_providers.h"
#include "features/catalog/domain/catalog_content.h"
#include "features/editor/application/effect_library.h"
#include "features/editor/presentation/panels/effect_inspector.h"
#include "features/editor/presentation/panels/effects_library.h"
#include "features/editor/presentation/panels/text_templates.h"
#include "features/settings/data/key_value_store.h"
#include "toolkit/state/provider.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sched.h>

using namespace tessaro;

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Lays the panel out and paints it once, as the first frame on screen would.
void paintOnce(QWidget& host) {
    QApplication::processEvents();
    QPixmap pm(host.size());
    host.render(&pm);
}

}  // namespace

int main(int argc, char** argv) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof one, &one);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("TESSARO_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(std::filesystem::path(home.path().toStdString()) / "prefs.json"));

    const AppCatalog catalog = builtinCatalog();
    auto labelOf = [](const CatalogEntry& e) { return QString::fromStdString(e.family); };
    LibraryDropValidNotifier valid(std::nullopt);
    double worst = 0;

    // Effects grid, first paint. The first run draws the idle frames; later ones reuse them.
    double firstGrid = 0, gridWorst = 0;
    for (int run = 0; run < 6; ++run) {
        QWidget host;
        host.resize(300, 700);
        auto* col = new QVBoxLayout(&host);
        const auto t0 = Clock::now();
        const EffectListing listing = listEffects(catalog, std::nullopt, "", false, labelOf);
        col->addWidget(buildEffectGrid(listing.items, false, &valid, {}, &host));
        host.show();
        paintOnce(host);
        const double ms = msSince(t0);
        if (run == 0) firstGrid = ms;
        else gridWorst = std::max(gridWorst, ms);
    }
    std::printf("effects grid first paint: %.2f ms (with the idle frames drawn: %.2f ms, goal 8 ms)\n", gridWorst,
                firstGrid);
    worst = std::max(worst, gridWorst);

    // One hovered thumb frame.
    {
        const EffectListing listing = listEffects(catalog, std::nullopt, "", false, labelOf);
        double thumbWorst = 0;
        for (const auto& item : listing.items) {
            EffectThumb thumb(item.def, false, QSize(52, 34));
            thumb.resize(thumb.sizeHint());
            thumb.show();
            QPixmap pm(thumb.size());
            thumb.render(&pm);
            const auto t0 = Clock::now();
            thumb.advance(137);
            thumb.render(&pm);
            thumbWorst = std::max(thumbWorst, msSince(t0));
        }
        std::printf("hovered effect thumb frame: %.2f ms (worst of %d effects)\n", thumbWorst, int(listing.items.size()));
        worst = std::max(worst, thumbWorst);
    }

    // Templates grid, first paint.
    {
        tk::ProviderContainer container;
        double tplWorst = 0;
        for (int run = 0; run < 4; ++run) {
            QWidget host;
            host.resize(300, 700);
            auto* col = new QVBoxLayout(&host);
            const auto t0 = Clock::now();
            col->addWidget(new TextTemplatesGrid(container, {}, &host));
            host.show();
            paintOnce(host);
            const double ms = msSince(t0);
            if (run > 0) tplWorst = std::max(tplWorst, ms);
        }
        std::printf("templates grid first paint: %.2f ms\n", tplWorst);
        worst = std::max(worst, tplWorst);
    }

    // A search keystroke: re-listed and the grid rebuilt and repainted.
    {
        QWidget host;
        host.resize(300, 700);
        auto* col = new QVBoxLayout(&host);
        host.show();
        QWidget* grid = nullptr;
        double keyWorst = 0;
        const QString typed = QStringLiteral("glitch");
        for (int i = 1; i <= typed.size(); ++i) {
            const auto t0 = Clock::now();
            const EffectListing listing = listEffects(catalog, std::nullopt, typed.left(i), false, labelOf);
            delete grid;
            grid = buildEffectGrid(listing.items, false, &valid, {}, &host);
            col->addWidget(grid);
            paintOnce(host);
            keyWorst = std::max(keyWorst, msSince(t0));
        }
        std::printf("search keystroke: %.2f ms\n", keyWorst);
        worst = std::max(worst, keyWorst);
    }
    std::printf("worst frame: %.2f ms\n", worst);
    return 0;
}
