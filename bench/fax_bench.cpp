// Group 3 and Group 4 decoding and encoding, the fax codec library against
// libtiff, on a letter of typeset text: three A4 pages at 300 dpi, set by
// groff and rendered by Ghostscript. Both sides work on the same pages in
// one process, in alternated rounds; every round's pixels are checked once
// before timing. Printed: the median throughput of each side, its spread
// (fastest and slowest round), the ratio of the medians, and the peak of
// the host memory a page takes.
//
//   fax_bench [ROUNDS [KIND]]     (KIND: part of a kind's name, "4" or "2-D")
//
// Decoding: fltLoad of each page through the host's path (file opened by
// name, IFD walked, rows through the row callback into the host's image)
// against libtiff as it opens files by default (memory-mapped), reading
// each page's strip into one buffer. Encoding: faxEncodeStrips of each
// page's host bitmap into a file, against libtiff writing the same pages
// as a file with TIFFWriteEncodedStrip.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "frame/entry_points.h"
#include "frame/module_state.h"
#include "host/fax_codec.h"
#include "host/host_kernel.h"
#include "kernel/kernel_diagnostics.h"

namespace {

// ---- The letter ----

const char* const kLetter = R"(.ll 6.3i
.po 1i
.ps 11
.vs 14
.ft B
Harbour Instruments Ltd.
.ft R
.br
17 Quay Street, Northfield
.sp 2
The Purchasing Department
.br
Westbrook Engineering
.br
4 Mill Lane, Eastcombe
.sp 2
Re: delivery of the calibration benches ordered in March
.sp
Dear Ms Hartley,
.sp
)";

const char* const kParagraphs[] = {
    "Thank you for your letter of the fourth and for the detailed notes your engineers "
    "made during the acceptance tests. We have read them with care and, where they point to "
    "faults of ours, we accept them without reservation. Two of the six benches left our "
    "works with the wrong firmware, and the third was shipped without the second set of "
    "reference weights, which should have travelled in the same crate.",
    "Our service team will visit your site on the twenty-first to replace the firmware on "
    "both benches and to repeat the acceptance tests with your engineers present. The work "
    "takes about two hours a bench, and the benches can stay in place; we shall need one "
    "power outlet and access to the network port at the back of each cabinet. The missing "
    "weights were sent yesterday by courier and should reach you before this letter does.",
    "You asked whether the drift your engineers measured over the first week is within the "
    "stated tolerance. It is, but only just, and we would not be content with it either. The "
    "drift comes from the temperature of the hall, which changed by nine degrees between the "
    "morning and the afternoon measurements. The benches compensate for such changes once "
    "their sensors have settled, which takes about forty hours after the first power-up.",
    "We suggest that the benches stay switched on for the two days before the new tests, and "
    "that the doors of the hall stay closed during the measurements. If the drift is still "
    "above half the permitted value after that, we shall replace the sensor modules at our "
    "cost. The modules are in stock, and the exchange takes less than an hour.",
    "Regarding the invoice, we have issued a credit note for the delay and for the second "
    "visit, which we do not charge. The credit note is enclosed with this letter, together "
    "with the revised delivery note and the certificates of the reference weights. Please let "
    "us know if your accounts department needs the documents in another form.",
    "Finally, thank you for your patience. We value the long cooperation between our firms, "
    "and we regret that this order did not go as smoothly as the earlier ones. Should you have "
    "any further questions, please call me directly; my number is given below.",
};

const char* const kClosing = R"(.sp
Yours sincerely,
.sp 3
Daniel Okafor
.br
Head of Customer Service
)";

struct Page {
    uint32_t width = 0, height = 0, rowBytes = 0;
    std::vector<uint8_t> bits;  // 1 = black, first pixel in the most significant bit
};

std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        if (pclose(pipe) != 0) output.clear();
    }
    return output;
}

