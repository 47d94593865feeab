// Loading speed: the shipped module (dlopen of QXTIF27R beside this
// program, fltLoad, every row stored into a kernel bitmap by hostPutRows)
// against libtiff decoding the same file into an image of its own, opened
// its default way (mapped) and forced to read() as a host's file operations
// are. Pictures: a real photograph tiled to 4096 x 4096 in RGB and gray, a
// real typeset text page, a drawn picture. Layouts: libtiff's default strip
// size, 64-row strips, one strip; uncompressed, LZW with and without
// predictor, PackBits, Modified Huffman; kept and fresh bitmaps.
//
// Uncompressed and PackBits cases also run the host path's ceiling: a
// read() of the file's bytes plus one row-by-row copy of decoded rows into
// a bitmap. After the table: memcpy ceilings, the module's peak
// allocation on pages 20000 pixels wide, and its time per megapixel from 1
// to 100 Mpx.
//
//   load_bench [--photo FACE.DAT] [--text PAGE.PBM] [--rounds N] [--cpu N]
//              [--only TEXT] [--no-extras] [--keep]
//
// --keep leaves the case files in the temporary folder (its name is
// printed), for profiling a decoder on them.
#include <fcntl.h>
#include <stdlib.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/test_pictures.h"

namespace {

using bench::Case;
using bench::CaseTable;
using bench::Column;
using bench::Geometry;
using bench::HostBitmapMemory;
using bench::LibtiffOpen;
using bench::Picture;
using bench::TiffLayout;

std::string tempDir;

// A file the benchmark wrote, and what loading it must give.
struct PageFile {
    std::string path;
    Geometry geometry;
};

Geometry geometryOf(const Picture& p) {
    return Geometry{p.width, p.height, p.samples == 0 ? 1 : 8 * int32_t(p.samples)};
}

TiffLayout layoutOf(const Picture& p, uint16_t compression, uint16_t predictor, uint32_t rowsPerStrip) {
    TiffLayout layout;
    layout.samples = p.samples == 0 ? 1 : p.samples;
    layout.bitsPerSample = p.samples == 0 ? 1 : 8;
    layout.photometric = p.samples == 0   ? PHOTOMETRIC_MINISWHITE
                         : p.samples == 3 ? PHOTOMETRIC_RGB
                                          : PHOTOMETRIC_MINISBLACK;
    layout.compression = compression;
    layout.predictor = predictor;
    layout.rowsPerStrip = rowsPerStrip;
    return layout;
}

bool writePage(const std::string& name, const Picture& p, const TiffLayout& layout, PageFile& out) {
    out.path = tempDir + "/" + name + ".tif";
    out.geometry = geometryOf(p);
    if (bench::libtiffWrite(out.path, out.geometry, layout, p.rows)) return true;
    std::fprintf(stderr, "libtiff cannot write %s\n", out.path.c_str());
    return false;
}

// The host path's ceiling: the file's bytes brought in by read() through
// a staging buffer of 256 KB, and every decoded row copied once into the
// bitmap from a buffer a decoder would still have in cache (the page's
// first rows, over and over). No loader that reads through the host's file
// operations and hands rows to its row interface does less.
constexpr size_t kStagingBytes = 256 * 1024;

struct CeilingBuffers {
    HostBitmapMemory bitmap;  // kept apart from the module's
    std::vector<uint8_t> staging = std::vector<uint8_t>(kStagingBytes);
    std::vector<uint8_t> hotRows;
    uint32_t hotRowCount = 0;
};

bool readThroughStaging(const std::string& path, std::vector<uint8_t>& staging) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    ssize_t n;
    while ((n = read(fd, staging.data(), staging.size())) > 0) {
    }
    close(fd);
    return n == 0;
}

void copyHotRows(HostBitmap& bitmap, const CeilingBuffers& c, const Geometry& g) {
    const size_t rowBytes = g.rowBytes(), line = size_t(bitmap.bytesPerLine);
    for (uint32_t y = 0; y < g.height; ++y)
        std::memcpy(bitmap.pixels + y * line, &c.hotRows[(y % c.hotRowCount) * rowBytes], rowBytes);
}

// What one case needs beyond its runs: the bitmap and images it keeps.
struct CaseBuffers {
    HostBitmapMemory bitmap;
    std::vector<uint8_t> mapped, read;
    CeilingBuffers ceiling;
};

