// Saving speed: the shipped module (dlopen of QXTIF27R beside this
// program, fltSave of a kernel bitmap, its rows fetched through the
// kernel's row callbacks, the file written through the kernel) against
// libtiff writing the same pixels in the same strips to a file of its own
// (TIFFWriteEncodedStrip, one call a strip, from a copy as a writer of a
// bitmap it must not change makes). Pictures: the real photograph tiled to
// 4096 x 4096, in RGB and gray. Formats: uncompressed, LZW (one strip, as
// the module writes it), PackBits. Before timing, libtiff reads the
// module's file back and must find the pixels. The libtiff column holds
// libtiff's writing (a written file is not mapped either way).
//
// After the table: the module's peak allocation while saving pages 20000
// pixels wide.
//
//   save_bench [--photo FACE.DAT] [--rounds N] [--cpu N] [--only TEXT]
//   save_bench --inputs DIR [--photo FACE.DAT]
//       writes DIR/photo_rgb.tif and DIR/photo_gray.tif (uncompressed, by
//       libtiff) for whole-process comparisons (bench/convert_bench.sh)
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/test_pictures.h"
#include "host/format_codes.h"
#include "host/host_kernel.h"
#include "host/save_requests.h"
#include "kernel/save_rows.h"

namespace {

using bench::Case;
using bench::CaseTable;
using bench::Column;
using bench::Geometry;
using bench::HostBitmapMemory;
using bench::Picture;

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

std::string tempFile(const std::string& name) {
    return "/tmp/save_bench_" + std::to_string(getpid()) + "_" + name + ".tif";
}

Geometry geometryOf(const Picture& p) { return Geometry{p.width, p.height, 8 * int32_t(p.samples)}; }

// Rows per strip as the module lays strips out: about 8192 bytes, raw or
// at PackBits' worst case, a page that would be one strip a row per strip;
// LZW in one strip.
uint32_t rowsPerStrip(uint16_t compression, const Geometry& g) {
    if (compression == COMPRESSION_LZW) return g.height;
    const size_t rowBytes = g.rowBytes();
    const size_t cost = compression == COMPRESSION_PACKBITS ? (rowBytes + 127) / 128 * 129 : rowBytes;
    const size_t rows = std::max<size_t>(1, 8192 / cost);
    return rows >= g.height ? 1 : uint32_t(rows);
}

// A kernel bitmap holding the picture, gray with its gray ramp.
void fillBitmap(HostBitmapMemory& bitmap, const Picture& p) {
    bench::copyRows(*bitmap.get(), p.rows.data(), geometryOf(p));
    HostBitmap* b = bitmap.get();
    if (p.samples == 1) {
        uint8_t entries[256 * 4] = {};
        for (uint32_t i = 0; i < 256; ++i) std::memset(entries + 4 * i, int(i), 3);
        b->palette = hostCreatePalette(entries, 256);
        b->colorCount = 256;
    }
    b->xResolution = b->yResolution = 300;
}

bool moduleSave(HostBitmap* bitmap, const Format& format, const std::string& path) {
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
    return bench::moduleSaveEntry()(&request) == FLT_OK;
}

bool libtiffSave(const Picture& p, const Format& format, const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    const Geometry g = geometryOf(p);
    const uint32_t rows = rowsPerStrip(format.compression, g);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, g.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, g.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, format.compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    const size_t stripBytes = size_t(rows) * g.rowBytes();
    std::vector<uint8_t> strip(stripBytes);
    bool ok = true;
    for (uint32_t s = 0; ok && size_t(s) * stripBytes < p.rows.size(); ++s) {
        const size_t at = size_t(s) * stripBytes;
        const size_t bytes = std::min(stripBytes, p.rows.size() - at);
        std::memcpy(strip.data(), p.rows.data() + at, bytes);
        ok = TIFFWriteEncodedStrip(t, s, strip.data(), tmsize_t(bytes)) >= 0;
    }
    TIFFClose(t);
    return ok;
}

// libtiff's reading of the module's file gives the picture's rows.
bool libtiffReadsBack(const std::string& path, const Picture& p) {
    std::vector<uint8_t> image(p.rows.size());
    return bench::libtiffDecode(path, bench::LibtiffOpen::Mapped, image.data(), image.size()) &&
           image == p.rows;
}

// The module's peak allocation while saving a page 20000 pixels wide.
void printPeaks() {
    std::printf("\nPeak module allocation while saving, 20000 pixels wide:\n");
    for (const Format& format : kFormats)
        for (const int32_t depth : {8, 24, 64}) {
            const Geometry g{20000, 64, depth};
            HostBitmapMemory bitmap(g);
            if (!bitmap.ready()) continue;
            const std::string path = tempFile("peak");
            const bench::PeakReport peak =
                bench::measurePeak([&] { return moduleSave(bitmap.get(), format, path); });
            std::remove(path.c_str());
            std::printf("  %-9s %2d bits: %7.1f KB%s\n", format.name, depth, double(peak.peakBytes) / 1024,
                        peak.releasedAll ? "" : " (not everything released)");
        }
}

}  // namespace

int main(int argc, char** argv) {
    bench::Options options = bench::parseOptions(argc, argv);
    std::string photoPath = bench::kDefaultPhotograph;
    std::string inputs;
    for (size_t i = 0; i + 1 < options.rest.size(); ++i) {
        if (options.rest[i] == "--photo") photoPath = options.rest[i + 1];
        if (options.rest[i] == "--inputs") inputs = options.rest[i + 1];
    }
    const Picture photo = bench::readPhotograph(photoPath);
    if (photo.rows.empty()) return 1;
    const Picture rgb = bench::tiledPhotograph(photo, 4096, 4096);
    const Picture gray = bench::grayOf(rgb);
    const std::vector<std::pair<std::string, const Picture*>> pictures = {{"photo_rgb", &rgb},
                                                                          {"photo_gray", &gray}};
    if (!inputs.empty()) {
        for (const auto& [name, picture] : pictures)
            if (!libtiffSave(*picture, kFormats[0], inputs + "/" + name + ".tif")) return 1;
        return 0;
    }
    if (!bench::loadModule() || !bench::moduleSaveEntry()) return 1;
    bench::pinToCpu(options.cpu);

    CaseTable table(options);
    for (const auto& [name, picture] : pictures) {
        HostBitmapMemory bitmap(geometryOf(*picture));
        if (!bitmap.ready()) return 1;
        fillBitmap(bitmap, *picture);
        for (const Format& format : kFormats) {
            const std::string caseName = std::string("save ") + format.name + " " + name;
            if (!table.wants(caseName)) continue;
            const std::string ours = tempFile("ours"), theirs = tempFile("libtiff");
            Case c;
            c.name = caseName;
            c.bytes = picture->rows.size();
            HostBitmap* const b = bitmap.get();
            const Picture* const p = picture;
            c.check = [=] { return moduleSave(b, format, ours) && libtiffReadsBack(ours, *p); };
            c.module = [=] { return moduleSave(b, format, ours); };
            c.references.push_back({Column::LibtiffMapped, [=] { return libtiffSave(*p, format, theirs); }});
            table.run(c);
            std::remove(ours.c_str());
            std::remove(theirs.c_str());
        }
    }
    table.print();
    printPeaks();
    return table.allPassed() ? 0 : 1;
}
