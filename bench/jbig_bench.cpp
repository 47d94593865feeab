// Loading of JBIG pages: fltLoad through the real host path (the kernel's
// files, the module's strip view, the JBIG sibling, rows stored in a host
// bitmap with hostPutRows as a host does) against libtiff opening the file
// as it opens files by default and decoding the page's strip with
// TIFFReadEncodedStrip into one image buffer. Both run jbigkit underneath:
// libtiff its full decoder, the sibling its T.85 decoder.
//
// Pages: an A4 letter at 300 dpi, and a photograph (Pillow's hopper from
// ../shared/corpus, scaled and error-diffused to bilevel, where the corpus
// is present), as libtiff writes them (FillOrder 1). Each page is first
// checked to load to libtiff's pixels; then the two loaders run alternately,
// one page load each, and the program prints for each the median time, the
// spread (the 10th and 90th percentiles) and the ratio of the medians
// (libtiff's time over the module's: above 1, the module is faster), and
// the module's peak allocation through the host. Self-contained: it shares
// nothing with the other benchmark programs.
//
//   jbig_bench [ROUNDS]     (default 31)
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "frame/entry_points.h"
#include "frame/module_state.h"
#include "host/host_kernel.h"
#include "host/requests.h"
#include "kernel/kernel_diagnostics.h"
#include "tests/support/bilevel_pictures.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing_bilevel::Picture;

struct Page {
    std::string name;
    Picture picture;
    std::string path;
};

bool writeJbigPage(const std::string& path, const Picture& picture) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, picture.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, picture.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JBIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, picture.height);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    const bool ok = TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(picture.bits.data()),
                                          tmsize_t(picture.bits.size())) >= 0;
    TIFFClose(t);
    return ok;
}

// ../shared/corpus beside the source tree: the program sits in
// <tree>/<build>/bin.
std::filesystem::path corpusDir() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return self.parent_path().parent_path().parent_path().parent_path() / "shared" / "corpus";
}

