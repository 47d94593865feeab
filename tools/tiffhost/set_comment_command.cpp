// tiffhost set-comment: writes text comments of a page in place, through
// fltSetComment.
#include "edit_support.h"
#include "qxtif/meta_requests.h"

namespace {

// Collects NAME=TEXT arguments in a SaveMetadata and passes them to the module's SetComment entry
// in a single request. runPageEdit is given the usage text, the SaveMetadata member that parses
// one argument, the entry to call and a callback. The callback only fills in the request and
// returns the module's status.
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
    return runPageEdit(context, kUsage, &SaveMetadata::addComment, FilterEntry::SetComment, "comment",
                       [](FilterEntryPoint edit, const std::string& file, int32_t page,
                          SaveMetadata& values) {
                           // Value-initialised, so the fields not set below hold no leftover
                           // bytes.
                           CommentWriteRequest request{};
                           // The request only borrows: fileName points into file and commentStore
                           // into values, so both must stay alive and unchanged until edit
                           // returns.
                           request.fileName = file.c_str();
                           // Null if values holds no comment.
                           request.commentStore = values.comments();
                           request.options.pageNumber = page;
                           return edit(&request);
                       });
}

const Command kSetCommentCommand{"set-comment", "write text comments of a page in place",
                                 runSetComment};
const CommandRegistration kRegistration(kSetCommentCommand);

}  // namespace
