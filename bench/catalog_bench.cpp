// The library panels list the catalog on every build, the sound panel filters
// on every key stroke, and a logo is analysed on the UI thread: each has a goal.
//   visible + categoriesOf, effect panel, 225 built-in + 500 server entries: <= 0.5 ms
//   SoundCatalog::filter over 2,000 sounds:                                  <= 2 ms
//   brandFromPixels of a 256 x 256 logo:                                     <= 30 ms
#include "features/brand/domain/brand_palette.h"
#include "features/catalog/domain/app_catalog.h"
#include "features/catalog/domain/catalog_content.h"
#include "features/sfx/domain/sound_catalog.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <random>

using namespace tessaro;

namespace {

// Builds the 500 server entries as JSON, parses them and merges them with the built-in catalog.
// The parse result is dereferenced at once, so parse must accept any change made to this document.
AppCatalog serverCatalog() {
    const auto& effects = EffectCatalog::all();
    Json doc = Json::parse(R"({"version": "b", "categories": [{"type": "effect", "id": "trending", "order": 1}], "entries": []})");
    for (int i = 0; i < 500; ++i) {
        // The test for 5 comes first, so i = 35 is trending, not seasonal. That gives 100
        // trending, 57 seasonal and 343 look entries.
        const std::string cat = i % 5 == 0 ? "trending" : (i % 7 == 0 ? "seasonal" : "look");
        // Families cycle through the real effect ids. The order values arrive unsorted (i = 11
        // gives 407 % 400 = 7) and repeat from i = 400, so the list also holds ties.
        doc["entries"].push_back({{"id", "srv_" + std::to_string(i)},
                                  {"type", "effect"},
                                  {"family", effects[std::size_t(i) % effects.size()].id},
                                  {"category", cat},
                                  {"order", (i * 37) % 400},
                                  {"name", {{"en", "Server " + std::to_string(i)}}},
                                  {"params", {{"intensity", 0.5}}}});
    }
    return AppCatalog::merge(*AppCatalog::parse(doc, CatalogSource::server), builtinCatalog());
}

// The catalog is built before the loop, so the time covers just the two queries of one panel
// build, taken together.
void BM_EffectPanelListing(benchmark::State& state) {
    const AppCatalog catalog = serverCatalog();
    for (auto _ : state) {
        auto cats = catalog.categoriesOf("effect");
        auto list = catalog.visible("effect");
        benchmark::DoNotOptimize(cats);
        benchmark::DoNotOptimize(list);
    }
    state.counters["entries"] = double(catalog.entries().size());
}
BENCHMARK(BM_EffectPanelListing)->Unit(benchmark::kMicrosecond);

// The fixed seed keeps the list the same from run to run, so timings stay comparable. Odd indices
// become music and even ones sfx, 1,000 of each.
SoundCatalog manySounds() {
    static const char* words[] = {"café", "rain", "city", "Forêt", "wind", "piano", "drums", "chill", "épique", "night"};
    SoundCatalog c;
    c.categories = {{"music", "chill", "Chill & lo-fi", 0}, {"sfx", "ambience", "Ambiances", 0}};
    std::mt19937 gen(1);
    for (int i = 0; i < 2000; ++i) {
        auto s = std::make_shared<LibSound>();
        s->id = "snd_" + std::to_string(i);
        s->type = i % 2 ? "music" : "sfx";
        s->category = i % 2 ? "chill" : "ambience";
        s->title = std::string(words[gen() % 10]) + " " + words[gen() % 10] + " " + std::to_string(i);
        s->names = {{"fr", std::string("Son ") + words[gen() % 10]}, {"en", std::string("Sound ") + words[gen() % 10]}};
        s->tags = {words[gen() % 10], words[gen() % 10], "loop"};
        s->author = "Studio Éclair";
        c.sounds.push_back(std::move(s));
    }
    return c;
}

// Each iteration filters twice, so the reported time is for two passes over the list. The queries
// carry no accents while the generated words include café and épique, and "nuit" occurs in no
// generated text.
void BM_SoundFilter(benchmark::State& state) {
    const SoundCatalog c = manySounds();
    for (auto _ : state) {
        auto hits = c.filter("cafe nuit", "music");
        auto more = c.filter("epique", "sfx");
        benchmark::DoNotOptimize(hits);
        benchmark::DoNotOptimize(more);
    }
}
BENCHMARK(BM_SoundFilter)->Unit(benchmark::kMicrosecond);

void BM_BrandFromLogo256(benchmark::State& state) {
    std::vector<std::uint8_t> rgba(256 * 256 * 4);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            std::uint8_t* p = &rgba[std::size_t(y * 256 + x) * 4];
            // A filled disc of radius 100 around (128, 128); the strict comparison leaves (228,
            // 128) outside.
            const bool ring = (x - 128) * (x - 128) + (y - 128) * (y - 128) < 100 * 100;
            // The disc is a near-uniform red whose green drifts slowly with y, set against a
            // gradient of many colours.
            p[0] = std::uint8_t(ring ? 230 : x);
            p[1] = std::uint8_t(ring ? 40 + y / 8 : 255 - y);
            p[2] = std::uint8_t(ring ? 60 : (x + y) / 2);
            // Fully transparent diagonals, one pixel in nine, cross both the disc and the
            // background.
            p[3] = std::uint8_t((x + y) % 9 == 0 ? 0 : 255);
        }
    }
    for (auto _ : state) benchmark::DoNotOptimize(brandFromPixels(rgba, std::string("logo.png")));
}
BENCHMARK(BM_BrandFromLogo256)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Takes the benchmark flags out of argv and must precede the run, which obeys them.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
