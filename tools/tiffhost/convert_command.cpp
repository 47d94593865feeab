// tiffhost convert: the job tiffcp does, through the module. Every page of
// a TIFF file (or one) loaded with fltLoad and saved with fltSave into a
// new file in the format asked, in page order, one page in memory at a
// time.
#include <iostream>
#include <string>
#include <vector>

#include "command_support.h"
#include "failure_messages.h"
#include "frame/status.h"
#include "host/format_codes.h"
#include "host/host_kernel.h"
#include "host/records.h"
#include "host/save_requests.h"
#include "host_image.h"
#include "kernel/kernel_diagnostics.h"
#include "page_bitmap.h"
#include "page_stream.h"
#include "save_callbacks.h"
#include "save_options.h"

namespace {

const char kUsage[] =
    "usage: tiffhost convert IN.tif OUT.tif --format NAME [--page N] [--module PATH]\n"
    "\n"
    "Loads every page of IN (or page N) through the filter module and saves\n"
    "each into OUT, a new file, in the format NAME, pages in their order. A\n"
    "page keeps its depth where the format takes it; CMYK formats save 24\n"
    "bits (48 for deeper pages), YCbCr formats 24 bits, JBIG 1 bit. Gray\n"
    "pages stay gray: they are saved without a ColorMap. A page saved at its\n"
    "own depth goes from the load to the save a few rows at a time (the load\n"
    "on a thread of its own); others go through a bitmap of the page.\n"
    "\n"
    "  --format NAME   one of FORMATS; exif and exif_ycc write one page (give --page)\n"
    "  --page N        convert only page N (from 1)\n"
    "  --module PATH   the filter module to load (default: QXTIF27R beside tiffhost)\n"
    "\n"
    "Exit code 0 when every page was converted, 1 when the module or the host\n"
    "reported a failure (named on stderr), 2 for a command line not understood.\n";

// Whether the loaded palette is the ascending gray ramp of the depth, so
// that the page can be saved as gray without a ColorMap.
bool ascendingGray(const HostBitmap& bitmap) {
    // Without a palette there is no ramp to compare. The limit of 8 bits also keeps the entry
    // count at 256 or less, which is what the buffer below holds.
    if (bitmap.bitsPerPixel > 8 || bitmap.palette == 0) return false;
    std::vector<uint8_t> entries(256 * 4);
    if (!kernelPaletteEntries(bitmap.palette, entries.data(), nullptr)) return false;
    const uint32_t n = 1u << bitmap.bitsPerPixel;
    for (uint32_t i = 0; i < n; ++i) {
        // Spreads the entries evenly over 0 to 255: at 2 bits the levels are 0, 85, 170 and 255,
        // and at 8 bits each level equals its index. A descending ramp already fails at entry 0,
        // where 255 is not 0.
        const uint32_t level = i * 255 / (n - 1);
        // Three of the four bytes of an entry are compared and the fourth is ignored. Since all
        // three must equal the same level, the order of the colours does not matter.
        for (int c = 0; c < 3; ++c)
            if (entries[4 * i + c] != level) return false;
    }
    return true;
}

// Fills one save request from the bitmap and hands it to the module. The request holds pointers to
// `out` and `bitmap`, so both must stay alive until fltSave returns. `pageIndex` counts from 0
// within the output file, not the input.
int32_t savePage(FilterEntryPoint fltSave, HostBitmap* bitmap, const std::string& out,
                 int32_t format, int32_t pageIndex) {
    const SaveCallbacks callbacks = saveCallbacks();
    SaveRequest request = {};
    request.fileName = out.c_str();
    request.bitmap = bitmap;
    // The depth asked for comes from the format and the bitmap together, so it can differ from the
    // bitmap's own.
    request.bitsPerPixel = nearestSaveDepth(format, bitmap->bitsPerPixel);
    request.format = format;
    request.options.pageNumber = pageIndex + 1;
    // The flag is set only when the palette proved to be the gray ramp; a page with real palette
    // colours must keep its ColorMap.
    request.options.optionFlags = ascendingGray(*bitmap) ? uint32_t(OPT_GRAY_WITHOUT_COLORMAP) : 0u;
    request.beginRows = callbacks.beginRows;
    request.getRow = callbacks.getRow;
    request.endRows = callbacks.endRows;
    return fltSave(&request);
}

int runConvert(const CommandContext& context) {
    std::string usage = kUsage;
    // The 7 is the length of the placeholder "FORMATS". The word must stay in kUsage, as replace
    // throws std::out_of_range when find does not locate it.
    usage.replace(usage.find("FORMATS"), 7, formatNames());
    if (wantsHelp(context)) {
        std::cout << usage;
        return EXIT_DONE;
    }
    std::vector<std::string> files;
    std::string formatText;
    // -1 stands for no format given and 0 for all pages. parsePageNumber never yields 0, so the
    // latter cannot be confused with a page the user asked for.
    int32_t format = -1, onlyPage = 0;
    // The loop header does not advance i: takeOption moves it past an option, the last branch
    // moves it past a file name, and the other paths return.
    for (size_t i = 0; i < context.args.size();) {
        std::string value;
        bool missing = false;
        if (takeOption(context, i, "format", value, missing)) {
            formatText = value;
            // `missing` is tested first because takeOption leaves i in place then, and only
            // leaving the loop prevents reading the same option again.
            if (missing || !parseFormatName(value, format)) {
                reportError(context, "--format needs one of " + formatNames());
                return EXIT_USAGE;
            }
        } else if (takeOption(context, i, "page", value, missing)) {
            if (missing || !parsePageNumber(value, onlyPage)) {
                reportError(context, "--page needs a page number counted from 1");
                return EXIT_USAGE;
            }
        } else if (!context.args[i].empty() && context.args[i][0] == '-') {
            // Any argument starting with a dash that no reader took ends up here, a lone "-"
            // included. An empty argument passes on as a file name.
            reportError(context, "unknown option " + context.args[i] + " (see tiffhost convert --help)");
            return EXIT_USAGE;
        } else {
            files.push_back(context.args[i++]);
        }
    }
    if (files.size() != 2 || format < 0) {
        std::cerr << usage;
        return EXIT_USAGE;
    }
    const std::string& in = files[0];
    const std::string& out = files[1];

    FilterModule module;
    const FilterEntryPoint fltInfo = loadEntryPoint(context, module, FilterEntry::Info);
    if (!fltInfo) return EXIT_FAILED;
    // Both entry points are looked up before either is tested, so if both are absent, both are
    // reported in one run.
    const FilterEntryPoint fltLoad = findEntryPoint(context, module, FilterEntry::Load);
    const FilterEntryPoint fltSave = findEntryPoint(context, module, FilterEntry::Save);
    if (!fltLoad || !fltSave) return EXIT_FAILED;

    const PageCount count = countPages(fltInfo, in);
    if (count.status == FLT_ERR_OPEN) {
        reportOpenFailure(context, in);
        return EXIT_FAILED;
    }
    if (count.status != FLT_OK) {
        // Opening failed no page in particular, but other failures are reported against page 1,
        // since no page count is available to name another.
        reportStatus(context, pageSubject(in, 1), pageFailureWords(in, count.status), count.status);
        return EXIT_FAILED;
    }
    const bool exif = format == int32_t(FMT_TIF_EXIF) || format == int32_t(FMT_TIF_EXIF_YCC);
    // A file with a single page needs no --page for the Exif formats. This can be judged only
    // after the pages are counted, so a usage error is returned here although the module is
    // already in use.
    if (exif && onlyPage == 0 && count.pages > 1) {
        reportError(context, formatText + " writes one page: give --page N");
        return EXIT_USAGE;
    }
    // With --page 5 both bounds are 5 and the loop runs once. The number is not compared with
    // count.pages here; describeSourcePage receives it as given.
    const uint32_t first = onlyPage ? uint32_t(onlyPage) : 1;
    const uint32_t last = onlyPage ? uint32_t(onlyPage) : count.pages;
    for (uint32_t page = first; page <= last; ++page) {
        const std::string subject = pageSubject(in, int32_t(page));
        FileInfoRecord info;
        int32_t saved = describeSourcePage(fltInfo, in, int32_t(page), info);
        if (saved != FLT_OK) {
            reportStatus(context, subject, pageFailureWords(in, saved), saved);
            return EXIT_FAILED;
        }
        const int32_t depth = nearestSaveDepth(format, info.bitsPerPixel);
        // Starting from kStreamRefused sends a page that is not streamable straight to the bitmap
        // path. streamPage may return the same value, which leads to the same fallback, while any
        // other result of it is final.
        saved = kStreamRefused;
        if (streamable(info, depth))
            saved = streamPage(fltLoad, fltSave, in, int32_t(page), info,
                               {&out, format, depth, int32_t(page - first) + 1, OPT_GRAY_WITHOUT_COLORMAP});
        if (saved == kStreamRefused) {
            // Through a bitmap of the whole page.
            HostImage image;
            const int32_t loaded = loadPageBitmap(fltInfo, fltLoad, in, int32_t(page), image, info);
            if (loaded != FLT_OK) {
                reportStatus(context, subject, pageFailureWords(in, loaded), loaded);
                return EXIT_FAILED;
            }
            // Output pages are numbered from the first one converted: with --page 5, page - first
            // is 0 and savePage numbers the page 1. The streaming call adds the 1 itself, so both
            // paths agree.
            saved = savePage(fltSave, image.get(), out, format, int32_t(page - first));
        }
        // Covers both ways of saving. The first page that fails ends the command, so no later page
        // is written after a gap.
        if (saved != FLT_OK) {
            reportStatus(context, subject + ": cannot save it as " + formatText + " into '" + out + "'",
                         saved);
            return EXIT_FAILED;
        }
    }
    std::cout << "Converted " << (last - first + 1) << (last == first ? " page" : " pages") << " of "
              << in << " into " << out << " as " << formatText << "\n";
    return EXIT_DONE;
}

const Command kConvertCommand{"convert", "load the pages of a TIFF file and save them in a format",
                              runConvert};
const CommandRegistration kRegistration(kConvertCommand);

}  // namespace
