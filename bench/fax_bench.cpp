// Group 3 and Group 4 decoding, the shipped module against libtiff, on a
// letter of typeset text: three A4 pages at 300 dpi, set by groff and
// rendered by Ghostscript. Decoding: fltLoad of each page through the real
// host path (QXTIF27R opened with dlopen, which hands the strips to the fax
// codec library QXFAX27R; every row stored into a kernel bitmap by
// hostPutRows) against libtiff decoding the same pages with
// TIFFReadEncodedStrip, opened its default way (mapped) and forced to
// read(); both sides' pixels are checked against the letter before the
// alternated rounds, and the table is the shared harness's (bench_harness.h).
// After the table: the module's peak allocation while it decodes a page,
// and encoding, faxEncodeStrips of the code linked into this program
// (the strips it writes decode in libtiff to the letter) against libtiff
// writing the same pages, in alternated rounds.
//
//   fax_bench [--rounds N] [--cpu N] [--only TEXT] [--table FILE]
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/test_pictures.h"
#include "frame/module_state.h"
#include "host/fax_codec.h"
#include "qxtif/host_kernel.h"

namespace {

using bench::Column;
using bench::Geometry;
using bench::HostBitmapMemory;
using bench::LibtiffOpen;
using Page = bench::Picture;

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

// Adjacent string literals join into one paragraph, and only the commas separate the six. A lost
// comma would silently merge two paragraphs and change the text being measured. No paragraph may
// begin with a dot, which groff would read as a request.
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

// Collects the command's standard output. An empty result stands for a pipe that could not be
// opened, for a nonzero exit and for a command that printed nothing, so a caller that needs to
// tell success must make the command print something.
std::string runCommand(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        // The exit status is known only once the pipe is closed, so output already gathered from a
        // failed command is dropped here.
        if (pclose(pipe) != 0) output.clear();
    }
    return output;
}

// The letter, three pages of it.
std::vector<Page> renderLetter(const std::filesystem::path& dir) {
    std::string source = kLetter;
    // Six paragraphs four times over make 24. This count sets how many pages the letter runs to,
    // since the page loop below takes whatever Ghostscript wrote.
    for (int repeat = 0; repeat < 4; ++repeat)
        for (const char* paragraph : kParagraphs) source += std::string(".PP\n") + paragraph + "\n.sp 0.6\n";
    source += kClosing;
    const std::filesystem::path roff = dir / "letter.roff";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before groff opens it.
    std::ofstream(roff) << source;
    // Ghostscript replaces %d with the page number, counting from 1, and the single quotes keep a
    // directory with spaces in one argument. The shell takes a pipeline's status from its last
    // command, so "ok" is echoed when gs succeeds, whatever groff returned.
    const std::string command = "groff -Tps -P-pa4 '" + roff.string() +
                                "' | gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r300 "
                                "-sPAPERSIZE=a4 -dFIXEDMEDIA -sOutputFile='" +
                                (dir / "page%d.pbm").string() + "' - && echo ok";
    std::vector<Page> pages;
    // An empty vector is the failure signal; main then names the two tools needed and exits with
    // 1.
    if (runCommand(command).find("ok") == std::string::npos) return pages;
    // The page count is not known beforehand, so the numbers are tried in order until a file is
    // missing or gives no rows. Pages read up to then are kept.
    for (int n = 1;; ++n) {
        const std::filesystem::path path = dir / ("page" + std::to_string(n) + ".pbm");
        if (!std::filesystem::exists(path)) break;
        Page page = bench::readPbm(path.string());
        if (page.rows.empty()) break;
        pages.push_back(std::move(page));
    }
    return pages;
}

Geometry geometryOf(const Page& page) { return Geometry{page.width, page.height, 1}; }

// ---- Files ----

struct Kind {
    // The fields of one entry describe the same coding to two encoders: fax goes to
    // faxEncodeStrips, compression and group3Options to libtiff's tags. They must agree, because
    // the module's strips are later wrapped in a file tagged from the same entry.
    const char* name;
    uint32_t fax;
    uint16_t compression;
    uint32_t group3Options;
};

