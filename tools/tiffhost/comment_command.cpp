// tiffhost comment: the value of one comment of a page, through fltComment.
#include <iostream>

#include "command_support.h"
#include "meta/comment_catalogue.h"
#include "metadata_calls.h"
#include "metadata_values.h"
#include "page_arguments.h"

namespace {

const char kUsage[] =
    "usage: tiffhost comment FILE NAME [--page N] [--module PATH]\n"
    "\n"
    "Prints the value of one comment of a page, read through the filter\n"
    "module: a text tag of the page (artist, copyright, datetime, description,\n"
    "hostcomputer, make, model, documentname, pagename, software) or a field\n"
    "of its Exif or GPS directory (exif_exposure_time, gps_latitude, ...; see\n"
    "`tiffhost comments` for the names). Text is printed as text, rationals as\n"
    "n/d, SHORT values as numbers, separated by spaces.\n"
    "\n"
    "  --page N       the page (counted from 1, default 1); a page beyond the\n"
    "                 last one reads the last page\n"
    "  --module PATH  the filter module to load (default: QXTIF27R beside tiffhost)\n"
    "\n"
    "Exit code 0 when the comment was printed, 1 when the page has no such\n"
    "comment, the name is unknown, or the module or the host reported a\n"
    "failure (named on stderr), 2 for a command line not understood.\n";

int runComment(const CommandContext& context) {
    if (wantsHelp(context)) {
        std::cout << kUsage;
        return EXIT_DONE;
    }
    PageArguments parsed;
    // Any result but EXIT_DONE is passed on as the exit code. The two words are indexed only after
    // that test.
    const int usage = parsePageArguments(context, kUsage, 2, 2, parsed);
    if (usage != EXIT_DONE) return usage;
    const std::string& file = parsed.words[0];
    const std::string& name = parsed.words[1];
    uint32_t id = 0;
    // The name is resolved before the module is loaded, so an unknown one fails without touching
    // the module or the file. It exits with 1, not 2, as the usage text promises.
    if (!findCommentId(name, id)) {
        reportError(context, "unknown comment " + name + " (see tiffhost comment --help)");
        return EXIT_FAILED;
    }
    FilterModule module;
    FilterEntryPoint fltComment = loadEntryPoint(context, module, FilterEntry::Comment);
    if (!fltComment) return EXIT_FAILED;

    std::vector<uint8_t> value;
    // The status has three outcomes: zero means the page lacks the comment, a negative value is a
    // failure code, and a positive one means `value` can be printed. Both tests below must come
    // before formatComment.
    const int32_t status = readCommentThrough(fltComment, file, id, parsed.page, value);
    const std::string subject = file + ": page " + std::to_string(parsed.page);
    // An absent comment is no module failure, so it gets a plain message without a status code,
    // yet the exit code is still 1.
    if (status == 0) {
        reportError(context, subject + " has no comment " + commentName(id));
        return EXIT_FAILED;
    }
    if (status < 0) {
        // The comment's name joins the subject here, giving "FILE: page N: NAME: ..." on stderr.
        // If the file could not be opened, reportFileStatus leaves both page and name out.
        reportFileStatus(context, file, subject + ": " + commentName(id), status);
        return EXIT_FAILED;
    }
    std::cout << formatComment(id, value) << "\n";
    return EXIT_DONE;
}

const Command kCommentCommand{"comment", "print one comment of a page", runComment};
// Constructing this static object registers the subcommand during static initialisation. It stands
// after kCommentCommand because objects in one source file are initialised in order of definition,
// and the command must be ready when it is handed over.
const CommandRegistration kRegistration(kCommentCommand);

}  // namespace
