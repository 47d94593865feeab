/*
 * Parses the info command line and describes pages by calling the module's fltInfo once for each
 * page, all through one file handle opened by the host. runInfo checks the arguments, loads the
 * module and hands over to describeFile, which asks for the page count together with the first
 * description and then lists further pages up to the limit. Descriptions go to the stream passed
 * in, while failures are reported through the context. The first call has to come first, because
 * its total sets how far the listing runs.
 */
#include "info_command.h"

#include <iostream>
#include <vector>

#include "command_support.h"
#include "failure_messages.h"
#include "qxtif/status.h"
#include "qxtif/host_kernel.h"
#include "qxtif/requests.h"
#include "info_printer.h"

namespace {

const char kUsage[] =
    "usage: tiffhost info FILE [--page N | --all] [--module PATH]\n"
    "\n"
    "Describes the pages of a TIFF file as the filter module sees them: size,\n"
    "depth, compression, host format code, resolution, orientation, colour\n"
    "order, image size, flags and page numbers. The first page is described\n"
    "with the count of all pages; then the pages up to page 100 are listed,\n"
    "and a line says how many more there are.\n"
    "\n"
    "  --page N       describe only page N (counted from 1); a page beyond the\n"
    "                 last one describes the last page\n"
    "  --all          list every page, however many (each one is reached by a\n"
    "                 walk from the first, so many thousands of pages take long)\n"
    "  --module PATH  the filter module to load (default: QXTIF27R beside tiffhost)\n"
    "\n"
    "Beside its total, each page says what happened with the page count:\n"
    "\"counted\", \"not counted\" (the count was not asked for, or the page asked\n"
    "for lies beyond the last one), or the failure that stopped the count.\n"
    "\n"
    "Exit code 0 when the pages were described, 1 when the module or the host\n"
    "reported a failure (named on stderr), 2 for a command line not understood.\n";

// The host's extended-options block; only its count-pages bit is used.
class ExtendedOptions {
public:
    // Sized from the position of the flag byte, so the write in countingPages stays inside the
    // block; the other bytes are zero and ask for nothing.
    ExtendedOptions() : block_(kExtendedCountPagesByte + 4, 0) {}
    uint8_t* countingPages() {
        block_[kExtendedCountPagesByte] |= kExtendedCountPagesBit;
        // The pointer leads into block_, so the object has to outlive the fltInfo call that
        // receives it.
        return block_.data();
    }

private:
    std::vector<uint8_t> block_;
};

Status describePage(FilterEntryPoint fltInfo, const std::string& file, int32_t handle, int32_t page,
                    uint8_t* extendedOptions, FileInfoRecord& info) {
    // Cleared on each call, so a retry or the next page does not start with values left by the one
    // before.
    info = FileInfoRecord{};
    InfoRequest request{};
    request.fileName = file.c_str();
    request.fileHandle = static_cast<uint32_t>(handle);
    request.info = &info;
    request.options.pageNumber = page;
    // Null here means that no page count is asked for.
    request.options.extendedOptions = extendedOptions;
    return fltInfo(&request);
}

// What happened with the count asked for beside the first description.
struct PageCount {
    enum Outcome { Counted, BeyondLastPage, Failed } outcome = Counted;
    Status failure = FLT_OK;  // why the count failed

    std::string note() const {
        switch (outcome) {
        case Counted: return "counted";
        case BeyondLastPage: return "not counted: the page asked for is beyond the last page";
        default: return "not counted: " + failureText(statusWords(failure), failure);
        }
    }
};

int runInfo(const CommandContext& context) {
    if (wantsHelp(context)) {
        std::cout << kUsage;
        return EXIT_DONE;
    }
    std::string file;
    int32_t page = 0;
    bool all = false;
    // The loop header has no increment: takePageOption moves i past what it takes, and any other
    // argument is stepped over by i++ below.
    for (size_t i = 0; i < context.args.size();) {
        const OptionTaken pageOption = takePageOption(context, i, page);
        if (pageOption == OptionTaken::Wrong) return EXIT_USAGE;
        if (pageOption == OptionTaken::Yes) continue;
        const std::string& arg = context.args[i++];
        if (arg == "--all") {
            all = true;
            continue;
        }
        // A lone "-" is one character long and so passes as a file name.
        if (arg.size() > 1 && arg[0] == '-') {
            reportError(context, "unknown option " + arg + " (see tiffhost info --help)");
            return EXIT_USAGE;
        }
        if (!file.empty()) {
            reportError(context, "one file at a time (see tiffhost info --help)");
            return EXIT_USAGE;
        }
        file = arg;
    }
    if (file.empty()) {
        std::cerr << kUsage;
        return EXIT_USAGE;
    }
    // page stays 0 unless --page was given, so a positive value tells that the option was there.
    if (all && page > 0) {
        reportError(context, "--page and --all exclude each other");
        return EXIT_USAGE;
    }
    // Declared in this scope so that the module stays loaded until describeFile has made its last
    // call through fltInfo.
    FilterModule module;
    FilterEntryPoint fltInfo = loadEntryPoint(context, module, FilterEntry::Info);
    if (!fltInfo) return EXIT_FAILED;
    // UINT32_MAX lifts the limit, so the listing runs to the module's own total.
    return describeFile(context, fltInfo, file, page, std::cout, all ? UINT32_MAX : kListedPages);
}

const Command kInfoCommand{"info", "describe the pages of a TIFF file", runInfo};
// Objects in one source file are initialised in the order they are defined, so kInfoCommand has to
// stand above its registration.
const CommandRegistration kRegistration(kInfoCommand);

}  // namespace

