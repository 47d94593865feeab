#include <dlfcn.h>
#include <pthread.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "frame/platform.h"

namespace platform {

bool tlsAllocate(uint32_t& slot, void (*onThreadExit)(void*)) {
    pthread_key_t key;
    if (pthread_key_create(&key, onThreadExit) != 0) return false;
    slot = static_cast<uint32_t>(key);
    return slot != kNoSlot;
}

void* tlsGet(uint32_t slot) { return pthread_getspecific(static_cast<pthread_key_t>(slot)); }

bool tlsSet(uint32_t slot, void* value) {
    return pthread_setspecific(static_cast<pthread_key_t>(slot), value) == 0;
}

void tlsFree(uint32_t slot) { pthread_key_delete(static_cast<pthread_key_t>(slot)); }

uint32_t moduleFileName(char* buffer, uint32_t size) {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&moduleFileName), &info) || !info.dli_fname) return 0;
    // The loader keeps the name it was given, which may be relative to the
    // working directory of the moment: the siblings need the full name.
    char full[PATH_MAX];
    if (!realpath(info.dli_fname, full)) return 0;
    const size_t length = std::strlen(full);
    if (length == 0 || length >= size) return 0;
    std::memcpy(buffer, full, length + 1);
    return static_cast<uint32_t>(length);
}

const char* moduleSuffix() { return ".so"; }

// A sibling's own dependencies are found through its run path ($ORIGIN).
void* loadModule(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void* findEntry(void* module, const char* name) { return dlsym(module, name); }

void freeModule(void* module) { dlclose(module); }

// Linux shows no error boxes: the mode is kept only so that the frame's
// sequence reads the same on both systems.
uint32_t setErrorMode(uint32_t mode) {
    static uint32_t current = 0;
    const uint32_t previous = current;
    current = mode;
    return previous;
}

}  // namespace platform
