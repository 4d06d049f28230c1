// Proves the benchmark wiring; real goals live in the area benchmarks beside it.
#include <benchmark/benchmark.h>

#include <QString>

static void BM_QStringUtf8RoundTrip(benchmark::State& state) {
    const std::string text = "Tessaro \xF0\x9F\x8E\xAC captions";
    for (auto _ : state) {
        auto s = QString::fromStdString(text).toStdString();
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_QStringUtf8RoundTrip);

BENCHMARK_MAIN();
