// PackBits loading of a 4096 x 4096 RGB page: fltLoad (rows delivered to a
// callback that stores them, as a host does) against libtiff decoding the
// same strips with TIFFReadEncodedStrip into one image buffer. Prints the
// ratio of libtiff's time to ours (above 1: we are faster).
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "frame/module_state.h"
#include "frame/entry_points.h"
#include "frame/status.h"
#include "host/host_kernel.h"
#include "host/requests.h"

namespace {

// Also the rows-per-strip value for a page of one strip. A row is 12288 bytes, the image
// 50,331,648.
constexpr uint32_t kSize = 4096;
constexpr uint32_t kRowBytes = kSize * 3;

// The name is part of the file path and of the benchmark names, so two pages must not share one.
struct Page {
    const char* name;
    uint32_t rowsPerStrip;
};
// The same picture as 64 strips of 786,432 decoded bytes each, and as a single strip of
// 50,331,648.
constexpr Page kPages[] = {{"rps64", 64}, {"one_strip", kSize}};

// Rows like a scanned or drawn picture: flat stretches of one colour
// between stretches of noise, so both literals and runs are coded.
std::vector<uint8_t> pictureRows() {
    // Seeded with a constant, so each run codes the same bytes and timings stay comparable.
    std::mt19937 random(7);
    std::vector<uint8_t> image(size_t(kRowBytes) * kSize);
    for (uint32_t y = 0; y < kSize; ++y) {
        uint8_t* row = &image[size_t(y) * kRowBytes];
        uint32_t x = 0;
        while (x < kSize) {
            // A stretch is 4 to 63 pixels long, cut short at the end of the row so that x never
            // passes kSize.
            const uint32_t length = std::min<uint32_t>(kSize - x, 4 + random() % 60);
            // Remainders 1 and 2 make a flat stretch, 0 makes noise: about two stretches in three
            // are flat.
            const bool flat = random() % 3 != 0;
            const uint8_t r = uint8_t(random()), g = uint8_t(random()), b = uint8_t(random());
            for (uint32_t i = 0; i < length; ++i, ++x) {
                // Noise draws a fresh value for each channel of each pixel, so the length of one
                // stretch shifts all random values after it.
                row[3 * x] = flat ? r : uint8_t(random());
                row[3 * x + 1] = flat ? g : uint8_t(random());
                row[3 * x + 2] = flat ? b : uint8_t(random());
            }
        }
    }
    return image;
}

// Holds the process id, so simultaneous runs do not overwrite each other's pages.
std::string pagePath(const Page& page) {
    return "/tmp/packbits_bench_" + std::to_string(getpid()) + "_" + page.name + ".tif";
}

bool writePage(const Page& page, const std::vector<uint8_t>& image) {
    // Predictors go with codecs such as LZW, not with PackBits, so 0 is passed in that place.
    return bench::libtiffWriteRgbStrips(pagePath(page), kSize, kSize, COMPRESSION_PACKBITS, 0,
                                        page.rowsPerStrip, image);
}

// The callback is a parameter so that the same load can be timed with different row handling. A
// load is judged by its status alone.
void loadWithModule(benchmark::State& state, const Page& page, RowCallback callback) {
    const std::string path = pagePath(page);
    std::vector<uint8_t> image(size_t(kRowBytes) * kSize);
    HostBitmap bitmap{};
    hostInitBitmap(&bitmap, kSize, kSize, 24);
    for (auto _ : state) {
        // Built anew and zeroed for each load, so nothing left in the request by one load reaches
        // the next.
        LoadRequest request{};
        request.fileName = path.c_str();
        request.bitmap = &bitmap;
        request.rowCallback = callback;
        request.callbackContext = image.data();
        const Status status = fltLoad(&request);
        if (status != FLT_OK) {
            state.SkipWithError(("fltLoad answered " + std::to_string(status)).c_str());
            // The range-for loop goes on after SkipWithError unless it is left explicitly.
            break;
        }
        benchmark::DoNotOptimize(image.data());
    }
    // Both callbacks are credited with the full decoded size, so their rates can be set side by
    // side.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}

// The image is allocated outside the timed loop, as in loadWithModule, and the path is passed in
// each iteration, so opening the file counts on both sides.
void loadWithLibtiff(benchmark::State& state, const Page& page) {
    const std::string path = pagePath(page);
    std::vector<uint8_t> image(size_t(kRowBytes) * kSize);
    for (auto _ : state) {
        if (!bench::libtiffReadStrips(path, kRowBytes, image)) {
            state.SkipWithError("libtiff cannot open the page");
            break;
        }
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}

}  // namespace

// Attaches the module before any load, writes and registers every page, runs all benchmarks, then
// prints the ratios. Detaching waits until the runs are over.
int main(int argc, char** argv) {
    if (!moduleProcessAttach()) return 2;
    const std::vector<uint8_t> image = pictureRows();
    for (const Page& page : kPages) {
        if (!writePage(page, image)) {
            std::fprintf(stderr, "cannot write %s\n", pagePath(page).c_str());
            return 1;
        }
        // Each page gets three benchmarks. The suffixes after the page name are looked up again
        // below, so a renamed one must change in both places.
        benchmark::RegisterBenchmark((std::string("packbits_rgb4096/") + page.name + "/fltLoad").c_str(),
                                     loadWithModule, page, bench::storeRows)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("packbits_rgb4096/") + page.name + "/fltLoad_rows_dropped").c_str(),
                                     loadWithModule, page, bench::dropRows)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("packbits_rgb4096/") + page.name + "/libtiff").c_str(),
                                     loadWithLibtiff, page)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Page& page : kPages) {
        const std::string base = std::string("packbits_rgb4096/") + page.name;
        for (const char* variant : {"/fltLoad", "/fltLoad_rows_dropped"}) {
            // Both variants are divided into the same libtiff time: 30 ms against 20 ms gives
            // 1.50. A ratio that is not above 0 prints nothing.
            const double ratio = reporter.ratio(base + "/libtiff", base + variant);
            if (ratio > 0)
                std::printf("%s: libtiff time / %s time = %.2f\n", base.c_str(), variant + 1, ratio);
        }
        // All runs have ended by now, so each page can go as soon as its ratios are printed.
        std::remove(pagePath(page).c_str());
    }
    benchmark::Shutdown();
    moduleProcessDetach();
    return 0;
}
