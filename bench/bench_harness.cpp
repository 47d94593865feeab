/*
 * Loads images through a filter module and through libtiff, compares the pixels, and turns timings
 * of both sides into a table. Control starts at loadModule, which must succeed before moduleLoad
 * because both share one static entry pointer. The module delivers rows through putRows into a
 * host bitmap, while libtiffDecode fills a packed image that sameRows holds against it.
 * CaseTable::run checks a case, times its sides with timeRun and reduces the samples with
 * spreadOf. It only stores rows, so print belongs after the last case.
 */
#include "bench/bench_harness.h"

#include <sched.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qxtif/host_kernel.h"
#include "qxtif/requests.h"
#include "kernel/kernel_diagnostics.h"
#include "tools/tiffhost/module_loader.h"

namespace bench {

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that takes a value but stands last falls through to rest instead of reading
        // past argv.
        const bool hasValue = i + 1 < argc;
        if (arg == "--rounds" && hasValue)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--cpu" && hasValue)
            options.cpu = std::atoi(argv[++i]);
        else if (arg == "--only" && hasValue)
            options.only = argv[++i];
        else if (arg == "--table" && hasValue)
            options.tableFile = argv[++i];
        else
            options.rest.push_back(arg);
    }
    return options;
}

int pinToCpu(int cpu) {
    // A negative cpu, the default of Options, means the CPU this thread is running on at the
    // moment.
    if (cpu < 0) cpu = sched_getcpu();
    if (cpu < 0) return -1;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

bool HostBitmapMemory::allocate(const Geometry& g) {
    // Frees earlier pixel memory first, so one object can be allocated again for another geometry.
    // If either step below fails, ready_ stays false and release has nothing to free.
    release();
    if (!hostInitBitmap(&bitmap_, int32_t(g.width), int32_t(g.height), g.bitsPerPixel)) return false;
    ready_ = hostAllocBitmap(&bitmap_, 1) == 1;
    return ready_;
}

void HostBitmapMemory::release() {
    if (ready_) hostFreeBitmap(&bitmap_);
    ready_ = false;
}

namespace {

FilterModule& theModule() {
    // Constructed at the first call and kept until the process exits, so entry points found in it
    // stay usable between calls.
    static FilterModule module;
    return module;
}
// Doubles as the loaded flag: it stays null until loadModule succeeds, so a failed load is tried
// again at the next call.
FilterEntryPoint fltLoadEntry = nullptr;

// The host's row callback, as tiffhost's: the delivered rows, bytesPerLine
// apart, go into the bitmap through the kernel.
int32_t FLT_STDCALL putRows(void*, HostBitmap* bitmap, const uint8_t* rows, uint32_t,
                            int32_t firstRow, int32_t rowCount, uint32_t) {
    // Both factors are widened through unsigned types so that the product is formed in 64 bits: 16
    // rows of 12288 bytes give 196608.
    const uint64_t bytes = uint64_t(uint32_t(rowCount)) * uint32_t(bitmap->bytesPerLine);
    return hostPutRows(bitmap, rows, firstRow, uint32_t(bytes)) > 0 ? FLT_OK : FLT_ERR_NO_BITMAP;
}

}  // namespace

bool loadModule() {
    if (fltLoadEntry) return true;
    FilterModule& module = theModule();
    if (!module.load(defaultModulePath())) {
        std::fprintf(stderr, "%s: %s\n", module.path().c_str(), module.error().c_str());
        return false;
    }
    fltLoadEntry = module.find(FilterEntry::Load);
    if (!fltLoadEntry) std::fprintf(stderr, "%s exports no fltLoad\n", module.path().c_str());
    return fltLoadEntry != nullptr;
}

ModuleEntry moduleSaveEntry() { return fltLoadEntry ? theModule().find(FilterEntry::Save) : nullptr; }

Status moduleLoad(const std::string& path, HostBitmap* bitmap, int32_t page) {
    // Value-initialised, so each field not set below is zero. The request borrows path's
    // characters, which outlive the call.
    LoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = bitmap;
    request.rowCallback = putRows;
    request.options.pageNumber = page;
    // A host asks for the palette of a bitmap of 8 bits or fewer; the kernel
    // keeps one copy of equal palettes, so repeated loads do not grow it.
    bitmap->colorCount = bitmap->bitsPerPixel <= 8 ? 1 << bitmap->bitsPerPixel : 0;
    return Status(fltLoadEntry(&request));
}

bool libtiffDecode(const std::string& path, LibtiffOpen how, uint8_t* image, size_t imageBytes,
                   int32_t page) {
    TIFF* t = TIFFOpen(path.c_str(), how == LibtiffOpen::Mapped ? "r" : "rm");
    if (!t) return false;
    // Pages count from 1 and libtiff's directories from 0, so page 3 is directory 2. Page 1 needs
    // no call, since TIFFOpen has already read the first directory.
    if (page != 1 && !TIFFSetDirectory(t, tdir_t(page - 1))) {
        TIFFClose(t);
        return false;
    }
    const uint32_t strips = TIFFNumberOfStrips(t);
    size_t at = 0;
    bool ok = true;
    for (uint32_t s = 0; s < strips && at < imageBytes && ok; ++s) {
        // Strips land back to back, and the size passed is the room left, so a strip cannot write
        // past the image.
        const tmsize_t got = TIFFReadEncodedStrip(t, s, image + at, tmsize_t(imageBytes - at));
        ok = got > 0;
        // On an error got is -1 and this sum is meaningless, but ok is already false, which ends
        // the loop and decides the result.
        at += size_t(got);
    }
    TIFFClose(t);
    // A page with fewer bytes than the caller expects fails here even when each strip decoded.
    return ok && at == imageBytes;
}

bool sameRows(const HostBitmap& bitmap, const uint8_t* image, const Geometry& g) {
    if (uint32_t(bitmap.width) != g.width || uint32_t(bitmap.height) != g.height || !bitmap.pixels)
        return false;
    // Only rowBytes of each line are compared, so padding up to bytesPerLine is ignored. Unused
    // bits in the last byte do count: 10 pixels of 1 bit take 2 bytes, and all 16 bits must match.
    const size_t rowBytes = g.rowBytes(), line = size_t(bitmap.bytesPerLine);
    for (uint32_t y = 0; y < g.height; ++y)
        if (std::memcmp(bitmap.pixels + y * line, image + y * rowBytes, rowBytes) != 0) return false;
    return true;
}

void copyRows(HostBitmap& bitmap, const uint8_t* image, const Geometry& g) {
    // Nothing is checked here: the bitmap must already have pixel memory for g, and image must
    // hold g.imageBytes() bytes.
    const size_t rowBytes = g.rowBytes(), line = size_t(bitmap.bytesPerLine);
    for (uint32_t y = 0; y < g.height; ++y)
        std::memcpy(bitmap.pixels + y * line, image + y * rowBytes, rowBytes);
}

bool libtiffWrite(const std::string& path, const Geometry& g, const TiffLayout& layout,
                  const std::vector<uint8_t>& image) {
    // The strip loop reads g.imageBytes() bytes from image, so a shorter one is refused before the
    // file is created.
    if (image.size() < g.imageBytes()) return false;
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, g.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, g.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, layout.compression);
    // Must follow the compression tag: Predictor belongs to the codec, and libtiff knows the tag
    // only once that codec is selected.
    if (layout.predictor != 0) TIFFSetField(t, TIFFTAG_PREDICTOR, layout.predictor);
    // TIFFDefaultStripSize works from the width, depth and samples set above, so it cannot be
    // asked earlier. The cap keeps a strip from claiming more rows than the page has.
    const uint32_t rowsPerStrip =
        std::min(g.height, layout.rowsPerStrip != 0 ? layout.rowsPerStrip : TIFFDefaultStripSize(t, 0));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const size_t rowBytes = g.rowBytes();
    // Rounds up: 100 rows at 32 per strip make 4 strips, the last holding the remaining 4 rows.
    const uint32_t strips = (g.height + rowsPerStrip - 1) / rowsPerStrip;
    bool ok = true;
    std::vector<uint8_t> strip;
    for (uint32_t s = 0; s < strips && ok; ++s) {
        const uint32_t rows = std::min(rowsPerStrip, g.height - s * rowsPerStrip);
        const uint8_t* first = image.data() + size_t(s) * rowsPerStrip * rowBytes;
        // A copy: libtiff's predictor works in place.
        strip.assign(first, first + size_t(rows) * rowBytes);
        ok = TIFFWriteEncodedStrip(t, s, strip.data(), tmsize_t(strip.size())) >= 0;
    }
    TIFFClose(t);
    return ok;
}

