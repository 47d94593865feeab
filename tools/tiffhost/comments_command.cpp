// tiffhost comments: every comment a page has, through fltComment.
#include <iostream>

#include "command_support.h"
#include "qxtif/status.h"
#include "meta/comment_catalogue.h"
#include "metadata_calls.h"
#include "metadata_values.h"
#include "page_arguments.h"

namespace {

const char kUsage[] =
    "usage: tiffhost comments FILE [--page N] [--module PATH]\n"
    "\n"
    "Prints every comment a page has, read through the filter module, one\n"
    "`name: value` line each: the text tags of the page, then the fields of\n"
    "its Exif directory, then those of its GPS directory. Values are printed\n"
    "as `tiffhost comment` prints them.\n"
    "\n"
    "  --page N       the page (counted from 1, default 1); a page beyond the\n"
    "                 last one reads the last page\n"
    "  --module PATH  the filter module to load (default: QXTIF27R beside tiffhost)\n"
    "\n"
    "Exit code 0 when every comment present was printed, 1 when the module or\n"
    "the host reported a failure (named on stderr; a comment stored with a\n"
    "type that does not fit it is reported and the others are still printed),\n"
    "2 for a command line not understood.\n";

int runComments(const CommandContext& context) {
    if (wantsHelp(context)) {
        std::cout << kUsage;
        return EXIT_DONE;
    }
    PageArguments parsed;
    // Parsing checks the command line before the module is loaded, and its code is returned
    // unchanged when it is not EXIT_DONE. Only after that is words[0] read.
    const int usage = parsePageArguments(context, kUsage, 1, 1, parsed);
    if (usage != EXIT_DONE) return usage;
    const std::string& file = parsed.words[0];
    FilterModule module;
    FilterEntryPoint fltComment = loadEntryPoint(context, module, FilterEntry::Comment);
    if (!fltComment) return EXIT_FAILED;

    const std::string subject = file + ": page " + std::to_string(parsed.page);
    // Remembers a comment that could not be read while the loop goes on, so the exit code is 1
    // even if later comments print well.
    int result = EXIT_DONE;
    std::vector<uint8_t> value;
    // The order of the ids is the order of the output lines. The module is called once for each
    // id, with the same page number each time.
    for (uint32_t id : listedCommentIds()) {
        const int32_t status = readCommentThrough(fltComment, file, id, parsed.page, value);
        // Zero means the page does not have this comment. That is the normal case for many ids, so
        // nothing is printed and the result stays as it is.
        if (status == 0) continue;
        // A type that does not fit spoils only this one comment, so it is reported by name and the
        // loop continues. This test must precede the general one for negative statuses, which ends
        // the command.
        if (status == FLT_ERR_COMMENT_TYPE) {
            reportFileStatus(context, file, subject + ": " + commentName(id), status);
            result = EXIT_FAILED;
            continue;
        }
        if (status < 0) {
            // Other failures are not tied to one comment, so the subject names just the page, and
            // the command stops instead of repeating the message for each remaining id. Lines
            // already printed stay on stdout.
            reportFileStatus(context, file, subject, status);
            return EXIT_FAILED;
        }
        std::cout << commentName(id) << ": " << formatComment(id, value) << "\n";
    }
    return result;
}

const Command kCommentsCommand{"comments", "print every comment of a page", runComments};
const CommandRegistration kRegistration(kCommentsCommand);

}  // namespace