// Both Group 3 entries ask for fill bits, so they differ only in the 2-D option. Group 4 leaves
// the options at 0, and setTags does not write them for it. main keeps pointers to these entries,
// which works because the array lives as long as the program.
const Kind kKinds[] = {
    {"Group 3 1-D", FAX_G3_1D, COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS},
    {"Group 3 2-D", FAX_G3_2D, COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS | GROUP3OPT_2DENCODING},
    {"Group 4", FAX_G4, COMPRESSION_CCITTFAX4, 0},
};

// Used both for the files libtiff encodes and for the file wrapped around the module's strips, so
// the two are described alike. It has to run once for every directory, as tags do not carry over
// after TIFFWriteDirectory.
void setTags(TIFF* tif, const Page& page, const Kind& kind) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    // A 0 bit is white and a 1 bit black, as in the PBM rows, so the pixels go in without
    // inversion.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, kind.compression);
    // The Group 3 options belong to the codec, and libtiff knows the tag only after the
    // compression has been set; the order of these two lines matters.
    if (kind.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, kind.group3Options);
    // A strip as tall as the page means one strip per directory, which is why the writers use
    // strip number 0.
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
        std::vector<uint8_t> copy = page.rows;  // libtiff may code in place
        // After a failure the && skips the writing of later pages, while the loop runs out and the
        // file is still closed. Page n of the vector becomes the n+1st directory, matching the n +
        // 1 passed when decoding.
        ok = ok && TIFFWriteEncodedStrip(tif, 0, copy.data(), tmsize_t(copy.size())) >= 0 &&
             TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return ok;
}

// ---- Decoding: one case a kind, every page of the letter a run ----

struct DecodeBuffers {
    // Allocated once by decodeCase and reused by every run, so the timed rounds do not include
    // getting this memory.
    std::vector<std::unique_ptr<HostBitmapMemory>> bitmaps;  // one a page, kept
    std::vector<std::vector<uint8_t>> mapped, read;          // libtiff's images, kept
};

// Builds the closures the harness runs. They share the buffers through a shared_ptr and copy the
// path, but hold pages by reference, so the caller's vector must outlive the returned case.
bench::Case decodeCase(const Kind& kind, const std::string& path, const std::vector<Page>& pages) {
    auto buffers = std::make_shared<DecodeBuffers>();
    uint64_t bytes = 0;
    for (const Page& page : pages) {
        buffers->bitmaps.push_back(std::make_unique<HostBitmapMemory>(geometryOf(page)));
        // Sized to the page's rows exactly, since same() compares whole vectors and a different
        // length would count as a mismatch.
        buffers->mapped.emplace_back(page.rows.size());
        buffers->read.emplace_back(page.rows.size());
        bytes += page.rows.size();
    }
    // Makes one run for each way of opening. Each way has its own images, so correct pixels from
    // one cannot hide a wrong result from the other.
    auto libtiffRun = [buffers, path, &pages](LibtiffOpen how) -> bench::Run {
        return [buffers, path, &pages, how] {
            std::vector<std::vector<uint8_t>>& images = how == LibtiffOpen::Mapped ? buffers->mapped : buffers->read;
            for (size_t n = 0; n < pages.size(); ++n)
                if (!bench::libtiffDecode(path, how, images[n].data(), images[n].size(), int32_t(n + 1)))
                    return false;
            return true;
        };
    };
    bench::Case c;
    // main builds this same string to ask whether the case is wanted; change both together or the
    // filter and the table will disagree.
    c.name = std::string(kind.name) + " letter, one strip a page";
    c.bytes = bytes;
    // Loads the pages in order into their kept bitmaps and stops at the first that fails. Page
    // numbers start at 1, hence n + 1.
    c.module = [buffers, path, &pages] {
        for (size_t n = 0; n < pages.size(); ++n) {
            HostBitmapMemory& bitmap = *buffers->bitmaps[n];
            if (!bitmap.ready() || bench::moduleLoad(path, bitmap.get(), int32_t(n + 1)) != FLT_OK) return false;
        }
        return true;
    };
    // Both sides give the letter's pixels.
    auto same = [buffers, &pages] {
        // Decodes nothing itself: it looks at what the latest runs left in the buffers, so it
        // means something only after all three have run.
        for (size_t n = 0; n < pages.size(); ++n) {
            const Geometry g = geometryOf(pages[n]);
            if (buffers->mapped[n] != pages[n].rows || buffers->read[n] != pages[n].rows ||
                !bench::sameRows(*buffers->bitmaps[n]->get(), pages[n].rows.data(), g))
                return false;
        }
        return true;
    };
    const bench::Run mapped = libtiffRun(LibtiffOpen::Mapped), read = libtiffRun(LibtiffOpen::Read);
    // The capture copies c as it stands here, so c.module must already be assigned. The && chain
    // reaches same() only when all three decoders have filled their buffers.
    c.check = [=] { return c.module() && mapped() && read() && same(); };
    // Without decoding again, this judges the pixels left in the buffers by the runs before it.
    c.checkAfter = same;
    c.references = {{Column::LibtiffMapped, mapped}, {Column::LibtiffRead, read}};
    return c;
}