int describeFile(const CommandContext& context, FilterEntryPoint fltInfo, const std::string& file,
                 int32_t page, std::ostream& out, uint32_t listLimit) {
    HostFile host(file, HOST_OPEN_READ, HOST_MODE_READ);
    if (!host.isOpen()) {
        reportOpenFailure(context, file);
        return EXIT_FAILED;
    }
    ExtendedOptions extended;
    // Page 0 means the whole file, which starts with page 1.
    const int32_t first = page > 0 ? page : 1;
    FileInfoRecord info;
    PageCount count;
    Status status =
        describePage(fltInfo, file, host.handle(), first, extended.countingPages(), info);
    if (status != FLT_OK) {
        // The page may be describable without the count that failed.
        count = {PageCount::Failed, status};
        // Repeats the call without the counting block; if this succeeds, the page is still printed
        // with the count failure in its note, and the exit code is set further down.
        status = describePage(fltInfo, file, host.handle(), first, nullptr, info);
    } else if (info.pageNumber < static_cast<uint32_t>(first)) {
        // For a page beyond the end the module describes the last one: asking for page 9 of a
        // 3-page file brings back pageNumber 3, which is less than 9.
        count.outcome = PageCount::BeyondLastPage;
    }
    if (status != FLT_OK) {
        reportStatus(context, pageSubject(file, first), pageFailureWords(file, status), status);
        return EXIT_FAILED;
    }
    out << "File " << file << ":\n";
    printFileInfo(out, info, count.note());
    // A remark, not a failure: the last page has been described, and the exit code can still be
    // EXIT_DONE.
    if (page > 0 && info.pageNumber != static_cast<uint32_t>(page))
        reportError(context, pageSubject(file, page) + " is beyond the last page; described page " +
                                 std::to_string(info.pageNumber));
    // Checked after printing so that the first page is shown even though the count failed; without
    // a total there is nothing to list by.
    if (count.outcome == PageCount::Failed) {
        reportStatus(context, file + ": counting the pages", count.failure);
        return EXIT_FAILED;
    }

    // The later pages need no second count: the first call gave the total.
    const uint32_t total = info.totalPages;
    // With 250 pages and a limit of 100 this gives 100; with 40 pages, 40; with a single page
    // asked for, 1.
    const uint32_t listed = page > 0 ? 1 : total < listLimit ? total : listLimit;
    for (uint32_t next = 2; page == 0 && next <= listed; ++next) {
        const int32_t wanted = static_cast<int32_t>(next);
        status = describePage(fltInfo, file, host.handle(), wanted, nullptr, info);
        if (status != FLT_OK) {
            reportStatus(context, pageSubject(file, wanted), pageFailureWords(file, status),
                         status);
            return EXIT_FAILED;
        }
        printFileInfo(out, info, "not counted");
        // Another number than the one asked for means that the walk ended before the counted
        // total, so going on would print the same last page again.
        if (info.pageNumber != next) {
            reportError(context, pageSubject(file, wanted) + " was not reached; the count said " +
                                     std::to_string(total));
            return EXIT_FAILED;
        }
    }
    // For 250 pages with 100 listed this says "150 more pages not listed (pages 101 to 250".
    if (page == 0 && listed < total)
        out << total - listed << " more pages not listed (pages " << listed + 1 << " to " << total
            << "; --all lists every page)\n";
    out << "Total Pages: " << total << "\n";
    return EXIT_DONE;
}
