// The sibling filter modules, loaded at the first attach from the module's
// own directory by their full path. The working directory is never
// touched: a host's other threads may be opening relative paths meanwhile.
#pragma once

#include <cstdint>

#include "frame/module_state.h"

// The module's full name is held in a buffer of this size; a sibling whose
// full name would not fit it is not loaded.
constexpr uint32_t kModuleNameBufferSize = 512;

// Where the file-name part of a full module name begins: after the last
// ':', then the last '\' after it, then the last '/' after that.
uint32_t fileNameStart(const char* name, uint32_t length);

// Puts baseName + suffix in place of the file-name part that begins at
// `start` of `name`, a buffer of kModuleNameBufferSize bytes; false (name
// unchanged) when the result and its terminator would not fit.
bool putFileName(char* name, uint32_t start, const char* baseName, const char* suffix);

// Loads both siblings beside the module; one that cannot be loaded stays
// all null, an entry it does not export stays null.
void loadSiblings(SiblingModule& jbig, SiblingModule& privateCodec);
void freeSibling(SiblingModule& sibling);
