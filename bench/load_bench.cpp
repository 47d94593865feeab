// Loading of uncompressed and Modified Huffman pages: fltLoad into a host
// bitmap (the row callback stores each delivery with hostPutRows, as a host
// does) against libtiff decoding the same strips with TIFFReadEncodedStrip
// into one image buffer, and against memcpy of the same decoded rows into a
// host bitmap, the ceiling of any loader. Every run counts the decoded
// bytes (packed rows) as the bytes it processed.
//
// After the runs it prints the throughput ratios, and the module's peak
// allocation (host blocks, the bitmap's pixel memory aside) while loading a
// one-strip 20000 x 20000 gray page.
#include <fcntl.h>
#include <stdlib.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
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

struct Page {
    const char* name;
    uint32_t width;
    uint32_t height;
    uint16_t samples;      // 8-bit samples per pixel, or 1 with bilevel
    bool bilevel;          // 1 bit per pixel, Modified Huffman
    uint32_t rowsPerStrip;

    int32_t bitsPerPixel() const { return bilevel ? 1 : 8 * samples; }
    size_t rowBytes() const { return (size_t(width) * bitsPerPixel() + 7) / 8; }
    size_t imageBytes() const { return rowBytes() * height; }
};

constexpr Page kRgb = {"uncompressed_rgb4096", 4096, 4096, 3, false, 16};
constexpr Page kMh = {"mh_2480x3508", 2480, 3508, 1, true, 64};
constexpr Page kMhOneStrip = {"mh_2480x3508_one_strip", 2480, 3508, 1, true, 3508};
constexpr Page kPages[] = {kRgb, kMh, kMhOneStrip};

std::string tempDir;

std::string pagePath(const Page& page) { return tempDir + "/" + page.name + ".tif"; }