// One P4 (raw PBM) file.
bool readPbm(const std::filesystem::path& path, Page& page) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    if (magic != "P4") return false;
    auto next = [&]() -> uint32_t {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        uint32_t v = 0;
        in >> v;
        return v;
    };
    page.width = next();
    page.height = next();
    in.get();
    page.rowBytes = (page.width + 7) / 8;
    page.bits.resize(size_t(page.rowBytes) * page.height);
    in.read(reinterpret_cast<char*>(page.bits.data()), std::streamsize(page.bits.size()));
    return bool(in) && page.width > 0;
}

// The letter, three pages of it.
std::vector<Page> renderLetter(const std::filesystem::path& dir) {
    std::string source = kLetter;
    for (int repeat = 0; repeat < 4; ++repeat)
        for (const char* paragraph : kParagraphs) source += std::string(".PP\n") + paragraph + "\n.sp 0.6\n";
    source += kClosing;
    const std::filesystem::path roff = dir / "letter.roff";
    std::ofstream(roff) << source;
    const std::string command = "groff -Tps -P-pa4 '" + roff.string() +
                                "' | gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r300 "
                                "-sPAPERSIZE=a4 -dFIXEDMEDIA -sOutputFile='" +
                                (dir / "page%d.pbm").string() + "' - && echo ok";
    std::vector<Page> pages;
    if (run(command).find("ok") == std::string::npos) return pages;
    for (int n = 1;; ++n) {
        Page page;
        if (!readPbm(dir / ("page" + std::to_string(n) + ".pbm"), page)) break;
        pages.push_back(std::move(page));
    }
    return pages;
}

// ---- Files ----

struct Kind {
    const char* name;
    uint32_t fax;
    uint16_t compression;
    uint32_t group3Options;
};

const Kind kKinds[] = {
    {"Group 3 1-D", FAX_G3_1D, COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS},
    {"Group 3 2-D", FAX_G3_2D, COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS | GROUP3OPT_2DENCODING},
    {"Group 4", FAX_G4, COMPRESSION_CCITTFAX4, 0},
};

void setTags(TIFF* tif, const Page& page, const Kind& kind) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, kind.compression);
    if (kind.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, kind.group3Options);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.height);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
}

// libtiff writes the pages, each one strip.
bool libtiffWrite(const std::string& path, const std::vector<Page>& pages, const Kind& kind) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    bool ok = true;
    for (const Page& page : pages) {
        setTags(tif, page, kind);
        std::vector<uint8_t> copy = page.bits;  // libtiff may code in place
        ok = ok && TIFFWriteEncodedStrip(tif, 0, copy.data(), tmsize_t(copy.size())) >= 0 &&
             TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return ok;
}

// libtiff decodes every page into `image` (pages one after another).
bool libtiffDecode(const std::string& path, std::vector<uint8_t>& image) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return false;
    size_t at = 0;
    do {
        const tmsize_t got = TIFFReadEncodedStrip(tif, 0, image.data() + at, tmsize_t(image.size() - at));
        if (got < 0) break;
        at += size_t(got);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return at == image.size();
}

// ---- The module's side ----

int32_t FLT_STDCALL storeRow(void* context, HostBitmap* bitmap, const uint8_t* rows, uint32_t,
                             int32_t firstRow, int32_t rowCount, uint32_t) {
    const size_t packed = (size_t(uint32_t(bitmap->width)) + 7) / 8;
    uint8_t* image = static_cast<uint8_t*>(context);
    for (int32_t r = 0; r < rowCount; ++r)
        std::memcpy(image + size_t(firstRow + r) * packed, rows + size_t(r) * size_t(bitmap->bytesPerLine), packed);
    return 1;
}

