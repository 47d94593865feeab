// tiffhost set-tag: adds or replaces tags of a page in place, through
// fltSetTag.
#include "edit_support.h"
#include "qxtif/meta_requests.h"

namespace {

// Collects NUM:TYPE=VALUES arguments as a tag list in a SaveMetadata and passes that list to the
// module's SetTag entry in a single request. runPageEdit is given the parser,
// SaveMetadata::addTag, the entry to call and a callback that builds the request around the
// collected values. The callback returns the module's status as it is.
const char kUsage[] =
    "usage: tiffhost set-tag FILE NUM:TYPE=VALUES ... [--page N] [--module PATH]\n"
    "\n"
    "Adds or replaces tags of one page of a TIFF file in place, through the\n"
    "filter module. Each tag is NUM:TYPE=VALUES, as `tiffhost save --tag`\n"
    "takes it: the tag's number (decimal, or hexadecimal after 0x), its type\n"
    "(BYTE, ASCII, SHORT, LONG, RATIONAL, SBYTE, UNDEFINED, SSHORT, SLONG,\n"
    "SRATIONAL, FLOAT, DOUBLE) and its values: for ASCII the text itself (a\n"
    "terminating zero is added), for the other types numbers separated by\n"
    "commas (rationals as n/d).\n"
    "  tiffhost set-tag scan.tif 700:BYTE=1,2,3 33432:ASCII=\"(c) me\" 282:RATIONAL=300/1\n"
    "Any tag may be written, including those that describe the image: the\n"
    "module refuses none.\n"
    "\n"
    "  --page N       the page (counted from 1, default 1); a page beyond the\n"
    "                 last one edits the last page\n"
    "  --module PATH  the filter module to load (default: QXTIF27R beside tiffhost)\n"
    "\n"
    "Exit code 0 when the tags were written, 1 when a tag does not parse (then\n"
    "nothing is written) or the module or the host reported a failure (named\n"
    "on stderr), 2 for a command line not understood.\n";

int runSetTag(const CommandContext& context) {
    return runPageEdit(context, kUsage, &SaveMetadata::addTag, FilterEntry::SetTag, "tag",
                       [](FilterEntryPoint edit, const std::string& file, int32_t page,
                          SaveMetadata& values) {
                           // Value-initialised, so the fields not set below hold no leftover
                           // bytes.
                           TagWriteRequest request{};
                           request.fileName = file.c_str();
                           request.options.pageNumber = page;
                           // Points at the first node inside values, or is null when there is
                           // none. The nodes belong to values, so the list is valid only as long
                           // as that object lives, which covers the call to edit.
                           request.tagList = values.tags();
                           return edit(&request);
                       });
}

const Command kSetTagCommand{"set-tag", "add or replace tags of a page in place", runSetTag};
const CommandRegistration kRegistration(kSetTagCommand);

}  // namespace
