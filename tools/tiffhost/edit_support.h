// What the commands that edit a page in place share: their values read
// from words as `tiffhost save` reads them, and the line that says what an
// edit did.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "command.h"
#include "module_loader.h"
#include "save_options.h"

// One of SaveMetadata's readers (addComment, addExif, addGps, addTag).
using MetadataReader = bool (SaveMetadata::*)(const std::string&, std::string&);

// Reads words[first..] into `metadata`; false, with the error said in one
// line, at the first word that does not parse.
bool readMetadataWords(const CommandContext& context, SaveMetadata& metadata, MetadataReader read,
                       const std::vector<std::string>& words, size_t first = 0);

// The exit code of an edit that answered `status`: a failure said in one
// line, or "Wrote N WHATs into page P of FILE".
int reportEdit(const CommandContext& context, int32_t status, const std::string& file, int32_t page,
               size_t n, const std::string& what);

// Calls the module's edit entry point for the values read, on page `page`
// of `file`, and answers its status.
using PageEdit = std::function<int32_t(FilterEntryPoint edit, const std::string& file, int32_t page,
                                       SaveMetadata& values)>;

// The whole of a command FILE VALUE ... [--page N] that edits a page: its
// help, the words read by `read` (nothing is written when one does not
// parse), the module's `entry` called through `edit`, and reportEdit's
// line that counts the values as WHATs.
int runPageEdit(const CommandContext& context, const char* usage, MetadataReader read,
                FilterEntry entry, const std::string& what, const PageEdit& edit);
