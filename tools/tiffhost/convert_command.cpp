// tiffhost convert: the job tiffcp does, through the module. Every page of
// a TIFF file (or one) loaded with fltLoad and saved with fltSave into a
// new file in the format asked, in page order, one page in memory at a
// time. Many files are converted at once on threads of their own, each
// calling the module directly as a multi-threaded host does.
#include <algorithm>
#include <atomic>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bilevel_bitmap.h"
#include "command_support.h"
#include "failure_messages.h"
#include "qxtif/status.h"
#include "qxtif/format_codes.h"
#include "qxtif/host_kernel.h"
#include "qxtif/records.h"
#include "qxtif/save_requests.h"
#include "host_image.h"
#include "kernel/kernel_diagnostics.h"
#include "page_bitmap.h"
#include "page_stream.h"
#include "save_callbacks.h"
#include "save_options.h"

namespace {

const char kUsage[] =
    "usage: tiffhost convert IN.tif OUT.tif --format NAME [--page N] [--module PATH]\n"
    "       tiffhost convert IN.tif... -o DIR --format NAME [--page N] [--jobs N]\n"
    "\n"
    "Loads every page of IN (or page N) through the filter module and saves\n"
    "each into OUT, a new file, in the format NAME, pages in their order.\n"
    "With -o, each IN goes to DIR/NAME.tif, NAME being IN's name without its\n"
    "folder and extension; the files are converted on N threads at once\n"
    "(default: one per processor), each output the same as alone. A\n"
    "page keeps its depth where the format takes it; CMYK formats save 24\n"
    "bits (48 for deeper pages), YCbCr formats 24 bits, JBIG and the bilevel\n"
    "formats 1 bit (the host's conversion to one bit). Gray pages stay\n"
    "gray: they are saved without a ColorMap. A page saved at its own depth\n"
    "goes from the load to the save a few rows at a time (the load on a\n"
    "thread of its own); fax pages and others go through a bitmap of the page.\n"
    "\n"
    "  --format NAME   one of FORMATS; exif and exif_ycc write one page (give --page)\n"
    "  --page N        convert only page N (from 1)\n"
    "  -o DIR          the folder of the outputs (it must exist)\n"
    "  --jobs N        files converted at once (with -o)\n"
    "  --module PATH   the filter module to load (default: QXTIF27R beside tiffhost)\n"
    "\n"
    "Exit code 0 when every page was converted, 1 when the module or the host\n"
    "reported a failure (named on stderr; the other files are still\n"
    "converted), 2 for a command line not understood.\n";

// Whether the loaded palette is the ascending gray ramp of the depth, so
// that the page can be saved as gray without a ColorMap.
bool ascendingGray(const HostBitmap& bitmap) {
    if (bitmap.bitsPerPixel > 8 || bitmap.palette == 0) return false;
    std::vector<uint8_t> entries(256 * 4);
    if (!kernelPaletteEntries(bitmap.palette, entries.data(), nullptr)) return false;
    const uint32_t n = 1u << bitmap.bitsPerPixel;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t level = i * 255 / (n - 1);
        for (int c = 0; c < 3; ++c)
            if (entries[4 * i + c] != level) return false;
    }
    return true;
}

int32_t savePage(FilterEntryPoint fltSave, HostBitmap* bitmap, const std::string& out,
                 int32_t format, int32_t pageIndex) {
    const SaveCallbacks callbacks = saveCallbacks();
    SaveRequest request = {};
    request.fileName = out.c_str();
    request.bitmap = bitmap;
    request.bitsPerPixel = nearestSaveDepth(format, bitmap->bitsPerPixel);
    request.format = format;
    request.options.pageNumber = pageIndex + 1;
    request.options.optionFlags = ascendingGray(*bitmap) ? uint32_t(OPT_GRAY_WITHOUT_COLORMAP) : 0u;
    request.beginRows = callbacks.beginRows;
    request.getRow = callbacks.getRow;
    request.endRows = callbacks.endRows;
    return fltSave(&request);
}

// The module's three entry points that converting calls.
struct ConvertEntries {
    FilterEntryPoint fltInfo, fltLoad, fltSave;
};

// What is asked of every file.
struct ConvertJob {
    int32_t format = -1;
    std::string formatText;
    int32_t onlyPage = 0;
};