Spread spreadOf(std::vector<double> values) {
    Spread s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    // Quantiles by linear interpolation between the sorted values.
    auto at = [&values](double q) {
        // For the sorted values 1, 2, 3, 4 and q = 0.25 the index is 0.75, which gives 1.75; the
        // median is 2.5 and the upper quartile 3.25.
        const double index = q * double(values.size() - 1);
        const size_t below = size_t(index);
        // The clamp matters for a single value, where below + 1 would be past the end.
        const size_t above = std::min(below + 1, values.size() - 1);
        return values[below] + (values[above] - values[below]) * (index - double(below));
    };
    s.median = at(0.5);
    s.low = at(0.25);
    s.high = at(0.75);
    return s;
}

double timeRun(const Run& run) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = run();
    const auto end = std::chrono::steady_clock::now();
    // Failure is reported as -1, and CaseTable::run rejects zero as well, so an accepted time can
    // be divided by.
    return ok ? std::chrono::duration<double>(end - start).count() : -1;
}

bool CaseTable::wants(const std::string& name) const {
    return options_.only.empty() || name.find(options_.only) != std::string::npos;
}

void CaseTable::run(const Case& c) {
    if (!wants(c.name)) return;
    Row row;
    row.name = c.name;
    if (!c.check()) {
        std::fprintf(stderr, "%s: the module and libtiff delivered different pixels\n", c.name.c_str());
        row.failed = true;
        ++failures_;
        rows_.push_back(row);
        return;
    }
    const size_t n = c.references.size();
    std::vector<double> moduleTimes;
    std::vector<std::vector<double>> times(n), ratios(n);
    for (int round = 0; round < options_.rounds && !row.failed; ++round) {
        // Every other round the references go first, so that neither side
        // always inherits a warm or a cold cache from the other.
        const bool moduleFirst = round % 2 == 0;
        double moduleTime = moduleFirst ? timeRun(c.module) : 0;
        std::vector<double> t(n);
        // Odd rounds run the exact mirror of even ones: module, 0, 1, 2 becomes 2, 1, 0, module.
        for (size_t k = 0; k < n; ++k) t[k] = timeRun(c.references[moduleFirst ? k : n - 1 - k].run);
        if (!moduleFirst) {
            // Puts the times back in reference order: with three references, t[0] held the time of
            // references[2].
            std::reverse(t.begin(), t.end());
            moduleTime = timeRun(c.module);
        }
        // Ends the loop after this round. Samples still pushed below are never used, because a
        // failed row returns before any statistics.
        row.failed = moduleTime <= 0 || std::any_of(t.begin(), t.end(), [](double v) { return v <= 0; });
        moduleTimes.push_back(moduleTime);
        for (size_t k = 0; k < n; ++k) {
            times[k].push_back(t[k]);
            // Paired within the round, so a slowdown that hits both sides largely cancels: 30 ms
            // against 20 ms is 1.5.
            ratios[k].push_back(t[k] / moduleTime);
        }
    }
    if (!row.failed && c.checkAfter && !c.checkAfter()) {
        std::fprintf(stderr, "%s: the timed runs' pixels differ\n", c.name.c_str());
        row.failed = true;
    }
    // Failed runs and a failed later check meet here, so a case adds one to failures_ however it
    // failed.
    if (row.failed) {
        ++failures_;
        rows_.push_back(row);
        return;
    }
    const double mb = double(c.bytes) / 1e6;
    row.moduleRate = mb / spreadOf(moduleTimes).median;
    for (size_t k = 0; k < n; ++k) {
        const size_t column = size_t(c.references[k].column);
        // Columns without a reference stay absent and print as blanks. Two references naming the
        // same column would overwrite each other.
        row.present[column] = true;
        row.rate[column] = mb / spreadOf(times[k]).median;
        // The median of per-round ratios, which need not equal the quotient of the two printed
        // rates.
        row.ratio[column] = spreadOf(ratios[k]);
    }
    rows_.push_back(row);
    std::fprintf(stderr, "  %-44s done\n", c.name.c_str());
}