// fltLoad decodes every page into `image`.
bool moduleDecode(const std::string& path, const std::vector<Page>& pages, std::vector<uint8_t>& image) {
    size_t at = 0;
    for (size_t n = 0; n < pages.size(); ++n) {
        HostBitmap bitmap{};
        if (!hostInitBitmap(&bitmap, int32_t(pages[n].width), int32_t(pages[n].height), 1)) return false;
        LoadRequest request{};
        request.fileName = path.c_str();
        request.bitmap = &bitmap;
        request.rowCallback = storeRow;
        request.callbackContext = image.data() + at;
        request.options.pageNumber = int32_t(n + 1);
        if (fltLoad(&request) != FLT_OK) return false;
        at += pages[n].bits.size();
    }
    return true;
}

// A host bitmap showing the page, white then black in its palette.
struct PageBitmap {
    HostBitmap bitmap{};
    explicit PageBitmap(const Page& page) {
        hostInitBitmap(&bitmap, int32_t(page.width), int32_t(page.height), 1);
        hostAllocBitmap(&bitmap, 1);
        for (uint32_t y = 0; y < page.height; ++y)
            hostPutRows(&bitmap, page.bits.data() + size_t(y) * page.rowBytes, int32_t(y), page.rowBytes);
        uint8_t entries[1024] = {255, 255, 255, 0};
        bitmap.palette = hostCreatePalette(entries, 2);
        bitmap.colorCount = 2;
        bitmap.yResolution = 300;
    }
    ~PageBitmap() { hostFreeBitmap(&bitmap); }
};

// faxEncodeStrips writes every page's strip into one file; the strips'
// sizes come back.
bool moduleEncode(const std::string& path, std::vector<PageBitmap*>& bitmaps, const Kind& kind,
                  std::vector<uint32_t>* sizes = nullptr) {
    const int32_t handle = hostOpen(path.c_str(), HOST_OPEN_CREATE, HOST_MODE_WRITE);
    if (handle < 0) return false;
    bool ok = true;
    for (PageBitmap* page : bitmaps) {
        uint32_t count = 0;
        ok = ok && faxEncodeStrips(nullptr, handle, &page->bitmap, 1, kind.fax, 0, 0, 0, &count, 0, 0, 0) == FLT_OK;
        if (sizes) sizes->push_back(count);
    }
    hostClose(handle);
    return ok;
}

