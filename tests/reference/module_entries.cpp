#include "reference/module_entries.h"

#include "support/sibling_module.h"

namespace reference {

void* moduleEntry(uint16_t ordinal, const char* name) {
    const testkit::LoadedModule& module = testkit::tiffModule();
#if defined(_WIN32)
    (void)name;
    return module.findOrdinal(ordinal);
#else
    (void)ordinal;
    return reinterpret_cast<void*>(module.find(name));
#endif
}

const ModuleEntries& hostLoadedModule() {
    static const ModuleEntries entries = [] {
        ModuleEntries e;
        e.info = reinterpret_cast<InfoEntry>(moduleEntry(100, "fltInfo"));
        e.load = reinterpret_cast<LoadEntry>(moduleEntry(101, "fltLoad"));
        return e;
    }();
    return entries;
}

bool jbigSiblingPresent() {
    return testkit::jbigSiblingModule().loaded();
}

}  // namespace reference
