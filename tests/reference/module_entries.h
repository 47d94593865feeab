// The TIFF module as a host loads it: the shared library of the test
// binaries' folder (QXTIF27R.DLL under Wine), its entry points looked up by
// ordinal on Windows as a host's kernel looks them up, and by name
// elsewhere, where shared libraries have no ordinals. The reference checks
// call the module only through these, never through the linked code.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/platform.h"
#include "host/requests.h"

namespace reference {

using InfoEntry = Status(FLT_STDCALL*)(InfoRequest*);
using LoadEntry = Status(FLT_STDCALL*)(LoadRequest*);

// The export at that ordinal of the module's entry-point table (by its name
// off Windows); null when the module or the export is missing.
void* moduleEntry(uint16_t ordinal, const char* name);

struct ModuleEntries {
    InfoEntry info = nullptr;  // ordinal 100
    LoadEntry load = nullptr;  // ordinal 101
};
const ModuleEntries& hostLoadedModule();

// Whether the JBIG sibling sits beside the module (it is built only where
// jbigkit is; without it the module refuses JBIG pages).
bool jbigSiblingPresent();

}  // namespace reference