// A load case of one file. Fresh: every run allocates its bitmap (module)
// or image (libtiff) and frees it, as a host that loads a new picture
// does; kept: both reuse theirs. Ceiling: the case also runs the host
// path's ceiling.
Case loadCase(const std::string& name, const PageFile& page, bool fresh, bool ceiling,
              std::shared_ptr<CaseBuffers> buffers) {
    const Geometry g = page.geometry;
    const size_t bytes = g.imageBytes();
    const std::string path = page.path;
    buffers->mapped.assign(bytes, 0);
    buffers->read.assign(bytes, 0);
    if (!fresh) buffers->bitmap.allocate(g);
    Case c;
    c.name = name + (fresh ? " fresh" : "");
    c.bytes = bytes;
    c.check = [=] {
        HostBitmapMemory bitmap(g);
        const bool same = bitmap.ready() && bench::moduleLoad(path, bitmap.get()) == FLT_OK &&
                          bench::libtiffDecode(path, LibtiffOpen::Mapped, buffers->mapped.data(), bytes) &&
                          bench::libtiffDecode(path, LibtiffOpen::Read, buffers->read.data(), bytes) &&
                          bench::sameRows(*bitmap.get(), buffers->mapped.data(), g) &&
                          bench::sameRows(*bitmap.get(), buffers->read.data(), g);
        // The ceiling's rows: the page's first decoded rows.
        std::vector<uint8_t>& hot = buffers->ceiling.hotRows;
        if (same) std::copy_n(buffers->mapped.begin(), hot.size(), hot.begin());
        return same;
    };
    auto libtiffRun = [=](LibtiffOpen how, std::vector<uint8_t>* kept) -> bench::Run {
        if (!fresh) return [=] { return bench::libtiffDecode(path, how, kept->data(), bytes); };
        return [=] {
            uint8_t* image = static_cast<uint8_t*>(std::calloc(bytes, 1));
            const bool ok = image && bench::libtiffDecode(path, how, image, bytes);
            std::free(image);
            return ok;
        };
    };
    if (fresh) {
        c.module = [=] {
            HostBitmapMemory bitmap(g);
            return bitmap.ready() && bench::moduleLoad(path, bitmap.get()) == FLT_OK;
        };
    } else {
        c.module = [=] { return bench::moduleLoad(path, buffers->bitmap.get()) == FLT_OK; };
        c.checkAfter = [=] {
            const HostBitmap& b = *buffers->bitmap.get();
            return bench::sameRows(b, buffers->mapped.data(), g) && bench::sameRows(b, buffers->read.data(), g);
        };
    }
    c.references.push_back({Column::LibtiffMapped, libtiffRun(LibtiffOpen::Mapped, &buffers->mapped)});
    c.references.push_back({Column::LibtiffRead, libtiffRun(LibtiffOpen::Read, &buffers->read)});
    if (ceiling) {
        CeilingBuffers& cb = buffers->ceiling;
        cb.hotRowCount = uint32_t(std::clamp<size_t>(kStagingBytes / g.rowBytes(), 1, g.height));
        // Filled by the check, which runs before any timed run.
        cb.hotRows.assign(size_t(cb.hotRowCount) * g.rowBytes(), 0);
        if (!fresh) cb.bitmap.allocate(g);
        c.references.push_back({Column::HostCeiling, [=] {
                                    CeilingBuffers& cb = buffers->ceiling;
                                    if (!readThroughStaging(path, cb.staging)) return false;
                                    if (!fresh) {
                                        copyHotRows(*cb.bitmap.get(), cb, g);
                                        return true;
                                    }
                                    HostBitmapMemory bitmap(g);
                                    if (bitmap.ready()) copyHotRows(*bitmap.get(), cb, g);
                                    return bitmap.ready();
                                }});
    }
    return c;
}

struct Pictures {
    Picture rgb, gray, text, drawn;
};

struct LayoutCase {
    const char* name;
    const Picture Pictures::*picture;
    uint16_t compression;
    uint16_t predictor;
    uint32_t rowsPerStrip;  // 0: libtiff's default
    bool fresh;
    bool ceiling;
};

constexpr uint32_t kOneStrip = 0xFFFFFFFFu;

