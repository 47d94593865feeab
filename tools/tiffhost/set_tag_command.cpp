// tiffhost set-tag: adds or replaces tags of a page in place, through
// fltSetTag.
#include <iostream>
#include <vector>

#include "command_support.h"
#include "frame/status.h"
#include "host/meta_requests.h"
#include "page_arguments.h"
#include "tag_values.h"

namespace {

const char kUsage[] =
    "usage: tiffhost set-tag FILE NUM:TYPE=VALUES ... [--page N] [--module PATH]\n"
    "\n"
    "Adds or replaces tags of one page of a TIFF file in place, through the\n"
    "filter module. Each tag is NUM:TYPE=VALUES: the tag's number (decimal,\n"
    "or hexadecimal after 0x), its type (BYTE, ASCII, SHORT, LONG, RATIONAL,\n"
    "SBYTE, UNDEFINED, SSHORT, SLONG, SRATIONAL, FLOAT, DOUBLE, or 1 to 12) and\n"
    "its values: for ASCII the text itself (a terminating zero is added), for\n"
    "the other types numbers separated by commas (rationals as n/d).\n"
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
    if (wantsHelp(context)) {
        std::cout << kUsage;
        return EXIT_DONE;
    }
    PageArguments parsed;
    const int usage = parsePageArguments(context, kUsage, 2, SIZE_MAX, parsed);
    if (usage != EXIT_DONE) return usage;
    const std::string& file = parsed.words[0];

    std::vector<TagToWrite> tags(parsed.words.size() - 1);
    for (size_t i = 0; i < tags.size(); ++i) {
        std::string error;
        if (!parseTagToWrite(parsed.words[i + 1], tags[i], error)) {
            reportError(context, error);
            return EXIT_FAILED;
        }
    }
    std::vector<TagNode> nodes(tags.size());
    for (size_t i = 0; i < tags.size(); ++i)
        nodes[i] = TagNode{tags[i].tag, tags[i].type, tags[i].count, tags[i].data.data(),
                           i + 1 < nodes.size() ? &nodes[i + 1] : nullptr};

    FilterModule module;
    FilterEntryPoint fltSetTag = loadEntryPoint(context, module, FilterEntry::SetTag);
    if (!fltSetTag) return EXIT_FAILED;
    TagWriteRequest request{};
    request.fileName = file.c_str();
    request.options.pageNumber = parsed.page;
    request.tagList = nodes.data();
    const int32_t status = fltSetTag(&request);
    if (status != FLT_OK) {
        reportFileStatus(context, file, file + ": page " + std::to_string(parsed.page), status);
        return EXIT_FAILED;
    }
    std::cout << "Wrote " << nodes.size() << (nodes.size() == 1 ? " tag" : " tags")
              << " into page " << parsed.page << " of " << file << "\n";
    return EXIT_DONE;
}

const Command kSetTagCommand{"set-tag", "add or replace tags of a page in place", runSetTag};
const CommandRegistration kRegistration(kSetTagCommand);

}  // namespace
