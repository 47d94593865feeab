// The demo's editing part: a multi-page file saved through the module with
// text comments, Exif and GPS values and an extra tag, read back, edited in
// place (comments and tags, through fltSetComment and fltSetTag), and one
// of its pages deleted through fltDeletePage; each step says what it did.
#pragma once

#include <string>

#include "command.h"
#include "module_loader.h"

// Writes and edits DIR/edited.tif; returns the exit code.
int editDemoFile(const CommandContext& context, const FilterModule& module, const std::string& folder);
