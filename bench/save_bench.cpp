// Saving a page: fltSave through the real host path (a host bitmap with
// its pixels, the kernel's row callbacks, the kernel's files) against
// libtiff writing the same pixels in the same strips (TIFFWriteEncodedStrip,
// one call a strip) to a file of its own. A photograph 4096 pixels wide
// (RGB, and its luma as gray), uncompressed, LZW (one strip) and PackBits.
//
// Before timing, libtiff reads our file back and must find the pixels.
// Runs of the two sides are interleaved at random; the ratios printed at
// the end are of median times (above 1: we are faster), with the spread of
// each side, and our peak allocation while saving.
//
//   save_bench [--photo FILE.jpg] [benchmark options]
//   save_bench --inputs DIR   writes DIR/photo_rgb.tif and DIR/photo_gray.tif
//                             (uncompressed, by libtiff) for whole-process
//                             comparisons (bench/convert_bench.sh) and stops
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/photo.h"
#include "bench/spread_reporter.h"
#include "frame/entry_points.h"
#include "frame/module_state.h"
#include "host/format_codes.h"
#include "host/host_kernel.h"
#include "kernel/kernel_diagnostics.h"
#include "kernel/save_rows.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kWidth = 4096;
constexpr uint32_t kHeight = 2048;

struct Image {
    std::string name;
    uint32_t samples;
    Bytes pixels;
    size_t rowBytes() const { return size_t(kWidth) * samples; }
};

struct Format {
    const char* name;
    int32_t format;
    uint16_t compression;
};
constexpr Format kFormats[] = {
    {"none", FMT_TIF, COMPRESSION_NONE},
    {"lzw", FMT_TIF_LZW, COMPRESSION_LZW},
    {"packbits", FMT_TIF_PACKBITS, COMPRESSION_PACKBITS},
};

std::string outPath(const std::string& side) {
    return "/tmp/save_bench_" + std::to_string(getpid()) + "_" + side + ".tif";
}

// Rows per strip as the save driver lays strips out: about 8192 bytes, raw
// or at PackBits' worst case; LZW in one strip.
uint32_t rowsPerStrip(uint16_t compression, size_t rowBytes) {
    if (compression == COMPRESSION_LZW) return kHeight;
    const size_t cost = compression == COMPRESSION_PACKBITS ? (rowBytes + 127) / 128 * 129 : rowBytes;
    const size_t rows = std::max<size_t>(1, 8192 / cost);
    return rows >= kHeight ? 1 : uint32_t(rows);
}

// The image as a host bitmap with its pixels, gray with a gray ramp.
class HostPage {
public:
    explicit HostPage(const Image& image) {
        hostInitBitmap(&bitmap_, kWidth, kHeight, int32_t(image.samples * 8));
        hostAllocBitmap(&bitmap_, 1);
        Bytes line(size_t(bitmap_.bytesPerLine));
        for (uint32_t y = 0; y < kHeight; ++y) {
            std::memcpy(line.data(), image.pixels.data() + y * image.rowBytes(), image.rowBytes());
            hostPutRows(&bitmap_, line.data(), int32_t(y), uint32_t(line.size()));
        }
        if (image.samples == 1) {
            uint8_t entries[256 * 4] = {};
            for (uint32_t i = 0; i < 256; ++i) std::memset(entries + 4 * i, int(i), 3);
            bitmap_.palette = hostCreatePalette(entries, 256);
            bitmap_.colorCount = 256;
        }
        bitmap_.xResolution = bitmap_.yResolution = 300;
    }
    ~HostPage() { hostFreeBitmap(&bitmap_); }
    HostBitmap* get() { return &bitmap_; }

private:
    HostBitmap bitmap_{};
};

int32_t ourSave(HostBitmap* bitmap, const Format& format, const std::string& path) {
    SaveRequest request = {};
    request.fileName = path.c_str();
    request.bitmap = bitmap;
    request.bitsPerPixel = bitmap->bitsPerPixel;
    request.format = format.format;
    request.options.pageNumber = 1;
    request.options.optionFlags = OPT_GRAY_WITHOUT_COLORMAP;
    request.beginRows = beginRows;
    request.getRow = getRow;
    request.endRows = endRows;
    return fltSave(&request);
}

