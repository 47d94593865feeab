// tiffhost delete: unlinks a page from a TIFF file, through fltDeletePage.
#include <iostream>

#include "command_support.h"
#include "qxtif/meta_requests.h"
#include "qxtif/status.h"

namespace {

const char kUsage[] =
    "usage: tiffhost delete FILE PAGE [--keep-page-numbers] [--module PATH]\n"
    "\n"
    "Deletes one page of a multi-page TIFF file through the filter module: the\n"
    "page is unlinked from the chain of pages (its bytes stay in the file,\n"
    "unreferenced) and the PageNumber tags of the other pages are renumbered.\n"
    "PAGE counts from 1; `last` is the last page.\n"
    "\n"
    "  --keep-page-numbers  leave the PageNumber tags as they are\n"
    "  --module PATH        the filter module to load (default: QXTIF27R beside tiffhost)\n"
    "\n"
    "Exit code 0 when the page was deleted, 1 when PAGE is not a page number,\n"
    "the page does not exist (FLT_ERR_NO_PAGE), is the only one\n"
    "(FLT_ERR_ONLY_PAGE) or the module or the host reported another failure\n"
    "(named on stderr), 2 for a command line not understood.\n";

int runDelete(const CommandContext& context) {
    if (wantsHelp(context)) {
        std::cout << kUsage;
        return EXIT_DONE;
    }
    std::vector<std::string> words;
    bool keepNumbers = false;
    for (const std::string& arg : context.args) {
        if (arg == "--keep-page-numbers") {
            keepNumbers = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            reportError(context, "unknown option " + arg + " (see tiffhost delete --help)");
            return EXIT_USAGE;
        } else {
            words.push_back(arg);
        }
    }
    if (words.size() != 2) {
        std::cerr << kUsage;
        return EXIT_USAGE;
    }
    const std::string& file = words[0];
    int32_t page = 0;
    // For `last` the page stays 0 and is not used; the request takes kLastPage instead. A PAGE
    // that is no number exits with 1 rather than 2, as the usage text says.
    if (words[1] != "last" && !parsePageNumber(words[1], page)) {
        reportError(context, words[1] + " is no page: PAGE is a number counted from 1, or last");
        return EXIT_FAILED;
    }

    FilterModule module;
    FilterEntryPoint fltDeletePage = loadEntryPoint(context, module, FilterEntry::DeletePage);
    if (!fltDeletePage) return EXIT_FAILED;
    // The braces zero the whole request, so fields not assigned below are zero when the module
    // reads them.
    PageRequest request{};
    // Points into `words`, which must not change or go away before the call returns.
    request.fileName = file.c_str();
    // The comparison with "last" is repeated because `page` alone does not tell that case apart.
    // kLastPage leaves finding the last page to the module, so no page count is needed here.
    request.pageNumber = words[1] == "last" ? kLastPage : uint32_t(page);
    // The flag is negative in sense: it is set to leave the PageNumber tags alone, and 0 lets the
    // module renumber them.
    request.options.optionFlags = keepNumbers ? uint32_t(OPT_NO_PAGE_NUMBERS) : 0u;
    const int32_t status = fltDeletePage(&request);
    if (status != FLT_OK) {
        // The subject repeats the user's own word, so a message may read "FILE: page last". An
        // open failure names only the file.
        reportFileStatus(context, file, file + ": page " + words[1], status);
        return EXIT_FAILED;
    }
    std::cout << "Deleted page " << words[1] << " of " << file << "\n";
    return EXIT_DONE;
}

const Command kDeleteCommand{"delete", "delete a page of a multi-page TIFF file", runDelete};
const CommandRegistration kRegistration(kDeleteCommand);

}  // namespace
