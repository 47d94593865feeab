// The TIFF module as a host loads it: the shared library of the test
// binaries' folder (QXTIF27R.DLL under Wine), its entry points looked up by
// ordinal on Windows as a host's kernel looks them up, and by name
// elsewhere, where shared libraries have no ordinals. The reference checks
// call the module only through these, never through the linked code.
#pragma once

#include <cstdint>

#include "qxtif/meta_requests.h"
#include "qxtif/platform.h"
#include "qxtif/requests.h"
#include "qxtif/save_requests.h"
#include "qxtif/status.h"

namespace reference {

using InfoEntry = Status(FLT_STDCALL*)(InfoRequest*);
using LoadEntry = Status(FLT_STDCALL*)(LoadRequest*);
using SaveEntry = Status(FLT_STDCALL*)(SaveRequest*);
using CommentEntry = Status(FLT_STDCALL*)(CommentRequest*);
using GetTagEntry = Status(FLT_STDCALL*)(TagRequest*);
using SetTagEntry = Status(FLT_STDCALL*)(TagWriteRequest*);
using SetCommentEntry = Status(FLT_STDCALL*)(CommentWriteRequest*);
using DeletePageEntry = Status(FLT_STDCALL*)(PageRequest*);

// The ordinals of the module's entry-point table.
enum EntryOrdinal : uint16_t {
    kInfoOrdinal = 100,
    kLoadOrdinal = 101,
    kSaveOrdinal = 102,
    kCommentOrdinal = 103,
    kGetStampOrdinal = 104,
    kGetTagOrdinal = 105,
    kStartSaveDataOrdinal = 106,
    kSaveDataOrdinal = 107,
    kStopSaveDataOrdinal = 108,
    kDeletePageOrdinal = 109,
    kSetTagOrdinal = 110,
    kSetCommentOrdinal = 111,
};

// The export at that ordinal of the module's entry-point table (by its name
// off Windows); null when the module or the export is missing.
void* moduleEntry(uint16_t ordinal, const char* name);
// The export of that name, looked up by name on every platform.
void* moduleEntryByName(const char* name);

struct ModuleEntries {
    InfoEntry info = nullptr;
    LoadEntry load = nullptr;
    SaveEntry save = nullptr;
    CommentEntry comment = nullptr;
    GetTagEntry getTag = nullptr;
    SetTagEntry setTag = nullptr;
    SetCommentEntry setComment = nullptr;
    DeletePageEntry deletePage = nullptr;
};
const ModuleEntries& hostLoadedModule();

// Whether the JBIG sibling sits beside the module (it is built only where
// jbigkit is; without it the module refuses JBIG pages).
bool jbigSiblingPresent();

}  // namespace reference