// How one file went: the line said on success, or the failure's line and
// its exit code. Made on the converting thread, said in input order.
struct Converted {
    int exitCode = EXIT_DONE;
    std::string message;
};

Converted failed(const CommandContext& context, int exitCode, const std::string& message) {
    return {exitCode, "tiffhost " + context.name + ": " + message};
}

Converted pageFailure(const CommandContext& context, const std::string& in, uint32_t page,
                      int32_t status) {
    return failed(context, EXIT_FAILED,
                  pageSubject(in, int32_t(page)) + ": " +
                      failureText(pageFailureWords(in, status), status));
}

// The step of converting a page that failed.
enum class PageStep { Load, Bilevel, Save };

// One page: streamed from the load to the save where it can be, else
// through a bitmap of the page (made 1-bit for the formats whose coder
// reads the bitmap's pixels). FLT_OK, or the failing step's status.
int32_t convertPage(const ConvertEntries& module, const std::string& in, const std::string& out,
                    const ConvertJob& job, uint32_t page, int32_t outPage, PageStep& step) {
    step = PageStep::Load;
    FileInfoRecord info;
    int32_t saved = describeSourcePage(module.fltInfo, in, int32_t(page), info);
    if (saved != FLT_OK) return saved;
    const int32_t depth = nearestSaveDepth(job.format, info.bitsPerPixel);
    const bool bilevelPixels = readsBitmapPixels(job.format);
    saved = kStreamRefused;
    if (streamable(info, depth) && !bilevelPixels) {
        step = PageStep::Save;
        saved = streamPage(module.fltLoad, module.fltSave, in, int32_t(page), info,
                           {&out, job.format, depth, outPage, OPT_GRAY_WITHOUT_COLORMAP});
    }
    if (saved != kStreamRefused) return saved;
    step = PageStep::Load;
    HostImage image;
    const int32_t loaded = loadPageBitmap(module.fltInfo, module.fltLoad, in, int32_t(page), image, info);
    if (loaded != FLT_OK) return loaded;
    HostImage bilevel;
    HostBitmap* source = image.get();
    if (bilevelPixels && source->bitsPerPixel != 1) {
        step = PageStep::Bilevel;
        const int32_t made = makeBilevelBitmap(*source, bilevel);
        if (made != 1) return made;
        source = bilevel.get();
    }
    step = PageStep::Save;
    return savePage(module.fltSave, source, out, job.format, outPage - 1);
}

Converted convertFile(const CommandContext& context, const ConvertEntries& module,
                      const ConvertJob& job, const std::string& in, const std::string& out) {
    const PageCount count = countPages(module.fltInfo, in);
    if (count.status == FLT_ERR_OPEN)
        return failed(context, EXIT_FAILED,
                      "cannot open '" + in + "': " + failureText(openFailureWords(in), FLT_ERR_OPEN));
    if (count.status != FLT_OK) return pageFailure(context, in, 1, count.status);
    const bool exif = job.format == int32_t(FMT_TIF_EXIF) || job.format == int32_t(FMT_TIF_EXIF_YCC);
    if (exif && job.onlyPage == 0 && count.pages > 1)
        return failed(context, EXIT_USAGE, in + ": " + job.formatText + " writes one page: give --page N");
    const uint32_t first = job.onlyPage ? uint32_t(job.onlyPage) : 1;
    const uint32_t last = job.onlyPage ? uint32_t(job.onlyPage) : count.pages;
    for (uint32_t page = first; page <= last; ++page) {
        PageStep step = PageStep::Load;
        const int32_t status =
            convertPage(module, in, out, job, page, int32_t(page - first) + 1, step);
        if (status == FLT_OK) continue;
        if (step == PageStep::Load) return pageFailure(context, in, page, status);
        if (step == PageStep::Bilevel)
            return failed(context, EXIT_FAILED,
                          pageSubject(in, int32_t(page)) + ": cannot make its 1-bit bitmap: " +
                              failureText(statusWords(status), status));
        return failed(context, EXIT_FAILED,
                      pageSubject(in, int32_t(page)) + ": cannot save it as " + job.formatText +
                          " into '" + out + "': " + failureText(statusWords(status), status));
    }
    return {EXIT_DONE, "Converted " + std::to_string(last - first + 1) +
                           (last == first ? " page" : " pages") + " of " + in + " into " + out +
                           " as " + job.formatText};
}