// The module's peak allocation while it decodes the letter's first page.
void printDecodePeak(const Kind& kind, const std::string& path, const Page& first) {
    // Constructed before measurePeak starts, so that the bitmap's own memory stays out of the
    // figure.
    HostBitmapMemory bitmap(geometryOf(first));
    const bench::PeakReport r =
        bench::measurePeak([&] { return bitmap.ready() && bench::moduleLoad(path, bitmap.get()) == FLT_OK; });
    // The percentage is of the unpacked rows. A page 2480 pixels wide has rows of (2480 + 7) / 8 =
    // 310 bytes; with 3508 rows that is 1,087,480 bytes, so a peak of 10,875 prints as 1.00 %.
    std::printf("  %-14s %8lld bytes (%.2f %% of the page; a row is %zu bytes)%s\n", kind.name,
                (long long)r.peakBytes, 100.0 * double(r.peakBytes) / double(first.rows.size()),
                (size_t(first.width) + 7) / 8, r.releasedAll ? "" : ", not all released");
}

// ---- Encoding: faxEncodeStrips of the linked code ----

// A host bitmap showing the page, white then black in its palette.
struct PageBitmap {
    HostBitmap bitmap{};
    // The bitmap is set up, then allocated, then filled row by row. Results are not tested here; a
    // page that went wrong would show when printEncoding compares the decoded strips with the
    // letter.
    explicit PageBitmap(const Page& page) {
        // Rounds up to whole bytes: 2480 pixels give 310, 2481 give 311.
        const size_t rowBytes = (size_t(page.width) + 7) / 8;
        hostInitBitmap(&bitmap, int32_t(page.width), int32_t(page.height), 1);
        hostAllocBitmap(&bitmap, 1);
        for (uint32_t y = 0; y < page.height; ++y)
            hostPutRows(&bitmap, page.rows.data() + size_t(y) * rowBytes, int32_t(y), uint32_t(rowBytes));
        // The first four bytes make index 0 white; the rest of the array is zeroed, which makes
        // index 1 black. That matches the page rows, where a 1 bit is black.
        uint8_t entries[1024] = {255, 255, 255, 0};
        bitmap.palette = hostCreatePalette(entries, 2);
        bitmap.colorCount = 2;
        bitmap.yResolution = 300;
    }
    ~PageBitmap() { hostFreeBitmap(&bitmap); }
    // The destructor frees the bitmap, so a copy would free it a second time. Lists of pages
    // therefore hold unique_ptrs.
    PageBitmap(const PageBitmap&) = delete;
    PageBitmap& operator=(const PageBitmap&) = delete;
};

// faxEncodeStrips writes every page's strip into one file; the strips'
// sizes come back.
bool moduleEncode(const std::string& path, const std::vector<std::unique_ptr<PageBitmap>>& bitmaps,
                  const Kind& kind, std::vector<uint32_t>* sizes = nullptr) {
    // The strips go into this file one after another with no header between them, so the sizes are
    // the only record of where each begins.
    const int32_t handle = hostOpen(path.c_str(), HOST_OPEN_CREATE, HOST_MODE_WRITE);
    if (handle < 0) return false;
    bool ok = true;
    for (const auto& page : bitmaps) {
        // Reset for each page, and recorded even when the page was skipped after a failure, so
        // sizes gets one entry per page.
        uint32_t count = 0;
        ok = ok && faxEncodeStrips(nullptr, handle, &page->bitmap, 1, kind.fax, 0, 0, 0, &count, 0, 0, 0) == FLT_OK;
        if (sizes) sizes->push_back(count);
    }
    hostClose(handle);
    return ok;
}

