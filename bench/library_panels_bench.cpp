// The library grids on one core, panels 300 × 700: the first paint of the
// effects grid over the built-in catalog (idle pictures drawn once and kept),
// one hovered effect thumb frame, the first paint of the text templates grid,
// and a search keystroke re-listed and repainted. Goal ≤ 8 ms each. A cold
// grid (no pictures kept yet) shows its boxes first and draws the missing
// pictures over the next frames: its first frame and every fill-in frame count
// for the last line, the worst frame.
#include "core/theme/kv_text.h"
#include "features/captions/render/caption_fonts.h"
#include "features/catalog/application/catalog_providers.h"
#include "features/catalog/domain/catalog_content.h"
#include "features/editor/application/effect_library.h"
#include "features/editor/presentation/panels/effect_inspector.h"
#include "features/editor/presentation/panels/effects_library.h"
#include "features/editor/presentation/panels/library_tile_grid.h"
#include "features/editor/presentation/panels/text_templates.h"
#include "core/prefs/key_value_store.h"
#include "toolkit/state/provider.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <functional>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sched.h>
#include <thread>

using namespace tessaro;

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// What the frames are painted into: made once, as a window's backing store is, so that no frame
// pays for touching fresh memory.
QPixmap& backingStore() {
    static QPixmap pm = [] {
        QPixmap made(300, 700);
        made.fill(Qt::transparent);
        return made;
    }();
    return pm;
}

// Lays the panel out and paints it once, as the first frame on screen would. The panels live in
// a window that never reaches a screen, so each frame is painted here and only here.
void paintOnce(QWidget& host) {
    QApplication::processEvents();
    if (host.layout()) host.layout()->activate();
    host.render(&backingStore());
}

// The frames after the first that fill in the pictures a cold grid left for later, and the turns
// between them; the worst of them.
struct FillIn {
    int frames = 0;
    double worst = 0, total = 0;
};
FillIn fillIn(QWidget& host, const LibraryTileGrid& grid) {
    FillIn f;
    QPixmap& pm = backingStore();
    while (grid.pendingPictures() > 0 && f.frames < 200) {
        std::this_thread::sleep_for(std::chrono::milliseconds(17));  // the grid's next frame is due
        // The turn before the frame (where a tile may prepare its picture) holds the interface too.
        const auto t1 = Clock::now();
        QApplication::processEvents();
        const double turn = msSince(t1);
        const auto t0 = Clock::now();
        host.render(&pm);
        const double ms = msSince(t0);
        ++f.frames;
        f.worst = std::max({f.worst, ms, turn});
        f.total += ms + turn;
    }
    return f;
}

// A panel built `runs` times in a fresh 300 × 700 host and painted: the first run is cold (its idle
// pictures fill in over the next frames), later runs find them kept. Every frame counts for the worst.
struct FirstPaints {
    double cold = 0, warm = 0, worst = 0;
    FillIn coldFill;
};
FirstPaints measureFirstPaints(QWidget& window, int runs,
                               const std::function<LibraryTileGrid*(QWidget& host, QVBoxLayout& col)>& build) {
    FirstPaints out;
    for (int run = 0; run < runs; ++run) {
        QWidget host(&window);
        host.resize(300, 700);
        auto* col = new QVBoxLayout(&host);
        const auto t0 = Clock::now();
        LibraryTileGrid* grid = build(host, *col);
        host.show();
        paintOnce(host);
        const double ms = msSince(t0);
        const FillIn f = fillIn(host, *grid);
        if (run == 0) {
            out.cold = ms;
            out.coldFill = f;
        } else {
            out.warm = std::max(out.warm, ms);
        }
        out.worst = std::max({out.worst, ms, f.worst});
    }
    return out;
}

// One core: the one taskset gave (the first of them), else core 0.
void pinToOneCore() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    int first = 0;
    if (sched_getaffinity(0, sizeof mask, &mask) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &mask)) {
                first = c;
                break;
            }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    sched_setaffinity(0, sizeof one, &one);
    std::printf("pinned to core %d\n", first);
}

}  // namespace

