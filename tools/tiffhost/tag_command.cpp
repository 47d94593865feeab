// tiffhost tag: one raw tag of a page's IFD, through fltGetTag.
#include <iostream>

#include "command_support.h"
#include "metadata_calls.h"
#include "metadata_values.h"
#include "page_arguments.h"
#include "tag_values.h"

namespace {

// Reads one tag of one page through the module's GetTag entry and prints it as a single line.
// runTag checks the command line and the tag number first, then loads the module, lets
// readTagThrough fill a RawTag and passes its type, count and values to formatTag.
const char kUsage[] =
    "usage: tiffhost tag FILE NUM [--page N] [--module PATH]\n"
    "\n"
    "Prints one tag of a page's own IFD as it is stored, read through the\n"
    "filter module, in the manner of tiffdump: its name and number, its type,\n"
    "its count and every value, for example\n"
    "  ImageWidth (256) SHORT (3) 1<301>\n"
    "ASCII values as one quoted string, BYTE and UNDEFINED values in\n"
    "hexadecimal. NUM is the tag's number (decimal, or hexadecimal after 0x).\n"
    "\n"
    "  --page N       the page (counted from 1, default 1); a page beyond the\n"
    "                 last one reads the last page\n"
    "  --module PATH  the filter module to load (default: QXTIF27R beside tiffhost)\n"
    "\n"
    "Exit code 0 when the tag was printed, 1 when the page has no such tag, NUM\n"
    "is no tag number, or the module or the host reported a failure (named on\n"
    "stderr), 2 for a command line not understood.\n";

int runTag(const CommandContext& context) {
    if (wantsHelp(context)) {
        std::cout << kUsage;
        return EXIT_DONE;
    }
    PageArguments parsed;
    // Both limits are 2, for FILE and NUM, which words[0] and words[1] below rely on.
    const int usage = parsePageArguments(context, kUsage, 2, 2, parsed);
    if (usage != EXIT_DONE) return usage;
    const std::string& file = parsed.words[0];
    uint16_t number = 0;
    // Checked before the module is loaded. A bad number counts as a failure, exit code 1, not as a
    // usage error.
    if (!parseTagNumber(parsed.words[1], number)) {
        reportError(context, parsed.words[1] + " is no tag number (1 to 65535)");
        return EXIT_FAILED;
    }
    FilterModule module;
    FilterEntryPoint fltGetTag = loadEntryPoint(context, module, FilterEntry::GetTag);
    if (!fltGetTag) return EXIT_FAILED;

    RawTag tag;
    // The status has three outcomes: negative is an error code, 0 means the page lacks the tag,
    // and only a positive one leaves values in tag to print.
    const int32_t status = readTagThrough(fltGetTag, file, number, parsed.page, tag);
    // Names the page asked for, even where the module read the last page instead.
    const std::string subject = file + ": page " + std::to_string(parsed.page);
    if (status == 0) {
        reportError(context, subject + " has no tag " + std::to_string(number));
        return EXIT_FAILED;
    }
    if (status < 0) {
        reportFileStatus(context, file, subject + ": tag " + std::to_string(number), status);
        return EXIT_FAILED;
    }
    std::cout << formatTag(number, tag.type, tag.count, tag.values) << "\n";
    return EXIT_DONE;
}

const Command kTagCommand{"tag", "print one tag of a page as it is stored", runTag};
const CommandRegistration kRegistration(kTagCommand);

}  // namespace