const LayoutCase kCases[] = {
    {"photo RGB none, default strips", &Pictures::rgb, COMPRESSION_NONE, 0, 0, false, true},
    {"photo RGB none, default strips", &Pictures::rgb, COMPRESSION_NONE, 0, 0, true, true},
    {"photo RGB none, 64-row strips", &Pictures::rgb, COMPRESSION_NONE, 0, 64, false, true},
    {"photo RGB none, one strip", &Pictures::rgb, COMPRESSION_NONE, 0, kOneStrip, false, true},
    {"photo gray none, default strips", &Pictures::gray, COMPRESSION_NONE, 0, 0, false, true},
    {"photo RGB LZW, default strips", &Pictures::rgb, COMPRESSION_LZW, 0, 0, false, false},
    {"photo RGB LZW, default strips", &Pictures::rgb, COMPRESSION_LZW, 0, 0, true, false},
    {"photo RGB LZW, 64-row strips", &Pictures::rgb, COMPRESSION_LZW, 0, 64, false, false},
    {"photo RGB LZW, one strip", &Pictures::rgb, COMPRESSION_LZW, 0, kOneStrip, false, false},
    {"photo RGB LZW+predictor, default strips", &Pictures::rgb, COMPRESSION_LZW, 2, 0, false, false},
    {"photo RGB LZW+predictor, one strip", &Pictures::rgb, COMPRESSION_LZW, 2, kOneStrip, false, false},
    {"photo gray LZW, default strips", &Pictures::gray, COMPRESSION_LZW, 0, 0, false, false},
    {"photo gray LZW, one strip", &Pictures::gray, COMPRESSION_LZW, 0, kOneStrip, false, false},
    {"photo gray LZW+predictor, default strips", &Pictures::gray, COMPRESSION_LZW, 2, 0, false, false},
    {"drawn RGB LZW, default strips", &Pictures::drawn, COMPRESSION_LZW, 0, 0, false, false},
    {"photo RGB PackBits, default strips", &Pictures::rgb, COMPRESSION_PACKBITS, 0, 0, false, true},
    {"photo RGB PackBits, default strips", &Pictures::rgb, COMPRESSION_PACKBITS, 0, 0, true, true},
    {"photo RGB PackBits, one strip", &Pictures::rgb, COMPRESSION_PACKBITS, 0, kOneStrip, false, true},
    {"photo gray PackBits, default strips", &Pictures::gray, COMPRESSION_PACKBITS, 0, 0, false, true},
    {"drawn RGB PackBits, default strips", &Pictures::drawn, COMPRESSION_PACKBITS, 0, 0, false, true},
    {"text MH, default strips", &Pictures::text, COMPRESSION_CCITTRLE, 0, 0, false, false},
    {"text MH, default strips", &Pictures::text, COMPRESSION_CCITTRLE, 0, 0, true, false},
    {"text MH, one strip", &Pictures::text, COMPRESSION_CCITTRLE, 0, kOneStrip, false, false},
};

bool keepFiles = false;

bool runLayoutCases(const Pictures& pictures, CaseTable& table) {
    int index = 0;
    for (const LayoutCase& lc : kCases) {
        const Picture& p = pictures.*lc.picture;
        if (!table.wants(std::string(lc.name) + (lc.fresh ? " fresh" : ""))) continue;
        PageFile page;
        if (!writePage("case" + std::to_string(index++), p,
                       layoutOf(p, lc.compression, lc.predictor, lc.rowsPerStrip == kOneStrip ? p.height : lc.rowsPerStrip),
                       page))
            return false;
        auto buffers = std::make_shared<CaseBuffers>();
        table.run(loadCase(lc.name, page, lc.fresh, lc.ceiling, buffers));
        if (keepFiles) std::printf("kept %s: %s\n", page.path.c_str(), lc.name);
        else std::filesystem::remove(page.path);
    }
    return true;
}

