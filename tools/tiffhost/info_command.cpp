#include "info_command.h"

#include <iostream>
#include <vector>

#include "command_support.h"
#include "frame/status.h"
#include "host/host_kernel.h"
#include "host/requests.h"
#include "info_printer.h"

namespace {

const char kUsage[] =
    "usage: tiffhost info FILE [--page N] [--module PATH]\n"
    "\n"
    "Describes the pages of a TIFF file as the filter module sees them: size,\n"
    "depth, compression, host format code, resolution, orientation, colour\n"
    "order, image size, flags and page numbers.\n"
    "\n"
    "  --page N       describe only page N (counted from 1); a page beyond the\n"
    "                 last one describes the last page\n"
    "  --module PATH  the filter module to load (default: QXTIF27R beside tiffhost)\n"
    "\n"
    "Exit code 0 when every page was described, 1 when the module or the host\n"
    "reported a failure (named on stderr), 2 for a command line not understood.\n";

// The host's extended-options block; only its count-pages bit is used.
class ExtendedOptions {
public:
    ExtendedOptions() : block_(kExtendedCountPagesByte + 4, 0) {}
    uint8_t* countingPages() {
        block_[kExtendedCountPagesByte] |= kExtendedCountPagesBit;
        return block_.data();
    }

private:
    std::vector<uint8_t> block_;
};

Status describePage(FilterEntryPoint fltInfo, const std::string& file, int32_t handle,
                    int32_t page, uint8_t* extendedOptions, FileInfoRecord& info) {
    info = FileInfoRecord{};
    InfoRequest request{};
    request.fileName = file.c_str();
    request.fileHandle = static_cast<uint32_t>(handle);
    request.info = &info;
    request.options.pageNumber = page;
    request.options.extendedOptions = extendedOptions;
    return fltInfo(&request);
}

std::string pageSubject(const std::string& file, int32_t page) {
    return file + ": page " + std::to_string(page);
}

int runInfo(const CommandContext& context) {
    if (wantsHelp(context)) {
        std::cout << kUsage;
        return EXIT_DONE;
    }
    std::string file;
    int32_t page = 0;
    for (size_t i = 0; i < context.args.size();) {
        std::string value;
        bool missing = false;
        if (takeOption(context, i, "page", value, missing)) {
            if (missing || !parsePageNumber(value, page)) {
                reportError(context, "--page needs a page number counted from 1");
                return EXIT_USAGE;
            }
            continue;
        }
        const std::string& arg = context.args[i++];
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
    FilterModule module;
    FilterEntryPoint fltInfo = loadEntryPoint(context, module, FilterEntry::Info);
    if (!fltInfo) return EXIT_FAILED;
    return describeFile(context, fltInfo, file, page, std::cout);
}

const Command kInfoCommand{"info", "describe the pages of a TIFF file", runInfo};
const CommandRegistration kRegistration(kInfoCommand);

}  // namespace

int describeFile(const CommandContext& context, FilterEntryPoint fltInfo, const std::string& file,
                 int32_t page, std::ostream& out) {
    HostFile host(file, HOST_OPEN_READ, HOST_MODE_READ);
    if (!host.isOpen()) {
        reportStatus(context, file, FLT_ERR_OPEN);
        return EXIT_FAILED;
    }
    ExtendedOptions extended;
    const int32_t first = page > 0 ? page : 1;
    FileInfoRecord info;
    Status status = describePage(fltInfo, file, host.handle(), first, extended.countingPages(), info);
    if (status != FLT_OK) {
        reportStatus(context, pageSubject(file, first), status);
        return EXIT_FAILED;
    }
    out << "File " << file << ":\n";
    printFileInfo(out, info, true);
    const uint32_t total = info.totalPages;
    if (page > 0 && info.pageNumber != static_cast<uint32_t>(page))
        reportError(context, pageSubject(file, page) + " is beyond the last page; described page " +
                                 std::to_string(info.pageNumber));
    // The later pages need no second count: page 1 gave the total.
    for (uint32_t next = 2; page == 0 && next <= total; ++next) {
        const int32_t wanted = static_cast<int32_t>(next);
        status = describePage(fltInfo, file, host.handle(), wanted, nullptr, info);
        if (status != FLT_OK) {
            reportStatus(context, pageSubject(file, wanted), status);
            return EXIT_FAILED;
        }
        printFileInfo(out, info, false);
        if (info.pageNumber != next) {
            reportError(context, pageSubject(file, wanted) + " was not reached; the count said " +
                                     std::to_string(total));
            return EXIT_FAILED;
        }
    }
    out << "Total Pages: " << total << "\n";
    return EXIT_DONE;
}
