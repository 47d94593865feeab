#include <windows.h>

#include "frame/platform.h"

// Set by DllMain; null in programs that link the module code directly.
HMODULE gModuleInstance = nullptr;

namespace platform {

bool tlsAllocate(uint32_t& slot, void (*)(void*)) {
    // Thread exit is seen through DllMain's thread detach instead.
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) return false;
    slot = index;
    return true;
}

void* tlsGet(uint32_t slot) { return TlsGetValue(slot); }

bool tlsSet(uint32_t slot, void* value) { return TlsSetValue(slot, value) != 0; }

void tlsFree(uint32_t slot) { TlsFree(slot); }

uint32_t moduleFileName(char* buffer, uint32_t size) {
    HMODULE self = gModuleInstance;
    if (!self) {
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(&moduleFileName), &self);
    }
    const DWORD length = GetModuleFileNameA(self, buffer, size);
    if (length == 0 || length >= size) return 0;
    return length;
}

const char* moduleSuffix() { return ".DLL"; }

void* loadModule(const char* path) {
    // The altered search path looks for the module's own dependencies in
    // its directory first, as a change of working directory would, without
    // one.
    HMODULE module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Handles below 32 are the old error codes.
    if (reinterpret_cast<uintptr_t>(module) < 32) return nullptr;
    return module;
}

void* findEntry(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void freeModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

uint32_t setErrorMode(uint32_t mode) { return SetErrorMode(mode); }

}  // namespace platform
