/*
 * Sorts a command's arguments into the page number and positional words, then checks the number of
 * words. Options and words may be mixed in any order, and the first wrong one ends the parse.
 */
#include "page_arguments.h"

#include <iostream>

#include "command_support.h"

int parsePageArguments(const CommandContext& context, const char* usage, size_t minWords,
                       size_t maxWords, PageArguments& parsed) {
    for (size_t i = 0; i < context.args.size();) {
        const OptionTaken pageOption = takePageOption(context, i, parsed.page);
        if (pageOption == OptionTaken::Wrong) return EXIT_USAGE;
        // The index is not advanced here: takePageOption must move `i` past what it took, or the
        // loop would meet the same argument again.
        if (pageOption == OptionTaken::Yes) continue;
        const std::string& arg = context.args[i++];
        // A lone "-" and negative numbers are words, not options.
        if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9')) {
            reportError(context, "unknown option " + arg + " (see tiffhost " + context.name +
                                     " --help)");
            return EXIT_USAGE;
        }
        parsed.words.push_back(arg);
    }
    if (parsed.words.size() < minWords) {
        std::cerr << usage;
        return EXIT_USAGE;
    }
    if (parsed.words.size() > maxWords) {
        reportError(context, "too many arguments (see tiffhost " + context.name + " --help)");
        return EXIT_USAGE;
    }
    return EXIT_DONE;
}
