/*
 * The common course of the commands that edit a page: words are parsed into metadata, the module
 * is loaded, the caller's function makes the edit, and its status becomes a message and an exit
 * code. The parsing and reporting parts can also be used alone.
 */
#include "edit_support.h"

#include <iostream>

#include "command_support.h"
#include "qxtif/status.h"
#include "page_arguments.h"

bool readMetadataWords(const CommandContext& context, SaveMetadata& metadata, MetadataReader read,
                       const std::vector<std::string>& words, size_t first) {
    for (size_t i = first; i < words.size(); ++i) {
        std::string error;
        // `read` points to a member function, so this one loop serves comments, Exif, GPS and tags
        // alike.
        if (!(metadata.*read)(words[i], error)) {
            reportError(context, error);
            return false;
        }
    }
    return true;
}

int reportEdit(const CommandContext& context, int32_t status, const std::string& file, int32_t page,
               size_t n, const std::string& what) {
    if (status != FLT_OK) {
        reportFileStatus(context, file, file + ": page " + std::to_string(page), status);
        return EXIT_FAILED;
    }
    std::cout << "Wrote " << n << " " << what << (n == 1 ? "" : "s") << " into page " << page
              << " of " << file << "\n";
    return EXIT_DONE;
}

int runPageEdit(const CommandContext& context, const char* usage, MetadataReader read,
                FilterEntry entry, const std::string& what, const PageEdit& edit) {
    if (wantsHelp(context)) {
        std::cout << usage;
        return EXIT_DONE;
    }
    PageArguments parsed;
    // At least two words are needed, the file and one value.
    const int result = parsePageArguments(context, usage, 2, SIZE_MAX, parsed);
    if (result != EXIT_DONE) return result;
    SaveMetadata values;
    // Starts at 1 because word 0 is the file. Parsing comes before loading, so a mistyped value is
    // reported without the module.
    if (!readMetadataWords(context, values, read, parsed.words, 1)) return EXIT_FAILED;
    // Declared here so that the module stays in scope while its entry point is being called.
    FilterModule module;
    const FilterEntryPoint point = loadEntryPoint(context, module, entry);
    if (!point) return EXIT_FAILED;
    const std::string& file = parsed.words[0];
    return reportEdit(context, edit(point, file, parsed.page, values), file, parsed.page,
                      parsed.words.size() - 1, what);
}