// memcpy of decoded rows, row by row, into a kept and into a fresh bitmap:
// what no loader that hands rows to a host can beat.
void printMemcpyCeilings(const Picture& rgb, const bench::Options& options) {
    const Geometry g = geometryOf(rgb);
    HostBitmapMemory kept(g);
    if (!kept.ready()) return;
    const bench::Run intoKept = [&] {
        bench::copyRows(*kept.get(), rgb.rows.data(), g);
        return true;
    };
    const bench::Run intoFresh = [&] {
        HostBitmapMemory fresh(g);
        if (fresh.ready()) bench::copyRows(*fresh.get(), rgb.rows.data(), g);
        return fresh.ready();
    };
    std::printf("\nmemcpy ceiling, %u x %u RGB rows into a host bitmap (MB/s, median and interquartile range):\n",
                g.width, g.height);
    for (auto [label, run] : {std::pair{"kept bitmap", intoKept}, std::pair{"fresh bitmap", intoFresh}}) {
        std::vector<double> rates;
        for (int i = 0; i < options.rounds; ++i) rates.push_back(double(g.imageBytes()) / 1e6 / bench::timeRun(run));
        const bench::Spread s = bench::spreadOf(rates);
        std::printf("  %-14s %8.0f  (%.0f-%.0f)\n", label, s.median, s.low, s.high);
    }
}

// The module's peak allocation while it loads pages 20000 pixels wide, at
// two heights, in the layouts that hold the most at once.
bool printPeaks(const Pictures& pictures) {
    constexpr uint32_t kWidth = 20000;
    struct PeakLayout {
        const char* name;
        bool text;
        uint16_t compression, predictor;
        bool oneStrip;
    };
    const PeakLayout layouts[] = {
        {"RGB none, default strips", false, COMPRESSION_NONE, 0, false},
        {"RGB none, one strip", false, COMPRESSION_NONE, 0, true},
        {"RGB LZW, default strips", false, COMPRESSION_LZW, 0, false},
        {"RGB LZW+predictor, one strip", false, COMPRESSION_LZW, 2, true},
        {"RGB PackBits, one strip", false, COMPRESSION_PACKBITS, 0, true},
        {"bilevel MH, one strip", true, COMPRESSION_CCITTRLE, 0, true},
    };
    const uint32_t heights[] = {500, 4000};
    std::printf("\nmodule peak allocation, pages %u pixels wide (bytes; the bitmap's pixels aside):\n", kWidth);
    std::printf("  %-32s", "layout");
    for (uint32_t h : heights) std::printf(" %12s", (std::to_string(kWidth) + "x" + std::to_string(h)).c_str());
    std::printf("\n");
    bool ok = true;
    for (const PeakLayout& l : layouts) {
        std::printf("  %-32s", l.name);
        for (uint32_t h : heights) {
            // The text page's whole bytes repeated across, or the photograph
            // tiled.
            Picture p;
            if (l.text) {
                const Picture& t = pictures.text;
                const size_t from = (t.width + 7) / 8, to = (kWidth + 7) / 8;
                p.width = kWidth, p.height = h, p.samples = 0;
                p.rows.assign(to * h, 0);
                for (uint32_t y = 0; y < h; ++y)
                    for (size_t x = 0; x < to; ++x) p.rows[y * to + x] = t.rows[(y % t.height) * from + x % (from - 1)];
            } else {
                p = bench::tiledPhotograph(pictures.rgb, kWidth, h);
            }
            PageFile page;
            if (!writePage("peak", p, layoutOf(p, l.compression, l.predictor, l.oneStrip ? h : 0), page)) return false;
            HostBitmapMemory bitmap(page.geometry);
            const bench::PeakReport r =
                bench::measurePeak([&] { return bitmap.ready() && bench::moduleLoad(page.path, bitmap.get()) == FLT_OK; });
            ok = ok && r.peakBytes >= 0 && r.releasedAll;
            std::printf(" %12lld%s", (long long)r.peakBytes, r.releasedAll ? "" : " (leak)");
            std::fflush(stdout);
            std::filesystem::remove(page.path);
        }
        std::printf("\n");
    }
    return ok;
}

