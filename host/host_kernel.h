// The host kernel's operations (memory, files, file hooks, bitmaps,
// palettes, rows). The module imports them by ordinal on Windows (the
// number after each declaration) and by name elsewhere; it never calls the
// operating system's heap or file functions itself.
#pragma once

#include <cstdint>

#include "host/platform.h"
#include "host/records.h"

// hostOpen flags (untranslated bytes) and modes.
enum : uint32_t {
    HOST_OPEN_READ = 0x8000,        // existing file, read only
    HOST_OPEN_READ_WRITE = 0x8002,  // existing file, read and write
    HOST_OPEN_CREATE = 0x8302,      // created or truncated, read and write
    HOST_MODE_READ = 0x100,         // loading, comments, tags
    HOST_MODE_WRITE = 0x80,         // saving, page deletion
};

enum : int32_t { HOST_SEEK_SET = 0, HOST_SEEK_CUR = 1, HOST_SEEK_END = 2 };

enum : uint32_t { HOST_ALLOC_ZERO = 0x1 };

// File hooks: each takes the arguments of the operation it replaces, then
// the hook context.
using HostOpenHook = int32_t(FLT_STDCALL*)(const char* name, uint32_t flags, uint32_t mode,
                                           void* context);
using HostReadHook = uint32_t(FLT_STDCALL*)(int32_t handle, void* buffer, uint32_t n,
                                            void* context);
using HostWriteHook = uint32_t(FLT_STDCALL*)(int32_t handle, const void* buffer, uint32_t n,
                                             void* context);
using HostSeekHook = int32_t(FLT_STDCALL*)(int32_t handle, int32_t offset, int32_t origin,
                                           void* context);
using HostCloseHook = int32_t(FLT_STDCALL*)(int32_t handle, void* context);

extern "C" {

void* FLT_STDCALL hostAlloc(uint32_t size);                          // 174
void* FLT_STDCALL hostAllocEx(uint32_t size, uint32_t flags);        // 175
void FLT_STDCALL hostFree(void* block);                              // 179

[[nodiscard]] int32_t FLT_STDCALL hostOpen(const char* name, uint32_t flags, uint32_t mode);  // 189
int32_t FLT_STDCALL hostClose(int32_t handle);                                  // 188
[[nodiscard]] uint32_t FLT_STDCALL hostRead(int32_t handle, void* buffer, uint32_t n);        // 190
[[nodiscard]] int32_t FLT_STDCALL hostSeek(int32_t handle, int32_t offset, int32_t origin);   // 191
[[nodiscard]] uint32_t FLT_STDCALL hostWrite(int32_t handle, const void* buffer, uint32_t n); // 192

// Installs each non-null slot's value as the current hook and stores the
// hook it replaces back into the slot, so the same call again restores.
// Hooks belong to the calling thread.
void FLT_STDCALL hostSwapFileHooks(HostOpenHook* open, HostReadHook* read, HostWriteHook* write,
                                   HostSeekHook* seek, HostCloseHook* close,
                                   void** context);  // 194

int32_t FLT_STDCALL hostInitBitmap(HostBitmap* bitmap, int32_t width, int32_t height,
                                   int32_t bitsPerPixel);                // 134
int32_t FLT_STDCALL hostAllocBitmap(HostBitmap* bitmap, int32_t flag);  // 101
int32_t FLT_STDCALL hostAccessBitmap(HostBitmap* bitmap);               // 100
int32_t FLT_STDCALL hostReleaseBitmap(HostBitmap* bitmap);              // 141
int32_t FLT_STDCALL hostFreeBitmap(HostBitmap* bitmap);                 // 125
int32_t FLT_STDCALL hostPutRows(HostBitmap* bitmap, const void* data, int32_t firstRow,
                                uint32_t byteCount);                    // 137
int32_t FLT_STDCALL hostPutRowsEx(HostBitmap* bitmap, uintptr_t value, const void* data,
                                  int32_t firstRow, int32_t rowCount);  // 215
int32_t FLT_STDCALL hostGetRows(HostBitmap* bitmap, void* buffer, int32_t row,
                                uint32_t byteCount);                    // 129
// entries: 256 x (blue, green, red, 0).
uint32_t FLT_STDCALL hostCreatePalette(const uint8_t* entries, int32_t count);  // 163
int32_t FLT_STDCALL hostIsGrayscale(HostBitmap* bitmap);                        // 135
int32_t FLT_STDCALL hostSplitPerspective(int32_t perspective, int32_t reserved, int32_t* changed,
                                         int32_t* angle);                       // 146
}
