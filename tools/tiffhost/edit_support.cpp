#include "edit_support.h"

#include <iostream>

#include "command_support.h"
#include "frame/status.h"

bool readMetadataWords(const CommandContext& context, SaveMetadata& metadata, MetadataReader read,
                       const std::vector<std::string>& words, size_t first) {
    for (size_t i = first; i < words.size(); ++i) {
        std::string error;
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
