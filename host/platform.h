// Calling conventions and export decoration shared by every binary of the
// project. On 32-bit Windows the entry points, the host kernel operations,
// the file hooks and the row callback of loading use the callee-cleaned
// convention; the save callbacks are caller-cleaned. On other targets both
// macros are empty.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define FLT_STDCALL __stdcall
#define FLT_CDECL __cdecl
#else
#define FLT_STDCALL
#define FLT_CDECL
#endif

#if defined(_WIN32)
#define FLT_EXPORT extern "C" __declspec(dllexport)
#else
#define FLT_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Asserts the byte offset of a host record field on 32-bit targets, where
// the host's layout is binding. 64-bit builds keep the same declarations
// with 8-byte pointers.
#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
#define HOST_OFFSET(type, field, offset) \
    static_assert(__builtin_offsetof(type, field) == (offset), #type "." #field " moved")
#define HOST_SIZE(type, size) static_assert(sizeof(type) == (size), #type " resized")
#else
#define HOST_OFFSET(type, field, offset) static_assert(true, "")
#define HOST_SIZE(type, size) static_assert(true, "")
#endif
