// tiffhost set-comment: writes text comments of a page in place, through
// fltSetComment.
#include <iostream>

#include "command_support.h"
#include "edit_support.h"
#include "host/meta_requests.h"
#include "page_arguments.h"

namespace {

const char kUsage[] =
    "usage: tiffhost set-comment FILE NAME=TEXT ... [--page N] [--module PATH]\n"
    "\n"
    "Writes text comments of one page of a TIFF file in place, through the\n"
    "filter module. NAME is one of the text comments, as `tiffhost save\n"
    "--comment` takes them: artist, copyright, datetime, description,\n"
    "hostcomputer, make, model, documentname, pagename or software. Each text\n"
    "is stored with a terminating zero; a comment the page has is replaced.\n"
    "  tiffhost set-comment scan.tif artist=\"A. Artist\" software=tiffhost\n"
    "\n"
    "  --page N       the page (counted from 1, default 1); a page beyond the\n"
    "                 last one edits the last page\n"
    "  --module PATH  the filter module to load (default: QXTIF27R beside tiffhost)\n"
    "\n"
    "Exit code 0 when the comments were written, 1 when a name is not one of\n"
    "the text comments (then nothing is written) or the module or the host\n"
    "reported a failure (named on stderr), 2 for a command line not understood.\n";

int runSetComment(const CommandContext& context) {
    if (wantsHelp(context)) {
        std::cout << kUsage;
        return EXIT_DONE;
    }
    PageArguments parsed;
    const int usage = parsePageArguments(context, kUsage, 2, SIZE_MAX, parsed);
    if (usage != EXIT_DONE) return usage;
    const std::string& file = parsed.words[0];

    SaveMetadata comments;
    if (!readMetadataWords(context, comments, &SaveMetadata::addComment, parsed.words, 1)) return EXIT_FAILED;

    FilterModule module;
    FilterEntryPoint fltSetComment = loadEntryPoint(context, module, FilterEntry::SetComment);
    if (!fltSetComment) return EXIT_FAILED;
    CommentWriteRequest request{};
    request.fileName = file.c_str();
    request.commentStore = comments.comments();
    request.options.pageNumber = parsed.page;
    return reportEdit(context, fltSetComment(&request), file, parsed.page, parsed.words.size() - 1, "comment");
}

const Command kSetCommentCommand{"set-comment", "write text comments of a page in place",
                                 runSetComment};
const CommandRegistration kRegistration(kSetCommentCommand);

}  // namespace