// The module's strips in a TIFF file, decoded by libtiff to the letter.
bool moduleStripsDecodeToTheLetter(const std::string& stripsPath, const std::string& tiffPath,
                                   const std::vector<Page>& pages, const std::vector<uint32_t>& sizes,
                                   const Kind& kind) {
    std::ifstream in(stripsPath, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    TIFF* tif = TIFFOpen(tiffPath.c_str(), "w");
    // The loop below indexes sizes by page, so the two lists must be equally long.
    if (!tif || sizes.size() != pages.size()) return false;
    size_t at = 0;
    // Stops if a strip would run past the bytes read. Strips of 20000, 18000 and 9000 bytes start
    // at 0, 20000 and 38000 and need 47000 in all; with fewer, the last page is not written and
    // the decoding below fails on it.
    for (size_t n = 0; n < pages.size() && at + sizes[n] <= bytes.size(); ++n) {
        setTags(tif, pages[n], kind);
        // The raw call stores the module's bytes as they are, without libtiff's encoder, so the
        // check really exercises the module's output.
        TIFFWriteRawStrip(tif, 0, bytes.data() + at, tmsize_t(sizes[n]));
        TIFFWriteDirectory(tif);
        at += sizes[n];
    }
    // Closing completes the file; the decoding below opens it again by its path.
    TIFFClose(tif);
    for (size_t n = 0; n < pages.size(); ++n) {
        std::vector<uint8_t> image(pages[n].rows.size());
        if (!bench::libtiffDecode(tiffPath, LibtiffOpen::Mapped, image.data(), image.size(), int32_t(n + 1)) ||
            image != pages[n].rows)
            return false;
    }
    return true;
}

// Alternated rounds of faxEncodeStrips and of libtiff writing the pages;
// false when the module's strips do not decode to the letter.
bool printEncoding(const Kind& kind, const std::vector<Page>& pages, const std::filesystem::path& dir,
                   const bench::Options& options, double megapixels) {
    // Built once, before any timing, so filling the bitmaps does not count towards the module's
    // encoding time.
    std::vector<std::unique_ptr<PageBitmap>> bitmaps;
    for (const Page& p : pages) bitmaps.push_back(std::make_unique<PageBitmap>(p));
    const std::string strips = (dir / "strips.fax").string(), written = (dir / "written.tif").string();
    std::vector<uint32_t> sizes;
    // The first encoding is untimed. It fills sizes, which the check then uses to cut the strip
    // file apart, so the order of the two calls matters.
    if (!moduleEncode(strips, bitmaps, kind, &sizes) ||
        !moduleStripsDecodeToTheLetter(strips, written, pages, sizes, kind)) {
        std::printf("  %-14s the module's strips do not decode to the letter\n", kind.name);
        return false;
    }
    const bench::Run ours = [&] { return moduleEncode(strips, bitmaps, kind); };
    // Reuses the path of the checked file, which is no longer needed by then.
    const bench::Run theirs = [&] { return libtiffWrite(written, pages, kind); };
    std::vector<double> module, libtiff, ratios;
    for (int round = 0; round < options.rounds; ++round) {
        // Even rounds start with the module and odd ones with libtiff, so an advantage of going
        // first or second does not always fall to the same side.
        const bool oursFirst = round % 2 == 0;
        const double a = bench::timeRun(oursFirst ? ours : theirs);
        const double b = bench::timeRun(oursFirst ? theirs : ours);
        // Turns first and second back into module and libtiff; in round 1, a is libtiff's time and
        // b the module's.
        const double moduleTime = oursFirst ? a : b, libtiffTime = oursFirst ? b : a;
        // A time of zero or less ends this kind as failed, before it could serve as a divisor.
        if (moduleTime <= 0 || libtiffTime <= 0) return false;
        module.push_back(moduleTime);
        libtiff.push_back(libtiffTime);
        // Taken within each round, so both times come from neighbouring moments. Above 1 the
        // module is faster: 30 ms against 20 ms gives 1.5.
        ratios.push_back(libtiffTime / moduleTime);
    }
    const bench::Spread r = bench::spreadOf(ratios);
    // Speed is the whole letter's megapixels over the median time. The ratio is the median of the
    // per-round ratios, so it need not equal the quotient of the two printed speeds.
    std::printf("  %-14s module %6.1f Mpx/s  libtiff %6.1f Mpx/s  ratio %.2f (%.2f-%.2f)\n", kind.name,
                megapixels / bench::spreadOf(module).median, megapixels / bench::spreadOf(libtiff).median,
                r.median, r.low, r.high);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options = bench::parseOptions(argc, argv);
    // This program has no options beyond the harness's, so anything parseOptions left over is an
    // error. Exit code 2 means the run could not start, 1 that something failed later.
    if (!options.rest.empty()) {
        std::fprintf(stderr, "unknown argument %s\n", options.rest[0].c_str());
        return 2;
    }
    // The module through dlopen for decoding; the linked code for encoding.
    if (!bench::loadModule() || !moduleProcessAttach()) return 2;
    const int cpu = bench::pinToCpu(options.cpu);
    // The process id keeps benchmarks running at the same time out of each other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("fax_bench_" + std::to_string(uint64_t(getpid())));
    std::filesystem::create_directories(dir);
    const std::vector<Page> pages = renderLetter(dir);
    if (pages.empty()) {
        std::fprintf(stderr, "fax_bench: the letter could not be rendered (groff and gs are needed)\n");
        std::filesystem::remove_all(dir);
        return 1;
    }
    double megapixels = 0;
    // The width is converted to double first, so the product is not formed in 32 bits. A page of
    // 2480 x 3508 adds about 8.70.
    for (const Page& p : pages) megapixels += double(p.width) * p.height / 1e6;
    std::printf("fax_bench: pinned to CPU %d, %d alternated rounds a case; a letter of %zu pages of %u x %u "
                "(%.1f Mpx), one strip a page\n",
                cpu, options.rounds, pages.size(), pages[0].width, pages[0].height, megapixels);
    // Shows the heading before the long rounds begin, even when the output goes to a pipe or file.
    std::fflush(stdout);

    bench::CaseTable table(options);
    std::vector<const Kind*> kinds;
    bool ok = true;
    for (const Kind& kind : kKinds) {
        const std::string name = std::string(kind.name) + " letter, one strip a page";
        if (!table.wants(name)) continue;
        // Numbered by the kinds accepted so far, not by position in kKinds: if only Group 4 is
        // wanted, its file is letter0.tif. The peak loop below rebuilds the names from the index
        // in kinds, so both must count the same way.
        const std::string path = (dir / (std::string("letter") + std::to_string(kinds.size()) + ".tif")).string();
        if (!libtiffWrite(path, pages, kind)) {
            std::fprintf(stderr, "libtiff cannot write %s\n", path.c_str());
            ok = false;
            continue;
        }
        // Added only after the file was written, so a kind that failed is left out of the later
        // sections and its number goes to the next one.
        kinds.push_back(&kind);
        table.run(decodeCase(kind, path, pages));
    }
    table.print();
    std::printf("\nmodule peak allocation while decoding the letter's first page (host blocks, the bitmap aside):\n");
    for (size_t k = 0; k < kinds.size(); ++k)
        printDecodePeak(*kinds[k], (dir / ("letter" + std::to_string(k) + ".tif")).string(), pages[0]);
    std::printf("\nencoding the letter, faxEncodeStrips of the linked code against libtiff writing a file "
                "(ratio = libtiff's time / the module's, median and interquartile range):\n");
    // The call stands before && ok so that every kind is still measured after an earlier one has
    // failed.
    for (const Kind* kind : kinds) ok = printEncoding(*kind, pages, dir, options, megapixels) && ok;
    std::filesystem::remove_all(dir);
    // Comes after the last use of the linked encoder, pairing with moduleProcessAttach above.
    moduleProcessDetach();
    return ok && table.allPassed() ? 0 : 1;
}