bool libtiffSave(const Image& image, const Format& format, const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    const uint32_t rows = rowsPerStrip(format.compression, image.rowBytes());
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, image.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, image.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, format.compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    bool ok = true;
    const size_t stripBytes = size_t(rows) * image.rowBytes();
    for (uint32_t s = 0; ok && s * rows < kHeight; ++s) {
        const size_t at = size_t(s) * stripBytes;
        const size_t bytes = std::min(stripBytes, image.pixels.size() - at);
        // libtiff may code in place: it gets a copy, as a writer of a
        // bitmap it must not change would give it.
        Bytes strip(image.pixels.begin() + ptrdiff_t(at), image.pixels.begin() + ptrdiff_t(at + bytes));
        ok = TIFFWriteEncodedStrip(t, s, strip.data(), tmsize_t(bytes)) >= 0;
    }
    TIFFClose(t);
    return ok;
}

// libtiff's decoded strips of a file, back to back.
Bytes libtiffRows(const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return {};
    Bytes out;
    Bytes strip(size_t(TIFFStripSize(t)));
    for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
        const tmsize_t got = TIFFReadEncodedStrip(t, s, strip.data(), tmsize_t(strip.size()));
        if (got < 0) break;
        out.insert(out.end(), strip.begin(), strip.begin() + got);
    }
    TIFFClose(t);
    return out;
}

std::vector<Image> images;
uint64_t peakBytes = 0;

void ours(benchmark::State& state, const Image* image, const Format* format) {
    HostPage page(*image);
    const std::string path = outPath("ours");
    for (auto _ : state)
        if (ourSave(page.get(), *format, path) != FLT_OK) state.SkipWithError("fltSave failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image->pixels.size()));
}

void libtiff(benchmark::State& state, const Image* image, const Format* format) {
    const std::string path = outPath("libtiff");
    for (auto _ : state)
        if (!libtiffSave(*image, *format, path)) state.SkipWithError("libtiff failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image->pixels.size()));
}

}  // namespace

int main(int argc, char** argv) {
    std::string photo = bench::kDefaultPhoto;
    std::string inputs;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--photo" && i + 1 < argc) photo = argv[++i];
        else if (std::string(argv[i]) == "--inputs" && i + 1 < argc) inputs = argv[++i];
        else args.push_back(argv[i]);
    }
    static char repetitions[] = "--benchmark_repetitions=9";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char minTime[] = "--benchmark_min_time=0.3";
    args.insert(args.begin() + 1, {repetitions, interleave, minTime});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (!moduleProcessAttach()) return 1;

    const Bytes rgb = bench::readPhoto(photo, kWidth, kHeight);
    if (rgb.empty()) {
        std::fprintf(stderr, "save_bench: no photograph at %s\n", photo.c_str());
        return 1;
    }
    images.push_back({"photo_rgb", 3, rgb});
    images.push_back({"photo_gray", 1, bench::lumaOf(rgb)});
    if (!inputs.empty()) {
        for (const Image& image : images)
            if (!libtiffSave(image, kFormats[0], inputs + "/" + image.name + ".tif")) return 1;
        return 0;
    }

    // Our files must hold the pixels; the peak is measured on the way.
    for (const Image& image : images) {
        HostPage page(image);
        for (const Format& format : kFormats) {
            kernelResetCounters();
            if (ourSave(page.get(), format, outPath("check")) != FLT_OK ||
                libtiffRows(outPath("check")) != image.pixels) {
                std::fprintf(stderr, "CHECK FAILED %s %s\n", image.name.c_str(), format.name);
                return 1;
            }
            KernelCounters counters{};
            kernelGetCounters(&counters);
            peakBytes = std::max(peakBytes, counters.peakBytes - counters.liveBytes);
        }
    }
    std::remove(outPath("check").c_str());

    for (const Image& image : images)
        for (const Format& format : kFormats) {
            const std::string name = std::string(format.name) + "/" + image.name;
            benchmark::RegisterBenchmark(("ours/" + name).c_str(), ours, &image, &format)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("libtiff/" + name).c_str(), libtiff, &image, &format)
                ->Unit(benchmark::kMillisecond);
        }
    bench::SpreadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nSaving throughput, ours over libtiff (median times; min..max of each side in ms):\n");
    for (const Format& format : kFormats)
        for (const Image& image : images) {
            const std::string name = std::string(format.name) + "/" + image.name;
            const auto o = reporter.summary("ours/" + name);
            const auto l = reporter.summary("libtiff/" + name);
            if (o.median <= 0 || l.median <= 0) continue;
            std::printf("  %-9s %-11s %5.2fx   ours %.1f..%.1f   libtiff %.1f..%.1f\n", format.name,
                        image.name.c_str(), l.median / o.median, o.low, o.high, l.low, l.high);
        }
    std::printf("Peak module allocation while saving: %.1f KB\n", double(peakBytes) / 1024);
    std::remove(outPath("ours").c_str());
    std::remove(outPath("libtiff").c_str());
    benchmark::Shutdown();
    return 0;
}