// The module's time per megapixel on the tiled photograph from 1 to 100
// Mpx (LZW, libtiff's default strips), and how far each size is from their
// mean. Every round loads each size once, in turn (the order reversed every
// other round), so that a change in the machine's load between sizes
// shows in every size alike, not as a slope.
bool printTimePerMegapixel(const Picture& photo, const bench::Options& options) {
    const uint32_t sides[] = {1000, 2000, 4000, 8000, 10000};
    constexpr size_t kSizes = std::size(sides);
    std::vector<PageFile> pages(kSizes);
    std::vector<std::unique_ptr<HostBitmapMemory>> bitmaps;
    bool ok = true;
    for (size_t i = 0; i < kSizes && ok; ++i) {
        const Picture p = bench::tiledPhotograph(photo, sides[i], sides[i]);
        ok = writePage("mpx" + std::to_string(i), p, layoutOf(p, COMPRESSION_LZW, 0, 0), pages[i]);
        bitmaps.push_back(std::make_unique<HostBitmapMemory>(pages[i].geometry));
        ok = ok && bitmaps.back()->ready();
    }
    std::vector<std::vector<double>> times(kSizes);
    const int rounds = std::max(3, options.rounds);
    for (int round = 0; round < rounds && ok; ++round)
        for (size_t k = 0; k < kSizes && ok; ++k) {
            const size_t i = round % 2 == 0 ? k : kSizes - 1 - k;
            const double t = bench::timeRun([&] { return bench::moduleLoad(pages[i].path, bitmaps[i]->get()) == FLT_OK; });
            ok = t > 0;
            times[i].push_back(t);
        }
    for (const PageFile& page : pages)
        if (!page.path.empty()) std::filesystem::remove(page.path);
    if (!ok) return false;
    std::vector<double> perMpx;
    for (size_t i = 0; i < kSizes; ++i)
        perMpx.push_back(bench::spreadOf(times[i]).median * 1e3 / pages[i].geometry.megapixels());
    double mean = 0;
    for (double v : perMpx) mean += v / double(perMpx.size());
    std::printf("\nmodule time per megapixel, photo RGB LZW, default strips (%d rounds, sizes alternated):\n", rounds);
    for (size_t i = 0; i < perMpx.size(); ++i)
        std::printf("  %6.0f Mpx  %7.3f ms/Mpx  %+5.1f %% from the mean\n", double(sides[i]) * sides[i] / 1e6,
                    perMpx[i], (perMpx[i] / mean - 1) * 100);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Options options = bench::parseOptions(argc, argv);
    std::string photoPath = bench::kDefaultPhotograph, textPath;
    bool extras = true;
    for (size_t i = 0; i < options.rest.size(); ++i) {
        const bool hasValue = i + 1 < options.rest.size();
        if (options.rest[i] == "--photo" && hasValue) photoPath = options.rest[++i];
        else if (options.rest[i] == "--text" && hasValue) textPath = options.rest[++i];
        else if (options.rest[i] == "--no-extras") extras = false;
        else if (options.rest[i] == "--keep") keepFiles = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", options.rest[i].c_str());
            return 2;
        }
    }
    if (textPath.empty()) {
        std::fprintf(stderr, "load_bench needs --text PAGE.PBM (scripts/bench.sh makes one)\n");
        return 2;
    }
    if (!bench::loadModule()) return 1;
    const int cpu = bench::pinToCpu(options.cpu);

    Pictures pictures;
    const Picture face = bench::readPhotograph(photoPath);
    pictures.text = bench::readPbm(textPath);
    if (face.rows.empty() || pictures.text.rows.empty()) return 1;
    pictures.rgb = bench::tiledPhotograph(face, 4096, 4096);
    pictures.gray = bench::grayOf(pictures.rgb);
    pictures.drawn = bench::drawnPicture(4096, 4096);

    char dir[] = "/tmp/load_bench_XXXXXX";
    if (!mkdtemp(dir)) return 1;
    tempDir = dir;
    std::printf("load_bench: pinned to CPU %d, %d alternated rounds a case; photo %s tiled to 4096 x 4096, "
                "text page %s (%u x %u)\n",
                cpu, options.rounds, photoPath.c_str(), textPath.c_str(), pictures.text.width,
                pictures.text.height);
    std::printf("ratio = reference time / module time in the same round (above 1: the module is faster; "
                "against the host ceiling: the module's share of it); spread = interquartile range of the "
                "rounds' ratios\n");
    std::fflush(stdout);

    CaseTable table(options);
    bool ok = runLayoutCases(pictures, table);
    table.print();
    if (ok && extras) {
        printMemcpyCeilings(pictures.rgb, options);
        ok = printPeaks(pictures) && printTimePerMegapixel(face, options);
    }
    if (!keepFiles) std::filesystem::remove_all(tempDir);
    return ok && table.allPassed() ? 0 : 1;
}
