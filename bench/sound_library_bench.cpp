// The sound library list over 2,000 sounds with peaks, on one core: scrolling
// by a row, a row starting to play, and a search keystroke, each with the
// frame it paints. Each should stay within 8 ms; the last line is the worst.
#include "core/theme/kv_fonts.h"
#include "features/sfx/presentation/sound_library_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tessaro;

namespace {

// Times a single call and returns milliseconds with the fraction kept, since nanoseconds are
// divided by 1e6. There is no repetition or averaging here: each call gives one sample, so slow
// frames stay visible to report().
double msOnce(const std::function<void()>& fn) {
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e6;
}

// Builds the same catalog on every run, so figures can be compared. All fields derive from the
// index: sound 10 is titled "whoosh door 10" (10 % 8 = 2, 10 / 8 = 1), falls in "whoosh" because
// 10 is even, and lasts 300 + 370 = 670 ms.
SoundCatalogPtr bigCatalog() {
    SoundCatalog c;
    c.categories = {{"sfx", "whoosh", "Whoosh", 1000}, {"sfx", "hits", "Hits", 1000}};
    const char* words[] = {"rain", "door", "whoosh", "click", "bell", "wind", "glass", "crowd"};
    for (int i = 0; i < 2000; ++i) {
        auto s = std::make_shared<LibSound>();
        s->id = "s" + std::to_string(i);
        s->title = std::string(words[i % 8]) + " " + words[(i / 8) % 8] + " " + std::to_string(i);
        s->category = i % 2 ? "hits" : "whoosh";
        s->durationMs = 300 + (i * 37) % 20000;
        s->loop = i % 5 == 0;
        s->tags = {words[(i + 3) % 8]};
        // The sine is scaled and shifted so that each of the 48 peaks lies between 0 and 1; the i
        // term gives the sounds different waveforms.
        for (int k = 0; k < 48; ++k) s->peaks.push_back(0.5 + 0.5 * std::sin(i * 0.1 + k * 0.4));
        c.sounds.push_back(s);
    }
    return std::make_shared<const SoundCatalog>(std::move(c));
}

// Plays nothing; the bench measures the list, not the sound stack.
struct SilentPlayer : SoundPreviewPlayer {
    QCoro::Task<> open(PreviewSource) override { co_return; }
    QCoro::Task<> start() override { co_return; }
    QCoro::Task<> release() override { co_return; }
};

// Sorts in place: the last is the worst.
void report(const char* what, std::vector<double>& v) {
    // Needs at least one sample. With an even count the median is the upper of the two middle
    // values, index 100 of 200. The vector stays sorted for the caller, and main() relies on that.
    std::sort(v.begin(), v.end());
    std::printf("%s: median %.2f ms, worst %.2f ms\n", what, v[v.size() / 2], v.back());
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform plugin when constructed. A value
    // already in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    // Pid 0 means the calling thread. Pinning it before Qt starts matters because threads created
    // later inherit the mask, so they share core 0 as well.
    sched_setaffinity(0, sizeof one, &one);
    QApplication app(argc, argv);
    KvFonts::ensureLoaded();

    const SoundCatalogPtr catalog = bigCatalog();
    SoundLibraryPanel::Deps deps;
    deps.catalog = [catalog](std::string) -> QCoro::Task<SoundCatalogPtr> { co_return catalog; };
    deps.ensure = [](LibSoundPtr s) -> QCoro::Task<std::string> { co_return s->ref(); };
    deps.sources.isLocal = [](const std::string&) { return false; };
    deps.sources.resolve = [](const std::string&) { return std::optional<std::string>(); };
    deps.sources.fileUrl = [](const std::string& id) { return "https://example.org/" + id; };
    deps.players = [] { return std::make_shared<SilentPlayer>(); };
    SoundLibraryPanel panel(std::move(deps), {});
    panel.resize(340, 520);
    panel.show();
    QElapsedTimer wait;
    // Events are processed until the list holds all 2,000 rows, for at most 5 seconds. Measuring a
    // partly filled list would give figures that mean nothing, so a wrong count ends the run with
    // exit code 1.
    wait.start();
    while (panel.list()->rows().size() != 2000 && wait.elapsed() < 5000) QApplication::processEvents();
    if (panel.list()->rows().size() != 2000) {
        std::printf("expected 2000 sounds, got %zu\n", panel.list()->rows().size());
        return 1;
    }
    SoundListView* list = panel.list();
    QImage frame(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] {
        frame.fill(Qt::black);
        QPainter p(&frame);
        list->paintVisible(p);
    };
    for (int i = 0; i < 5; ++i) paint();  // icons drawn once

    std::vector<double> scrolls;
    QScrollBar* bar = list->verticalScrollBar();
    for (int i = 0; i < 200; ++i) {
        // Moves 1 to 7 single steps down, at most 794 steps over the 200 rounds, and stops at the
        // bar's maximum. The target is worked out before the timer starts.
        const int next = std::min(bar->maximum(), bar->value() + bar->singleStep() * (1 + i % 7));
        scrolls.push_back(msOnce([&] {
            bar->setValue(next);
            paint();
        }));
    }
    report("scroll with paint", scrolls);

    std::vector<double> playing;
    for (int i = 0; i < 50; ++i) {
        // Dividing the scroll position by the single step gives a row index, so this relies on one
        // step being one row high. Adding 1 takes the row after the topmost one.
        const LibSoundPtr row = list->rows()[std::size_t(bar->value() / bar->singleStep() + 1)];
        // A second tap on a playing row stops it: stop first, untimed, so every timed tap starts.
        panel.previews().stop();
        // Lets work queued by the stop run before the timer starts, so it is not charged to the
        // next tap.
        QApplication::processEvents();
        playing.push_back(msOnce([&] {
            panel.previews().preview(row);
            paint();
        }));
        QApplication::processEvents();
    }
    report("a row starts playing", playing);

    std::vector<double> keys;
    const QString typed = "rain door 12";
    for (int round = 0; round < 5; ++round) {
        // Types the 12 characters one at a time, then the loop below deletes them down to the
        // empty query. A round gives 12 + 12 = 24 samples, 120 in all, and the next round starts
        // from the full list again.
        for (int n = 1; n <= typed.size(); ++n) {
            keys.push_back(msOnce([&] {
                panel.setQuery(typed.left(n));
                paint();
            }));
        }
        for (int n = typed.size() - 1; n >= 0; --n) {
            keys.push_back(msOnce([&] {
                panel.setQuery(typed.left(n));
                paint();
            }));
        }
    }
    report("search keystroke with paint", keys);

    // back() is the worst sample only because report() has already sorted each vector; taken
    // before the reports it would be just the latest sample.
    const double worst = std::max({scrolls.back(), playing.back(), keys.back()});
    std::printf("goal per frame: 8 ms\n");
    std::printf("worst frame: %.2f ms\n", worst);
    return 0;
}
