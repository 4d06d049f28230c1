// Per-frame cost of the effect stack and the colour grade on 1080 x 1920
// frames, the export size of a portrait project.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <fstream>

#include "effects/effect_stack.h"
#include "grade/color_grade.h"
#include "lut/color_cube.h"

using namespace kalvio;

namespace {

constexpr int W = 1080, H = 1920;

// Builds a frame with smooth ramps in the first two channels and a fine pattern in the third, so
// effects get both gradients and sharp detail. The first channel is 0.1 at x = 0 and 0.5 at x =
// 540; the third goes up to 63 / 80, about 0.79. No colour value reaches 1, and alpha is 1
// throughout.
Image frame() {
    Image img(W, H);
    for (int y = 0; y < H; ++y) {
        auto* row = img.mat().ptr<cv::Vec4f>(y);
        for (int x = 0; x < W; ++x) row[x] = cv::Vec4f(0.1f + 0.8f * x / W, 0.1f + 0.8f * y / H, ((x ^ y) & 63) / 80.f, 1);
    }
    return img;
}

// One effect entry in the form EffectStack reads. The window runs from 0 to 600,000 ms, so an
// effect is active for ten minutes unless the caller changes "e".
tk::EncodableMap fx(const char* id, double k, tk::EncodableMap params = {}) {
    return {{"id", id}, {"s", 0}, {"e", 600000}, {"intensity", k}, {"params", std::move(params)}};
}

// A 256-entry power curve with fixed ends at 0 and 255. Gamma below 1 lifts the middle and above 1
// lowers it: entry 128 becomes 137 for 0.9 and 119 for 1.1.
tk::EncodableList table(double gamma) {
    tk::EncodableList t;
    for (int i = 0; i < 256; ++i) t.push_back(static_cast<int>(std::lround(255 * std::pow(i / 255.0, gamma))));
    return t;
}

// Combines a matrix, a separate curve for each colour and sharpening, so that the grade has all of
// them to do. The spec must stay one that fromSpec accepts, because its result is dereferenced at
// once.
ColorGradeFx heavyGrade() {
    tk::EncodableList m{1.1, 0.05, 0, 0, -6, 0, 1.0, 0.02, 0, 4, 0, 0.1, 0.9, 0, 8, 0, 0, 0, 1, 0};
    return *ColorGradeFx::fromSpec(tk::EncodableValue(tk::EncodableMap{
        {"m", m}, {"lut", tk::EncodableMap{{"r", table(0.9)}, {"g", table(1.0)}, {"b", table(1.1)}}}, {"sharpen", 0.3}}));
}

// A heavy frame: grade, a zoom, three looks and grain.
void BM_GradeAndStack1080p(benchmark::State& state) {
    const Image src = frame();
    Image img = src;
    // Copying a cv::Mat shares its pixels. The clone gives img a buffer of its own, so effects
    // working in place cannot change src.
    img.mat() = src.mat().clone();
    const ColorGradeFx grade = heavyGrade();
    tk::EncodableList m{1.2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.8, 0, 0, 0, 0, 0, 1, 0};
    EffectStack stack(tk::EncodableValue(tk::EncodableMap{{"effects", tk::EncodableList{
                          fx("zoom_in", 0.6), fx("teal_orange", 0.8, {{"m", m}}), fx("vignette", 0.6),
                          fx("soft_glow", 0.5), fx("grain", 0.4)}}}),
                      W, H);
    // Time advances by one frame at 30 fps, so effects that vary with time do not repeat the same
    // frame. From 1 s, the ten-minute window lasts for 17,970 frames.
    double t = 1;
    for (auto _ : state) {
        // Restores the untouched frame, otherwise each run would grade the output of the one
        // before. The buffer already has the right size, so nothing is allocated, but the copy is
        // part of the measured time.
        src.mat().copyTo(img.mat());
        grade.apply(img, W / 1080.0);
        stack.apply(img, t);
        t += 1 / 30.0;
        benchmark::DoNotOptimize(img.mat().data);
    }
}
// Wall time is used because the library's default counts processor time of the main thread only
// and would miss work done on other threads.
BENCHMARK(BM_GradeAndStack1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// One look at a time, to see which ones dominate a stack.
void BM_SingleLook(benchmark::State& state, const char* id) {
    const Image src = frame();
    Image img = src;
    img.mat() = src.mat().clone();
    // A one-second window sampled around its middle, where the transition-like
    // looks are at full strength.
    tk::EncodableMap one = fx(id, 0.8);
    one["e"] = 1000;
    EffectStack stack(tk::EncodableValue(tk::EncodableMap{{"effects", tk::EncodableList{one}}}), W, H);
    int n = 0;
    for (auto _ : state) {
        src.mat().copyTo(img.mat());
        // Cycles through twenty times from 0.40 to 0.59 s, so any number of iterations stays near
        // the middle of the window.
        stack.apply(img, 0.4 + 0.01 * (n++ % 20));
        benchmark::DoNotOptimize(img.mat().data);
    }
}
// The second argument only names the case in the report; the string is the effect id passed to the
// function.
BENCHMARK_CAPTURE(BM_SingleLook, blur, "blur")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SingleLook, grain, "grain")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SingleLook, zoom_blur, "zoom_blur")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SingleLook, kaleidoscope, "kaleidoscope")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SingleLook, light_rays, "light_rays")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SingleLook, snow, "snow")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SingleLook, glitch, "glitch")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SingleLook, halftone, "halftone")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SingleLook, bokeh, "bokeh")->Unit(benchmark::kMillisecond)->UseRealTime();

// The grade with a 33-point .cube look on top, as a "lut" effect.
void BM_GradeWithCube33(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("look.cube").toStdString();
    {
        // The enclosing block closes the stream, so the whole file is on disk before the effect
        // stack is given its path.
        std::ofstream out(path);
        out << "LUT_3D_SIZE 33\n";
        // A .cube file lists red fastest and blue slowest, so the loop order matters. This gives
        // 35,937 lines; r = 32 with g and b at 0 writes "0.9 0 0.1".
        for (int b = 0; b < 33; ++b)
            for (int g = 0; g < 33; ++g)
                for (int r = 0; r < 33; ++r) out << r / 32.0 * 0.9 << ' ' << g / 32.0 << ' ' << (b / 32.0) * 0.8 + 0.1 << '\n';
    }
    const Image src = frame();
    Image img = src;
    img.mat() = src.mat().clone();
    const ColorGradeFx grade = heavyGrade();
    EffectStack stack(tk::EncodableValue(tk::EncodableMap{{"effects", tk::EncodableList{
                          fx("lut", 1.0, {{"path", path}})}}}),
                      W, H);
    for (auto _ : state) {
        src.mat().copyTo(img.mat());
        grade.apply(img, 1);
        stack.apply(img, 0.5);
        benchmark::DoNotOptimize(img.mat().data);
    }
}
BENCHMARK(BM_GradeWithCube33)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