// The module's strips in a TIFF file that libtiff then decodes.
bool moduleStripsDecodeInLibtiff(const std::string& stripsPath, const std::string& tiffPath,
                                 const std::vector<Page>& pages, const std::vector<uint32_t>& sizes,
                                 const Kind& kind, std::vector<uint8_t>& image) {
    std::ifstream in(stripsPath, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    TIFF* tif = TIFFOpen(tiffPath.c_str(), "w");
    size_t at = 0;
    for (size_t n = 0; n < pages.size(); ++n) {
        setTags(tif, pages[n], kind);
        TIFFWriteRawStrip(tif, 0, bytes.data() + at, tmsize_t(sizes[n]));
        TIFFWriteDirectory(tif);
        at += sizes[n];
    }
    TIFFClose(tif);
    return libtiffDecode(tiffPath, image);
}

// ---- Timing ----

double seconds(const std::function<bool()>& work, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = work() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Spread {
    double median, fastest, slowest;
};

Spread spreadOf(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

// Alternated rounds: ours first in even rounds, libtiff first in odd ones.
void race(const char* what, double megapixels, int rounds, const std::function<bool()>& ours,
          const std::function<bool()>& theirs) {
    std::vector<double> a, b;
    bool ok = true;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            a.push_back(seconds(ours, ok));
            b.push_back(seconds(theirs, ok));
        } else {
            b.push_back(seconds(theirs, ok));
            a.push_back(seconds(ours, ok));
        }
    }
    const Spread s = spreadOf(a), t = spreadOf(b);
    std::printf("%-22s  module %7.1f Mpx/s (%6.1f .. %6.1f)   libtiff %7.1f Mpx/s (%6.1f .. %6.1f)   ratio %.2f%s\n",
                what, megapixels / s.median, megapixels / s.slowest, megapixels / s.fastest,
                megapixels / t.median, megapixels / t.slowest, megapixels / t.fastest,
                t.median / s.median, ok ? "" : "   (a round failed)");
}

// The host memory one call takes at its peak, beyond what was live before.
uint64_t peakBytesOf(const std::function<bool()>& work) {
    KernelCounters before{}, after{};
    kernelResetCounters();
    kernelGetCounters(&before);
    work();
    kernelGetCounters(&after);
    return after.peakBytes - before.liveBytes;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    if (!moduleProcessAttach()) return 2;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("fax_bench_" + std::to_string(uint64_t(getpid())));
    std::filesystem::create_directories(dir);
    const std::vector<Page> pages = renderLetter(dir);
    if (pages.empty()) {
        std::fprintf(stderr, "fax_bench: the letter could not be rendered (groff and gs are needed)\n");
        return 1;
    }
    size_t pageBytes = 0;
    double megapixels = 0;
    std::vector<uint8_t> expected;
    for (const Page& p : pages) {
        pageBytes = std::max(pageBytes, p.bits.size());
        megapixels += double(p.width) * p.height / 1e6;
        expected.insert(expected.end(), p.bits.begin(), p.bits.end());
    }
    std::printf("letter: %zu pages of %u x %u pixels (%.1f Mpx, %zu bytes a page unpacked), %d rounds\n\n",
                pages.size(), pages[0].width, pages[0].height, megapixels, pageBytes, rounds);

    std::vector<PageBitmap*> bitmaps;
    for (const Page& p : pages) bitmaps.push_back(new PageBitmap(p));
    std::vector<uint8_t> image(expected.size()), other(expected.size());
    int failures = 0;
    for (const Kind& kind : kKinds) {
        if (argc > 2 && !std::strstr(kind.name, argv[2])) continue;
        const std::string file = (dir / "letter.tif").string();
        const std::string strips = (dir / "strips.fax").string();
        const std::string check = (dir / "check.tif").string();
        std::vector<uint32_t> sizes;
        // The pixels, checked once on both sides and both ways.
        const bool decodes = libtiffWrite(file, pages, kind) && moduleDecode(file, pages, image) &&
                             image == expected && libtiffDecode(file, other) && other == expected;
        const bool encodes = moduleEncode(strips, bitmaps, kind, &sizes) &&
                             moduleStripsDecodeInLibtiff(strips, check, pages, sizes, kind, other) &&
                             other == expected;
        if (!decodes || !encodes) {
            std::printf("%s: pixels differ (%s)\n", kind.name, decodes ? "encoding" : "decoding");
            ++failures;
            continue;
        }
        uint64_t coded = 0;
        for (uint32_t s : sizes) coded += s;
        std::printf("%s: %llu coded bytes\n", kind.name, (unsigned long long)coded);
        race((std::string(kind.name) + " decode").c_str(), megapixels, rounds,
             [&] { return moduleDecode(file, pages, image); }, [&] { return libtiffDecode(file, other); });
        race((std::string(kind.name) + " encode").c_str(), megapixels, rounds,
             [&] { return moduleEncode(strips, bitmaps, kind); },
             [&] { return libtiffWrite(check, pages, kind); });
        const uint64_t decodePeak = peakBytesOf([&] { return moduleDecode(file, {pages[0]}, image); });
        std::vector<PageBitmap*> first = {bitmaps[0]};
        const uint64_t encodePeak = peakBytesOf([&] { return moduleEncode(strips, first, kind); });
        std::printf("%-22s  peak host memory: decoding %llu bytes, encoding %llu bytes (%.1f%% and %.1f%% of a page; a row is %u bytes)\n\n",
                    "", (unsigned long long)decodePeak, (unsigned long long)encodePeak,
                    100.0 * double(decodePeak) / double(pageBytes), 100.0 * double(encodePeak) / double(pageBytes),
                    pages[0].rowBytes);
    }
    for (PageBitmap* b : bitmaps) delete b;
    std::filesystem::remove_all(dir);
    moduleProcessDetach();
    return failures == 0 ? 0 : 1;
}
