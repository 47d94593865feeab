// LZW loading of a 4096 x 4096 RGB page, with and without Predictor 2, in
// strips of 64 rows and as one strip: fltLoad (rows delivered to a callback
// that stores them, as a host does) against libtiff decoding the same
// strips with TIFFReadEncodedStrip into one image buffer. Prints the ratio
// of libtiff's time to ours (above 1: we are faster) and the module's peak
// allocation while it loads a page of one strip.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "frame/entry_points.h"
#include "frame/module_state.h"
#include "frame/status.h"
#include "host/host_kernel.h"
#include "host/requests.h"
#include "kernel/kernel_diagnostics.h"

namespace {

// Serves as width and height, and as the rows-per-strip value that makes a page one strip. A row
// takes 4096 * 3 = 12288 bytes and the whole image 50,331,648.
constexpr uint32_t kSize = 4096;
constexpr uint32_t kRowBytes = kSize * 3;

// The name goes into both the file name and the benchmark name, so it has to be unique within
// kPages.
struct Page {
    const char* name;
    uint32_t rowsPerStrip;
    // TIFF's tag values: 1 is no prediction, 2 is horizontal differencing.
    uint16_t predictor;
};
// 64 rows per strip cuts the page into 4096 / 64 = 64 strips of 786,432 decoded bytes. The kSize
// entries are also the ones whose peak allocation main prints.
constexpr Page kPages[] = {
    {"rps64", 64, 1},
    {"rps64_predictor", 64, 2},
    {"one_strip", kSize, 1},
    {"one_strip_predictor", kSize, 2},
};

// Rows like a photograph with drawn parts: smooth ramps with a little
// noise, and flat stretches of one colour between them.
std::vector<uint8_t> pictureRows() {
    // The fixed seed gives the same picture on every run, so results of separate runs can be
    // compared.
    std::mt19937 random(7);
    std::vector<uint8_t> image(size_t(kRowBytes) * kSize);
    for (uint32_t y = 0; y < kSize; ++y) {
        uint8_t* row = &image[size_t(y) * kRowBytes];
        uint32_t x = 0;
        while (x < kSize) {
            // Stretches are 16 to 215 pixels long and stop at the row's end: at x = 4090 at most 6
            // pixels are left, whatever was drawn.
            const uint32_t length = std::min<uint32_t>(kSize - x, 16 + random() % 200);
            const bool flat = random() % 2 == 0;
            // Drawn for ramps too, where they go unused; drawing them only for flat stretches
            // would change the rest of the picture.
            const uint8_t r = uint8_t(random()), g = uint8_t(random()), b = uint8_t(random());
            for (uint32_t i = 0; i < length; ++i, ++x) {
                const uint32_t noise = flat ? 0 : random() % 3;
                // The cast wraps the ramp modulo 256: x = 4000, y = 1000, noise 1 gives 312 + 1 =
                // 313, stored as 57.
                row[3 * x] = flat ? r : uint8_t((x + y) / 16 + noise);
                row[3 * x + 1] = flat ? g : uint8_t(x / 32 + 2 * noise);
                row[3 * x + 2] = flat ? b : uint8_t(y / 16 + noise);
            }
        }
    }
    return image;
}

// The process id keeps two simultaneous runs off each other's files. Writing, loading and removing
// all rebuild the path here, so it must stay the same throughout a process.
std::string pagePath(const Page& page) {
    return "/tmp/lzw_bench_" + std::to_string(getpid()) + "_" + page.name + ".tif";
}

bool writePage(const Page& page, const std::vector<uint8_t>& image) {
    return bench::libtiffWriteRgbStrips(pagePath(page), kSize, kSize, COMPRESSION_LZW, page.predictor,
                                        page.rowsPerStrip, image);
}

Status loadOnce(const Page& page, HostBitmap& bitmap, uint8_t* image) {
    // The request holds only a pointer to these characters, so the string has to live until
    // fltLoad returns.
    const std::string path = pagePath(page);
    LoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = bench::storeRows;
    request.callbackContext = image;
    return fltLoad(&request);
}

// The image and the bitmap are set up once, outside the timed loop, so an iteration costs one
// loadOnce, opening the file by its path included.
void loadWithModule(benchmark::State& state, const Page& page, const std::vector<uint8_t>* original) {
    std::vector<uint8_t> image(size_t(kRowBytes) * kSize);
    HostBitmap bitmap{};
    hostInitBitmap(&bitmap, kSize, kSize, 24);
    for (auto _ : state) {
        const Status status = loadOnce(page, bitmap, image.data());
        if (status != FLT_OK) {
            state.SkipWithError(("fltLoad answered " + std::to_string(status)).c_str());
            // SkipWithError does not leave a range-for loop by itself, hence the break.
            break;
        }
        benchmark::DoNotOptimize(image.data());
    }
    // Compared after the loop, so the check is not timed; it sees what the last iteration left in
    // the image.
    if (image != *original) state.SkipWithError("fltLoad delivered other pixels");
    // Counts decoded bytes, not the compressed file's, so the rate means the same for every page
    // and for libtiff.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}

// Mirrors loadWithModule: the image is allocated once, the path is handed over anew in each
// iteration, and the pixels are compared after timing.
void loadWithLibtiff(benchmark::State& state, const Page& page, const std::vector<uint8_t>* original) {
    const std::string path = pagePath(page);
    std::vector<uint8_t> image(size_t(kRowBytes) * kSize);
    for (auto _ : state) {
        if (!bench::libtiffReadStrips(path, kRowBytes, image)) {
            state.SkipWithError("libtiff cannot open the page");
            break;
        }
        benchmark::DoNotOptimize(image.data());
    }
    if (image != *original) state.SkipWithError("libtiff decoded other pixels");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}

// The most the module holds at once while it loads the page.
uint64_t peakAllocation(const Page& page) {
    std::vector<uint8_t> image(size_t(kRowBytes) * kSize);
    HostBitmap bitmap{};
    hostInitBitmap(&bitmap, kSize, kSize, 24);
    // Counters are reset and read just before the load. What was already live is taken off the
    // peak: 300 bytes live before and a peak of 1300 give 1000. A failed load answers 0.
    kernelResetCounters();
    KernelCounters before;
    kernelGetCounters(&before);
    if (loadOnce(page, bitmap, image.data()) != FLT_OK) return 0;
    KernelCounters after;
    kernelGetCounters(&after);
    return after.peakBytes - before.liveBytes;
}

}  // namespace

// The module is attached before the first load and detached after the last, which is the one in
// peakAllocation. The page files have to exist from registration until then.
int main(int argc, char** argv) {
    if (!moduleProcessAttach()) return 2;
    const std::vector<uint8_t> image = pictureRows();
    for (const Page& page : kPages) {
        if (!writePage(page, image)) {
            std::fprintf(stderr, "cannot write %s\n", pagePath(page).c_str());
            return 1;
        }
        const std::string base = std::string("lzw_rgb4096/") + page.name;
        // The benchmarks keep a pointer to the image, which therefore has to outlive
        // RunSpecifiedBenchmarks.
        benchmark::RegisterBenchmark((base + "/fltLoad").c_str(), loadWithModule, page, &image)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((base + "/libtiff").c_str(), loadWithLibtiff, page, &image)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Page& page : kPages) {
        const std::string base = std::string("lzw_rgb4096/") + page.name;
        // The names must match the registered ones exactly. With libtiff at 30 ms and fltLoad at
        // 20 ms the line shows 1.50.
        const double ratio = reporter.ratio(base + "/libtiff", base + "/fltLoad");
        if (ratio > 0) std::printf("%s: libtiff time / fltLoad time = %.2f\n", base.c_str(), ratio);
    }
    // Runs after the timed benchmarks, so its extra loads and counter resets do not disturb them,
    // and before the files are removed.
    for (const Page& page : kPages)
        if (page.rowsPerStrip == kSize)
            std::printf("lzw_rgb4096/%s: module peak allocation %llu bytes\n", page.name,
                        static_cast<unsigned long long>(peakAllocation(page)));
    for (const Page& page : kPages) std::remove(pagePath(page).c_str());
    benchmark::Shutdown();
    moduleProcessDetach();
    return 0;
}