// A cheap generator: the contents of an uncompressed page do not matter
// to either reader.
struct XorShift {
    uint32_t state = 2463534242u;
    uint32_t operator()() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

std::vector<uint8_t> noiseRows(const Page& page) {
    XorShift random;
    std::vector<uint8_t> image(page.imageBytes());
    for (size_t i = 0; i + 4 <= image.size(); i += 4) {
        const uint32_t v = random();
        std::memcpy(&image[i], &v, 4);
    }
    return image;
}

void setBlack(uint8_t* row, uint32_t x) { row[x >> 3] |= uint8_t(0x80 >> (x & 7)); }

// A typed page, WhiteIsZero: margins, lines of text 28 rows high with 20
// white rows between them, words of a few letters, each letter a few short
// black runs that change every couple of rows (strokes).
std::vector<uint8_t> textRows(const Page& page) {
    XorShift random;
    const size_t rowBytes = page.rowBytes();
    std::vector<uint8_t> image(page.imageBytes());
    constexpr uint32_t kMargin = 236, kLineRows = 28, kLinePitch = 48, kLetter = 24;
    for (uint32_t top = kMargin; top + kLineRows < page.height - kMargin; top += kLinePitch) {
        // Where the line's words and letters sit, the same for all its rows.
        std::vector<uint8_t> letterAt(page.width, 0);
        for (uint32_t x = kMargin; x + kLetter < page.width - kMargin;) {
            const uint32_t letters = 2 + random() % 8;
            for (uint32_t i = 0; i < letters && x + kLetter < page.width - kMargin; ++i, x += kLetter)
                letterAt[x] = 1;
            x += kLetter;  // the space between words
        }
        uint32_t strokes[64][2] = {};
        for (uint32_t y = top; y < top + kLineRows; ++y) {
            uint8_t* row = &image[size_t(y) * rowBytes];
            uint32_t letter = 0;
            for (uint32_t x = 0; x < page.width; ++x) {
                if (!letterAt[x]) continue;
                // Each letter: two or three strokes of 2 to 5 pixels,
                // redrawn every third row.
                uint32_t (&s)[2] = strokes[letter++ % 64];
                if ((y - top) % 3 == 0) s[0] = random(), s[1] = random();
                for (uint32_t k = 0; k < 2 + s[0] % 2; ++k) {
                    const uint32_t at = x + (s[1] >> (8 * k)) % (kLetter - 6);
                    const uint32_t length = 2 + (s[0] >> (4 + 2 * k)) % 4;
                    for (uint32_t i = 0; i < length; ++i) setBlack(row, at + i);
                }
            }
        }
    }
    return image;
}

bool writePage(const Page& page, const std::vector<uint8_t>& image) {
    TIFF* t = TIFFOpen(pagePath(page).c_str(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, page.bilevel ? 1 : 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, page.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 page.bilevel ? PHOTOMETRIC_MINISWHITE : page.samples == 3 ? PHOTOMETRIC_RGB
                                                                           : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, page.bilevel ? COMPRESSION_CCITTRLE : COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, page.rowsPerStrip);
    bool ok = true;
    const size_t stripBytes = size_t(page.rowsPerStrip) * page.rowBytes();
    const uint32_t strips = (page.height + page.rowsPerStrip - 1) / page.rowsPerStrip;
    for (uint32_t s = 0; s < strips && ok; ++s) {
        const size_t at = size_t(s) * stripBytes;
        const size_t bytes = std::min(stripBytes, image.size() - at);
        ok = TIFFWriteEncodedStrip(t, s, const_cast<uint8_t*>(&image[at]), tmsize_t(bytes)) >= 0;
    }
    TIFFClose(t);
    return ok;
}

// A host bitmap with pixel memory, of the page's geometry; freed with it.
class Bitmap {
public:
    explicit Bitmap(const Page& page) {
        if (hostInitBitmap(&bitmap_, int32_t(page.width), int32_t(page.height), page.bitsPerPixel()))
            ready_ = hostAllocBitmap(&bitmap_, 1) == 1;
    }
    ~Bitmap() {
        if (ready_) hostFreeBitmap(&bitmap_);
    }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    bool ready() const { return ready_; }
    HostBitmap* get() { return &bitmap_; }

private:
    HostBitmap bitmap_{};
    bool ready_ = false;
};

// The host's row callback: the delivered rows (bytesPerLine apart) go into
// the bitmap's pixel memory. The last row is taken only to its packed end,
// which is all a delivery has to hold.
int32_t FLT_STDCALL putRows(void*, HostBitmap* bitmap, const uint8_t* rows, uint32_t,
                            int32_t firstRow, int32_t rowCount, uint32_t) {
    const uint64_t packed = (uint64_t(uint32_t(bitmap->width)) * uint32_t(bitmap->bitsPerPixel) + 7) / 8;
    const uint64_t bytes = uint64_t(rowCount - 1) * uint32_t(bitmap->bytesPerLine) + packed;
    hostPutRows(bitmap, rows, firstRow, uint32_t(bytes));
    return 1;
}

Status loadInto(HostBitmap* bitmap, const std::string& path, RowCallback callback) {
    LoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = bitmap;
    request.rowCallback = callback;
    request.options.pageNumber = 1;
    // A host asks for the palette of a bilevel bitmap; the kernel keeps one
    // copy of equal palettes, so repeated loads do not grow its table.
    bitmap->colorCount = bitmap->bitsPerPixel <= 8 ? 1 << bitmap->bitsPerPixel : 0;
    return fltLoad(&request);
}

void loadWithModule(benchmark::State& state, const Page& page, RowCallback callback) {
    const std::string path = pagePath(page);
    Bitmap bitmap(page);
    if (!bitmap.ready()) {
        state.SkipWithError("no host bitmap");
        return;
    }
    for (auto _ : state) {
        const Status status = loadInto(bitmap.get(), path, callback);
        if (status != FLT_OK) {
            state.SkipWithError(("fltLoad answered " + std::to_string(status)).c_str());
            break;
        }
        benchmark::DoNotOptimize(bitmap.get()->pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.imageBytes()));
}

void loadWithLibtiff(benchmark::State& state, const Page& page) {
    const std::string path = pagePath(page);
    std::vector<uint8_t> image(page.imageBytes());
    for (auto _ : state) {
        if (!bench::libtiffReadStrips(path, page.rowBytes(), image)) {
            state.SkipWithError("libtiff cannot open the page");
            break;
        }
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.imageBytes()));
}

// The decoded rows copied row by row into a host bitmap's pixel memory.
void copyWithMemcpy(benchmark::State& state, const Page& page) {
    std::vector<uint8_t> image(page.imageBytes(), 0x5A);
    Bitmap bitmap(page);
    if (!bitmap.ready()) {
        state.SkipWithError("no host bitmap");
        return;
    }
    const size_t rowBytes = page.rowBytes();
    const size_t line = size_t(bitmap.get()->bytesPerLine);
    uint8_t* pixels = bitmap.get()->pixels;
    for (auto _ : state) {
        for (uint32_t y = 0; y < page.height; ++y)
            std::memcpy(pixels + y * line, &image[y * rowBytes], rowBytes);
        benchmark::DoNotOptimize(pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.imageBytes()));
}

// Whether the module delivers the rows libtiff decodes, so that the runs
// compare like with like.
bool sameRows(const Page& page) {
    Bitmap bitmap(page);
    std::vector<uint8_t> theirs(page.imageBytes());
    if (!bitmap.ready() || !bench::libtiffReadStrips(pagePath(page), page.rowBytes(), theirs)) return false;
    if (loadInto(bitmap.get(), pagePath(page), putRows) != FLT_OK) return false;
    const size_t line = size_t(bitmap.get()->bytesPerLine);
    for (uint32_t y = 0; y < page.height; ++y)
        if (std::memcmp(bitmap.get()->pixels + y * line, &theirs[y * page.rowBytes()], page.rowBytes()) != 0)
            return false;
    return true;
}

// A one-strip uncompressed 20000 x 20000 gray page of zeros: the IFD
// written by hand, the pixels left to the file system as a hole.
constexpr uint32_t kHugeSide = 20000;
constexpr uint32_t kHugeData = 256;

void putU16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}
void putU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

