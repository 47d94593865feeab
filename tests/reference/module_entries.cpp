/*
 * Looks up the TIFF module's exports at run time and gathers them, cast to their typed signatures,
 * in one table shared by all callers.
 */
#include "reference/module_entries.h"

#include "support/sibling_module.h"

namespace reference {

// Callers pass the ordinal and the name of the same entry, as each platform uses just one of them;
// a mismatched pair would reach different functions on different platforms.
void* moduleEntry(uint16_t ordinal, const char* name) {
#if defined(_WIN32)
    (void)name;
    return testkit::tiffModule().findOrdinal(ordinal);
#else
    (void)ordinal;
    return moduleEntryByName(name);
#endif
}

void* moduleEntryByName(const char* name) {
    return reinterpret_cast<void*>(testkit::tiffModule().find(name));
}

const ModuleEntries& hostLoadedModule() {
    // Filled on the first call and kept; an entry that was null then stays null.
    static const ModuleEntries entries = [] {
        ModuleEntries e;
        e.info = reinterpret_cast<InfoEntry>(moduleEntry(kInfoOrdinal, "fltInfo"));
        e.load = reinterpret_cast<LoadEntry>(moduleEntry(kLoadOrdinal, "fltLoad"));
        e.save = reinterpret_cast<SaveEntry>(moduleEntry(kSaveOrdinal, "fltSave"));
        e.comment = reinterpret_cast<CommentEntry>(moduleEntry(kCommentOrdinal, "fltComment"));
        e.getTag = reinterpret_cast<GetTagEntry>(moduleEntry(kGetTagOrdinal, "fltGetTag"));
        e.setTag = reinterpret_cast<SetTagEntry>(moduleEntry(kSetTagOrdinal, "fltSetTag"));
        e.setComment =
            reinterpret_cast<SetCommentEntry>(moduleEntry(kSetCommentOrdinal, "fltSetComment"));
        e.deletePage =
            reinterpret_cast<DeletePageEntry>(moduleEntry(kDeletePageOrdinal, "fltDeletePage"));
        return e;
    }();
    return entries;
}

bool jbigSiblingPresent() {
    return testkit::jbigSiblingModule().loaded();
}

}  // namespace reference