int main(int argc, char** argv) {
    pinToOneCore();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("TESSARO_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    KeyValueStore::setShared(std::make_shared<KeyValueStore>(std::filesystem::path(home.path().toStdString()) / "prefs.json"));

    const AppCatalog catalog = builtinCatalog();
    auto labelOf = [](const CatalogEntry& e) { return QString::fromStdString(e.family); };
    LibraryDropValidNotifier valid(std::nullopt);
    double worst = 0;

    // The panels open inside a running program: the program registered the caption faces on a
    // worker from its start, and the platform, the interface fonts and the window's backing store
    // are up before any measured frame.
    CaptionFonts::loadInBackground();
    {
        QWidget warm;
        warm.setAttribute(Qt::WA_DontShowOnScreen);
        auto* label = new QLabel(QStringLiteral("Effects · Templates"), &warm);
        label->setFont(KvText::caption().withSize(10).font());
        warm.show();
        QApplication::processEvents();
        warm.render(&backingStore());
    }
    CaptionFonts::ensureLoaded();  // waits for the worker
    QWidget window;
    window.resize(340, 4100);

    // Effects grid, first paint. The first run is cold: its idle pictures are not drawn yet and
    // fill in over the next frames; later runs find them kept. Every frame counts for the worst.
    {
        const FirstPaints fp = measureFirstPaints(window, 6, [&](QWidget& host, QVBoxLayout& col) {
            const EffectListing listing = listEffects(catalog, std::nullopt, "", false, labelOf);
            LibraryTileGrid* grid = buildEffectGrid(listing.items, false, &valid, {}, &host);
            col.addWidget(grid);
            return grid;
        });
        worst = std::max(worst, fp.worst);
        std::printf("effects grid first paint: %.2f ms cold, %.2f ms kept pictures (goal 8 ms)\n", fp.cold, fp.warm);
        std::printf("effects grid cold fill-in: %d frames, worst %.2f ms, %.2f ms in all\n", fp.coldFill.frames,
                    fp.coldFill.worst, fp.coldFill.total);
    }

    // One hovered thumb frame: the hovered tile's picture drawn live, the only part repainted.
    {
        const EffectListing listing = listEffects(catalog, std::nullopt, "", false, labelOf);
        QWidget host(&window);
        host.resize(300, 4000);
        auto* col = new QVBoxLayout(&host);
        LibraryTileGrid* grid = buildEffectGrid(listing.items, false, &valid, {}, &host);
        col->addWidget(grid);
        host.show();
        QApplication::processEvents();
        double thumbWorst = 0;
        for (const auto& tile : grid->items()) {
            const QRect r = grid->tileRect(tile.name);
            QMouseEvent move(QEvent::MouseMove, QPointF(r.center()), grid->mapToGlobal(QPointF(r.center())),
                             Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(grid, &move);
            QPixmap pm(r.size());
            const auto t0 = Clock::now();
            grid->render(&pm, QPoint(), QRegion(r));
            thumbWorst = std::max(thumbWorst, msSince(t0));
        }
        std::printf("hovered effect thumb frame: %.2f ms (worst of %d effects)\n", thumbWorst, int(grid->items().size()));
        worst = std::max(worst, thumbWorst);
    }

    // The first text drawn in the process sets up the layer renderer; the editor's preview pays it
    // at its first text, before any panel. Shown apart, not a frame of the grid.
    {
        const auto entries = catalog.visible("text");
        if (!entries.empty()) {
            const auto t0 = Clock::now();
            QImage img(88, 68, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            ThumbPainter(textTemplateSample(*entries.front(), "warm")).paint(p, QSizeF(88, 68), 2000);
            std::printf("first text drawn in the process: %.2f ms\n", msSince(t0));
        }
    }

    // Templates grid, first paint, cold first.
    {
        tk::ProviderContainer container;
        // The app holds its catalog before any panel opens: read it first.
        (void)container.read(catalogProvider);
        QApplication::processEvents();
        const FirstPaints fp = measureFirstPaints(window, 4, [&](QWidget& host, QVBoxLayout& col) {
            auto* panel = new TextTemplatesGrid(container, {}, &host);
            col.addWidget(panel);
            return panel->grid();
        });
        worst = std::max(worst, fp.worst);
        std::printf("templates grid first paint: %.2f ms cold, %.2f ms kept pictures\n", fp.cold, fp.warm);
        std::printf("templates grid cold fill-in: %d frames, worst %.2f ms, %.2f ms in all\n", fp.coldFill.frames,
                    fp.coldFill.worst, fp.coldFill.total);
    }

    // A search keystroke: re-listed and the grid rebuilt and repainted.
    {
        QWidget host(&window);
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