void CaseTable::print() const {
    printTo(stdout, true);
    if (options_.tableFile.empty()) return;
    std::FILE* file = std::fopen(options_.tableFile.c_str(), "a");
    if (!file) {
        std::fprintf(stderr, "cannot append to %s\n", options_.tableFile.c_str());
        return;
    }
    // The position after opening for append need not be the end, so it is moved there before
    // ftell. Zero then means an empty file, which gets the head; later programs add rows only.
    std::fseek(file, 0, SEEK_END);
    printTo(file, std::ftell(file) == 0);
    std::fclose(file);
}

void CaseTable::printTo(std::FILE* out, bool head) const {
    // In the order of Column. Each head is 27 wide to span its three cells: 8 + 1 + 6 + 1 + 11.
    static const char* const kHeads[] = {"libtiff mapped", "libtiff read()", "host ceiling"};
    if (head) {
        std::fprintf(out, "\n%-44s %9s", "case", "module");
        for (const char* h : kHeads) std::fprintf(out, " | %-27s", h);
        std::fprintf(out, "\n%-44s %9s", "", "MB/s");
        for (size_t k = 0; k < size_t(Column::Count); ++k)
            std::fprintf(out, " | %8s %6s %11s", "MB/s", "ratio", "spread");
        std::fprintf(out, "\n");
    }
    for (const Row& row : rows_) {
        std::fprintf(out, "%-44s", row.name.c_str());
        if (row.failed) {
            std::fprintf(out, " %9s\n", "FAILED");
            continue;
        }
        std::fprintf(out, " %9.0f", row.moduleRate);
        for (size_t k = 0; k < size_t(Column::Count); ++k) {
            if (!row.present[k]) {
                std::fprintf(out, " | %8s %6s %11s", "", "", "");
                continue;
            }
            char spread[32];
            std::snprintf(spread, sizeof spread, "%.2f-%.2f", row.ratio[k].low, row.ratio[k].high);
            std::fprintf(out, " | %8.0f %6.2f %11s", row.rate[k], row.ratio[k].median, spread);
        }
        std::fprintf(out, "\n");
    }
}

PeakReport measurePeak(const Run& load) {
    kernelResetCounters();
    KernelCounters before{}, after{};
    kernelGetCounters(&before);
    const bool ok = load();
    kernelGetCounters(&after);
    PeakReport report;
    if (!ok) return report;
    // Memory live before the run is taken off: a peak of 14 MB with 10 MB already live reports 4
    // MB.
    report.peakBytes = int64_t(after.peakBytes - before.liveBytes);
    // Compares counts, so whatever load still holds on return counts as unreleased.
    report.releasedAll = after.liveBlocks == before.liveBlocks && after.openHandles == before.openHandles;
    return report;
}

}  // namespace bench