// DIR/NAME.tif for IN = .../NAME.EXT.
std::string outputIn(const std::string& dir, const std::string& in) {
    const size_t slash = in.find_last_of("/\\");
    std::string name = slash == std::string::npos ? in : in.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return dir + "/" + name + ".tif";
}

// Converts ins[i] into outs[i] on `jobs` threads, each taking the next
// file not yet taken; says how each went in input order.
int convertFiles(const CommandContext& context, const ConvertEntries& module, const ConvertJob& job,
                 const std::vector<std::string>& ins, const std::vector<std::string>& outs,
                 unsigned jobs) {
    std::vector<Converted> results(ins.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < ins.size(); i = next++)
            results[i] = convertFile(context, module, job, ins[i], outs[i]);
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < jobs && t < ins.size(); ++t) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    int exitCode = EXIT_DONE;
    for (const Converted& result : results) {
        (result.exitCode == EXIT_DONE ? std::cout : std::cerr) << result.message << "\n";
        if (result.exitCode != EXIT_DONE && exitCode != EXIT_USAGE) exitCode = result.exitCode;
    }
    return exitCode;
}

// A count of threads from 1 to 1024.
bool parseJobs(const std::string& text, unsigned& jobs) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    jobs = unsigned(std::stoul(text));
    return jobs >= 1 && jobs <= 1024;
}

int runConvert(const CommandContext& context) {
    std::string usage = kUsage;
    usage.replace(usage.find("FORMATS"), 7, formatNames());
    if (wantsHelp(context)) {
        std::cout << usage;
        return EXIT_DONE;
    }
    std::vector<std::string> files;
    std::string dir;
    ConvertJob job;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    for (size_t i = 0; i < context.args.size();) {
        std::string value;
        bool missing = false;
        if (takeOption(context, i, "format", value, missing)) {
            job.formatText = value;
            if (missing || !parseFormatName(value, job.format)) {
                reportError(context, "--format needs one of " + formatNames());
                return EXIT_USAGE;
            }
        } else if (takeOption(context, i, "page", value, missing)) {
            if (missing || !parsePageNumber(value, job.onlyPage)) {
                reportError(context, "--page needs a page number counted from 1");
                return EXIT_USAGE;
            }
        } else if (takeOption(context, i, "jobs", value, missing)) {
            if (missing || !parseJobs(value, jobs)) {
                reportError(context, "--jobs needs a number of threads from 1 to 1024");
                return EXIT_USAGE;
            }
        } else if (takeOutputOption(context, i, value, missing)) {
            if (missing || value.empty()) {
                reportError(context, "-o needs the folder of the outputs");
                return EXIT_USAGE;
            }
            dir = value;
        } else if (!context.args[i].empty() && context.args[i][0] == '-') {
            reportError(context, "unknown option " + context.args[i] + " (see tiffhost convert --help)");
            return EXIT_USAGE;
        } else {
            files.push_back(context.args[i++]);
        }
    }
    if (job.format < 0 || files.empty() || (dir.empty() && files.size() != 2)) {
        std::cerr << usage;
        return EXIT_USAGE;
    }
    std::vector<std::string> outs;
    if (dir.empty()) {
        outs.push_back(files[1]);
        files.resize(1);
    } else {
        std::set<std::string> taken;
        for (const std::string& in : files) {
            outs.push_back(outputIn(dir, in));
            if (!taken.insert(outs.back()).second) {
                reportError(context, "two inputs would both go to " + outs.back());
                return EXIT_USAGE;
            }
        }
    }

    FilterModule module;
    ConvertEntries entries{};
    entries.fltInfo = loadEntryPoint(context, module, FilterEntry::Info);
    if (!entries.fltInfo) return EXIT_FAILED;
    entries.fltLoad = findEntryPoint(context, module, FilterEntry::Load);
    entries.fltSave = findEntryPoint(context, module, FilterEntry::Save);
    if (!entries.fltLoad || !entries.fltSave) return EXIT_FAILED;
    return convertFiles(context, entries, job, files, outs, jobs);
}

const Command kConvertCommand{"convert", "load the pages of a TIFF file and save them in a format",
                              runConvert};
const CommandRegistration kRegistration(kConvertCommand);

}  // namespace