bool writeHugeGrayPage(const std::string& path) {
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const uint32_t pixels = kHugeSide * kHugeSide;
    const Entry entries[] = {{256, 4, kHugeSide}, {257, 4, kHugeSide}, {258, 3, 8},
                             {259, 3, 1},         {262, 3, 1},         {273, 4, kHugeData},
                             {277, 3, 1},         {278, 4, kHugeSide}, {279, 4, pixels}};
    std::vector<uint8_t> head(kHugeData, 0);
    head[0] = head[1] = 'I';
    putU16(head, 2, 42);
    putU32(head, 4, 8);
    putU16(head, 8, uint16_t(std::size(entries)));
    size_t at = 10;
    for (const Entry& e : entries) {
        putU16(head, at, e.tag);
        putU16(head, at + 2, e.type);
        putU32(head, at + 4, 1);
        if (e.type == 3) putU16(head, at + 8, uint16_t(e.value));
        else putU32(head, at + 8, e.value);
        at += 12;
    }
    putU32(head, at, 0);  // no next IFD

    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) return false;
    const bool ok = write(fd, head.data(), head.size()) == ssize_t(head.size()) &&
                    ftruncate(fd, off_t(kHugeData) + pixels) == 0;
    return close(fd) == 0 && ok;
}

// Loads the huge page and prints the module's peak allocation over what
// was live before the load. False when the load fails.
bool reportHugePeak() {
    const std::string path = tempDir + "/gray20000_one_strip.tif";
    if (!writeHugeGrayPage(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    const Page huge = {"gray20000_one_strip", kHugeSide, kHugeSide, 1, false, kHugeSide};
    bool ok = false;
    {
        Bitmap bitmap(huge);
        if (bitmap.ready()) {
            kernelResetCounters();
            KernelCounters before{}, after{};
            kernelGetCounters(&before);
            const auto start = std::chrono::steady_clock::now();
            const Status status = loadInto(bitmap.get(), path, putRows);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            kernelGetCounters(&after);
            ok = status == FLT_OK;
            if (!ok) std::fprintf(stderr, "fltLoad of the 20000 x 20000 page answered %d\n", status);
            if (after.liveBlocks != before.liveBlocks || after.openHandles != before.openHandles)
                std::fprintf(stderr, "the 20000 x 20000 load left %d blocks, %d handles\n",
                             int(after.liveBlocks - before.liveBlocks),
                             int(after.openHandles - before.openHandles));
            std::printf("peak module allocation 20000x20000 gray: %llu bytes\n",
                        (unsigned long long)(after.peakBytes - before.liveBytes));
            std::printf("load 20000x20000 gray: %.3f s, %.0f MB/s, %llu allocations, %llu reads\n", seconds,
                        huge.imageBytes() / seconds / 1e6, (unsigned long long)after.allocations,
                        (unsigned long long)after.reads);
        } else {
            std::fprintf(stderr, "no host bitmap of 20000 x 20000\n");
        }
    }
    std::remove(path.c_str());
    return ok;
}

std::string benchName(const Page& page, const char* variant) {
    return std::string("load/") + page.name + "/" + variant;
}

}  // namespace

int main(int argc, char** argv) {
    if (!moduleProcessAttach()) return 2;
    char dir[] = "/tmp/load_bench_XXXXXX";
    if (!mkdtemp(dir)) return 1;
    tempDir = dir;
    const std::vector<uint8_t> rgb = noiseRows(kRgb);
    const std::vector<uint8_t> text = textRows(kMh);
    for (const Page& page : kPages) {
        if (!writePage(page, page.bilevel ? text : rgb) || !sameRows(page)) {
            std::fprintf(stderr, "cannot write %s, or fltLoad and libtiff differ on it\n",
                         pagePath(page).c_str());
            std::filesystem::remove_all(tempDir);
            return 1;
        }
        std::printf("%s: %llu bytes in the file, %zu decoded\n", page.name,
                    (unsigned long long)std::filesystem::file_size(pagePath(page)), page.imageBytes());
        benchmark::RegisterBenchmark(benchName(page, "fltLoad").c_str(), loadWithModule, page, putRows)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(benchName(page, "fltLoad_rows_dropped").c_str(), loadWithModule, page,
                                     bench::dropRows)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(benchName(page, "libtiff").c_str(), loadWithLibtiff, page)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(benchName(page, "memcpy").c_str(), copyWithMemcpy, page)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    // --no_peak leaves out the 20000 x 20000 load (for profiling the runs).
    bool peak = true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--no_peak") == 0) peak = false;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("ratio uncompressed module/libtiff: %.2f\n",
                reporter.ratio(benchName(kRgb, "libtiff"), benchName(kRgb, "fltLoad")));
    std::printf("ratio uncompressed module/memcpy: %.2f\n",
                reporter.ratio(benchName(kRgb, "memcpy"), benchName(kRgb, "fltLoad")));
    std::printf("ratio MH module/libtiff: %.2f\n",
                reporter.ratio(benchName(kMh, "libtiff"), benchName(kMh, "fltLoad")));
    std::printf("ratio MH one strip module/libtiff: %.2f\n",
                reporter.ratio(benchName(kMhOneStrip, "libtiff"), benchName(kMhOneStrip, "fltLoad")));
    const bool hugeOk = !peak || reportHugePeak();

    std::filesystem::remove_all(tempDir);
    benchmark::Shutdown();
    moduleProcessDetach();
    return hugeOk ? 0 : 1;
}
