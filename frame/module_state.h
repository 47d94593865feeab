// Module-wide state: the attach count, the thread-context slot and the two
// sibling filter modules. Written only during process attach and detach.
#pragma once

#include <cstdint>

#include "host/platform.h"

// An entry point of a sibling filter module: one request record, a status.
using SiblingEntry = int32_t(FLT_STDCALL*)(void* request);

struct SiblingModule {
    void* handle;       // null when not loaded
    SiblingEntry info;  // each null when not available
    SiblingEntry load;
    SiblingEntry save;
};

// The JBIG sibling (Compression 34661) and the private sibling
// (Compressions 33001 and 34710), as loaded at the first attach.
const SiblingModule& jbigSibling();
const SiblingModule& privateSibling();

// Process attach: the attaching thread's context, and at the first attach
// the thread-context slot and the siblings. False refuses the attach.
bool moduleProcessAttach();
// Process detach: when the last attach goes, the siblings are released,
// the detaching thread's context too unless the process is ending, and the
// slot is freed.
void moduleProcessDetach(bool processEnding = false);
// Thread detach: the thread's context is released; the slot stays.
void moduleThreadDetach();
