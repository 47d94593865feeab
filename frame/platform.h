// The operating system services the module frame needs: thread-local
// storage, the module's own file name, loading modules by full path and the
// process error mode. One implementation per system (platform_windows.cpp,
// platform_linux.cpp).
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

// Allocates a thread-local slot. Where the system runs a destructor at
// thread exit, onThreadExit is called with the exiting thread's value.
bool tlsAllocate(uint32_t& slot, void (*onThreadExit)(void*));
void* tlsGet(uint32_t slot);
bool tlsSet(uint32_t slot, void* value);
void tlsFree(uint32_t slot);

// The module's own full file name, zero-terminated; its length, or 0 when
// it is unknown or does not fit.
uint32_t moduleFileName(char* buffer, uint32_t size);

// The file name suffix of a loadable module on this system.
const char* moduleSuffix();

// The module at a full path, or null; findEntry answers null for a missing
// name. The modules a loaded one depends on are looked for first in its own
// directory, whatever the working directory is.
void* loadModule(const char* path);
void* findEntry(void* module, const char* name);
void freeModule(void* module);

// Sets the process error mode and answers the previous one.
uint32_t setErrorMode(uint32_t mode);

}  // namespace platform