// Pillow's hopper, as gray, scaled to width x height and error-diffused
// (Floyd and Steinberg) to 1 = black: a halftoned photograph.
bool photographPage(uint32_t width, uint32_t height, Picture& out) {
    const std::string path = (corpusDir() / "pillow" / "hopper.tif").string();
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return false;
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> rgba(size_t(w) * h);
    const bool read = w && h && TIFFReadRGBAImageOriented(t, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(t);
    if (!read) return false;
    std::vector<float> gray(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = rgba[size_t(y * h / height) * w + x * w / width];
            gray[size_t(y) * width + x] =
                0.299f * TIFFGetR(p) + 0.587f * TIFFGetG(p) + 0.114f * TIFFGetB(p);
        }
    out = Picture(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            float& v = gray[size_t(y) * width + x];
            const float level = v < 128 ? 0.f : 255.f;
            const float error = v - level;
            if (level == 0) out.paint(y, x, x + 1);
            if (x + 1 < width) gray[size_t(y) * width + x + 1] += error * 7 / 16;
            if (y + 1 < height) {
                if (x > 0) gray[size_t(y + 1) * width + x - 1] += error * 3 / 16;
                gray[size_t(y + 1) * width + x] += error * 5 / 16;
                if (x + 1 < width) gray[size_t(y + 1) * width + x + 1] += error * 1 / 16;
            }
        }
    return true;
}

// ---- The two loaders ----

Bytes libtiffLoad(const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return {};
    Bytes image(size_t(TIFFStripSize(t)));
    const tmsize_t got = TIFFReadEncodedStrip(t, 0, image.data(), tmsize_t(image.size()));
    TIFFClose(t);
    if (got < 0) image.clear();
    return image;
}

int32_t FLT_STDCALL storeRows(void*, HostBitmap* bitmap, const uint8_t* rows, uint32_t,
                              int32_t firstRow, int32_t rowCount, uint32_t) {
    const uint32_t bytes = uint32_t(bitmap->bytesPerLine) * uint32_t(rowCount);
    return hostPutRows(bitmap, rows, firstRow, bytes) >= 1 ? 1 : 0;
}

class ModuleLoad {
public:
    explicit ModuleLoad(const Page& page) : page_(page) {
        ready_ = hostInitBitmap(&bitmap_, int32_t(page.picture.width), int32_t(page.picture.height), 1) &&
                 hostAllocBitmap(&bitmap_, 1) == 1;
        request_.fileName = page_.path.c_str();
        request_.bitmap = &bitmap_;
        request_.rowCallback = storeRows;
        request_.options.pageNumber = 1;
    }
    ~ModuleLoad() {
        if (ready_) hostFreeBitmap(&bitmap_);
    }
    bool run() { return ready_ && fltLoad(&request_) == FLT_OK; }
    // The bitmap's rows, packed.
    Bytes rows() {
        const size_t rowBytes = page_.picture.rowBytes;
        Bytes line(size_t(bitmap_.bytesPerLine)), out;
        for (int32_t y = 0; y < bitmap_.height; ++y) {
            hostGetRows(&bitmap_, line.data(), y, uint32_t(line.size()));
            out.insert(out.end(), line.begin(), line.begin() + ptrdiff_t(rowBytes));
        }
        return out;
    }

private:
    const Page& page_;
    HostBitmap bitmap_{};
    LoadRequest request_{};
    bool ready_ = false;
};

// ---- Timing ----

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Spread {
    double median, low, high;  // 50th, 10th, 90th percentiles
};

Spread spreadOf(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    auto at = [&times](double q) { return times[size_t(std::lround(q * double(times.size() - 1)))]; };
    return {at(0.5), at(0.1), at(0.9)};
}

bool measure(const Page& page, int rounds) {
    ModuleLoad module(page);
    const Bytes expected = libtiffLoad(page.path);
    if (expected.empty() || !module.run() || module.rows() != expected) {
        std::printf("%s: the module's rows differ from libtiff's\n", page.name.c_str());
        return false;
    }
    std::vector<double> libtiffTimes, moduleTimes;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which goes first, so that neither always meets a warm
        // or a cold cache.
        auto timeLibtiff = [&] { libtiffTimes.push_back(secondsOf([&] { ok &= !libtiffLoad(page.path).empty(); })); };
        auto timeModule = [&] { moduleTimes.push_back(secondsOf([&] { ok &= module.run(); })); };
        if (round % 2) {
            timeModule();
            timeLibtiff();
        } else {
            timeLibtiff();
            timeModule();
        }
    }
    kernelResetCounters();
    ok &= module.run();
    KernelCounters counters{};
    kernelGetCounters(&counters);

    const Spread lib = spreadOf(libtiffTimes), mod = spreadOf(moduleTimes);
    const double megapixels = double(page.picture.width) * page.picture.height / 1e6;
    std::printf("%-28s %5u x %-5u  libtiff %7.2f ms [%7.2f .. %7.2f]  module %7.2f ms [%7.2f .. %7.2f]"
                "  %6.1f Mpx/s  ratio %.3f  peak %llu bytes\n",
                page.name.c_str(), page.picture.width, page.picture.height, lib.median * 1e3,
                lib.low * 1e3, lib.high * 1e3, mod.median * 1e3, mod.low * 1e3, mod.high * 1e3,
                megapixels / mod.median, lib.median / mod.median,
                static_cast<unsigned long long>(counters.peakBytes));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    if (!moduleProcessAttach() || !jbigSibling().load) {
        std::printf("no JBIG sibling beside this program\n");
        return 1;
    }
    TIFFSetWarningHandler(nullptr);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("jbig_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    std::vector<Page> pages;
    pages.push_back({"letter_a4_300dpi", testing_bilevel::makePicture(testing_bilevel::Pattern::Text, 2480, 3508, 7), ""});
    Picture photo(1, 1);
    if (photographPage(2480, 3508, photo)) pages.push_back({"photograph_a4_300dpi", photo, ""});
    bool ok = true;
    for (Page& page : pages) {
        page.path = (dir / (page.name + ".tif")).string();
        ok &= writeJbigPage(page.path, page.picture) && measure(page, rounds);
    }
    std::filesystem::remove_all(dir);
    moduleProcessDetach();
    return ok ? 0 : 1;
}
