// Loading of JBIG pages: the shipped module (QXTIF27R opened with dlopen,
// which hands the page's strip to the JBIG sibling QXJBG27R through its
// strip view; every row stored into a kernel bitmap by hostPutRows)
// against libtiff decoding the same page with TIFFReadEncodedStrip, opened
// its default way (mapped) and forced to read(). Both run jbigkit
// underneath: libtiff its full decoder, the sibling its T.85 decoder.
//
// Pages, as libtiff writes them (one strip, FillOrder 1): the typeset text
// page that scripts/bench.sh makes (bench/typeset_page.sh), and the
// photograph of the other benchmarks tiled to A4 at 300 dpi, in gray,
// error-diffused to bilevel (a halftone). Each case checks that both sides
// give the page's pixels before the alternated rounds; the table is the
// shared harness's (bench_harness.h). After it: the module's peak
// allocation while it loads each page.
//
//   jbig_bench --text PAGE.PBM [--photo FACE.DAT] [--rounds N] [--cpu N]
//              [--only TEXT] [--table FILE]
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/test_pictures.h"

namespace {

using bench::Column;
using bench::Geometry;
using bench::HostBitmapMemory;
using bench::LibtiffOpen;
using bench::Picture;

struct Page {
    std::string name;
    Picture picture;
    std::string path;
};

Geometry geometryOf(const Picture& p) { return Geometry{p.width, p.height, 1}; }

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
    std::vector<uint8_t> copy = picture.rows;  // libtiff may code in place
    const bool ok = TIFFWriteEncodedStrip(t, 0, copy.data(), tmsize_t(copy.size())) >= 0;
    TIFFClose(t);
    return ok;
}

// A gray picture error-diffused (Floyd and Steinberg) to bilevel rows,
// 1 = black: a halftoned photograph.
Picture halftoneOf(const Picture& gray) {
    const uint32_t w = gray.width, h = gray.height;
    std::vector<float> level(gray.rows.begin(), gray.rows.end());
    Picture out;
    out.width = w;
    out.height = h;
    out.samples = 0;
    const size_t rowBytes = (size_t(w) + 7) / 8;
    out.rows.assign(rowBytes * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            float& v = level[size_t(y) * w + x];
            const bool black = v < 128;
            const float error = v - (black ? 0.f : 255.f);
            if (black) out.rows[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
            if (x + 1 < w) level[size_t(y) * w + x + 1] += error * 7 / 16;
            if (y + 1 < h) {
                if (x > 0) level[size_t(y + 1) * w + x - 1] += error * 3 / 16;
                level[size_t(y + 1) * w + x] += error * 5 / 16;
                if (x + 1 < w) level[size_t(y + 1) * w + x + 1] += error * 1 / 16;
            }
        }
    return out;
}

struct LoadBuffers {
    std::unique_ptr<HostBitmapMemory> bitmap;
    std::vector<uint8_t> mapped, read;
};

bench::Case loadCase(const Page& page) {
    const Geometry g = geometryOf(page.picture);
    const std::string path = page.path;
    auto buffers = std::make_shared<LoadBuffers>();
    buffers->bitmap = std::make_unique<HostBitmapMemory>(g);
    buffers->mapped.assign(g.imageBytes(), 0);
    buffers->read.assign(g.imageBytes(), 0);
    const std::vector<uint8_t>* expected = &page.picture.rows;
    bench::Case c;
    c.name = "JBIG " + page.name + ", one strip";
    c.bytes = g.imageBytes();
    c.module = [=] {
        return buffers->bitmap->ready() && bench::moduleLoad(path, buffers->bitmap->get()) == FLT_OK;
    };
    auto libtiffRun = [=](LibtiffOpen how) -> bench::Run {
        return [=] {
            std::vector<uint8_t>& image = how == LibtiffOpen::Mapped ? buffers->mapped : buffers->read;
            return bench::libtiffDecode(path, how, image.data(), image.size());
        };
    };
    const bench::Run mapped = libtiffRun(LibtiffOpen::Mapped), read = libtiffRun(LibtiffOpen::Read);
    // Both sides give the page's pixels.
    auto same = [=] {
        return buffers->mapped == *expected && buffers->read == *expected &&
               bench::sameRows(*buffers->bitmap->get(), expected->data(), g);
    };
    const bench::Run module = c.module;
    c.check = [=] { return module() && mapped() && read() && same(); };
    c.checkAfter = same;
    c.references = {{Column::LibtiffMapped, mapped}, {Column::LibtiffRead, read}};
    return c;
}

void printPeak(const Page& page) {
    HostBitmapMemory bitmap(geometryOf(page.picture));
    const bench::PeakReport r =
        bench::measurePeak([&] { return bitmap.ready() && bench::moduleLoad(page.path, bitmap.get()) == FLT_OK; });
    std::printf("  %-22s %9lld bytes (%.2f %% of the page)%s\n", page.name.c_str(), (long long)r.peakBytes,
                100.0 * double(r.peakBytes) / double(page.picture.rows.size()),
                r.releasedAll ? "" : ", not all released");
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options = bench::parseOptions(argc, argv);
    std::string photoPath = bench::kDefaultPhotograph, textPath;
    for (size_t i = 0; i < options.rest.size(); ++i) {
        const bool hasValue = i + 1 < options.rest.size();
        if (options.rest[i] == "--photo" && hasValue) photoPath = options.rest[++i];
        else if (options.rest[i] == "--text" && hasValue) textPath = options.rest[++i];
        else {
            std::fprintf(stderr, "unknown argument %s\n", options.rest[i].c_str());
            return 2;
        }
    }
    if (textPath.empty()) {
        std::fprintf(stderr, "jbig_bench needs --text PAGE.PBM (scripts/bench.sh makes one)\n");
        return 2;
    }
    if (!bench::loadModule()) return 1;
    const int cpu = bench::pinToCpu(options.cpu);
    TIFFSetWarningHandler(nullptr);

    const Picture text = bench::readPbm(textPath);
    const Picture face = bench::readPhotograph(photoPath);
    if (text.rows.empty() || face.rows.empty()) return 1;
    std::vector<Page> pages = {
        {"text page", text, ""},
        {"halftoned photo A4", halftoneOf(bench::grayOf(bench::tiledPhotograph(face, 2480, 3508))), ""},
    };
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("jbig_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::printf("jbig_bench: pinned to CPU %d, %d alternated rounds a case; text page %s (%u x %u), "
                "photograph %s halftoned at 2480 x 3508\n",
                cpu, options.rounds, textPath.c_str(), text.width, text.height, photoPath.c_str());
    std::fflush(stdout);

    bench::CaseTable table(options);
    bool ok = true;
    std::vector<const Page*> loaded;
    for (Page& page : pages) {
        if (!table.wants("JBIG " + page.name + ", one strip")) continue;
        page.path = (dir / (std::to_string(loaded.size()) + ".tif")).string();
        if (!writeJbigPage(page.path, page.picture)) {
            std::fprintf(stderr, "libtiff cannot write %s\n", page.path.c_str());
            ok = false;
            continue;
        }
        table.run(loadCase(page));
        loaded.push_back(&page);
    }
    table.print();
    std::printf("\nmodule peak allocation while loading (host blocks, the bitmap aside):\n");
    for (const Page* page : loaded) printPeak(*page);
    std::filesystem::remove_all(dir);
    return ok && table.allPassed() ? 0 : 1;
}
