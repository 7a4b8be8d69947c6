// Start-up cost of the artwork: decoding the built-in film and sign-box PNGs.
#include <benchmark/benchmark.h>

#include "assets/assets.hpp"
#include "assets/embedded.hpp"

namespace {

void decode_film(benchmark::State& state) {
    // The file is fetched once, outside the timed loop, so each iteration measures decoding alone.
    const auto file = assets::embedded::film_png();
    for (auto _ : state) {
        forms::Picture picture = assets::decode_png(file);
        // Reading the pixel buffer keeps the otherwise unused decode from being optimised away.
        benchmark::DoNotOptimize(picture.rgb.data());
    }
    // Iterations are widened to 64 bits before multiplying, so the product cannot overflow; each
    // iteration counts 611 × 13276 × 3 = 24,334,908 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 611 * 13276 * 3);
}
BENCHMARK(decode_film)->Unit(benchmark::kMillisecond);

void decode_sign_box(benchmark::State& state) {
    const auto file = assets::embedded::signbox_png();
    for (auto _ : state) {
        forms::Picture picture = assets::decode_png(file);
        benchmark::DoNotOptimize(picture.rgb.data());
    }
}
// Sets no byte count, so only time per decode is reported.
BENCHMARK(decode_sign_box)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
