// Calling conventions, export decoration and the language glue shared by
// every binary of the project and by the hosts that include these headers,
// in C (C99 and later) and in C++. On 32-bit Windows the entry points, the
// host kernel operations, the file hooks and the row callback of loading
// use the callee-cleaned convention (__stdcall); the save callbacks are
// caller-cleaned (__cdecl). On other targets both macros are empty.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define FLT_STDCALL __stdcall
#define FLT_CDECL __cdecl
#else
#define FLT_STDCALL
#define FLT_CDECL
#endif

#ifdef __cplusplus
#define QXTIF_EXTERN_C extern "C"
#define QXTIF_BEGIN_DECLS extern "C" {
#define QXTIF_END_DECLS }
#else
#define QXTIF_EXTERN_C extern
#define QXTIF_BEGIN_DECLS
#define QXTIF_END_DECLS
#endif

// How the module and the kernel define what they export.
#if defined(_WIN32)
#define FLT_EXPORT QXTIF_EXTERN_C __declspec(dllexport)
#else
#define FLT_EXPORT QXTIF_EXTERN_C __attribute__((visibility("default")))
#endif

// A status or count that the caller must look at.
#if defined(__cplusplus)
#define QXTIF_NODISCARD [[nodiscard]]
#elif defined(__GNUC__)
#define QXTIF_NODISCARD __attribute__((warn_unused_result))
#else
#define QXTIF_NODISCARD
#endif

// A set of named constants of the given type: C++ gives them that type;
// in C they are ints, as every value of these headers fits one.
#ifdef __cplusplus
#define QXTIF_ENUM(type) enum : type
#define QXTIF_CONSTANT(type, name, value) constexpr type name = value
#else
#define QXTIF_ENUM(type) enum
#define QXTIF_CONSTANT(type, name, value) enum { name = value }
#endif

// Asserts the byte offset of a host record field, and a record's full size,
// on 32-bit targets, where the host's layout is binding; 64-bit builds keep
// the same declarations with 8-byte pointers. Checked where the compiler
// has static assertions (C++, C11).
#if defined(__cplusplus)
#define QXTIF_STATIC_ASSERT(condition, message) static_assert(condition, message)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define QXTIF_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif
#if defined(QXTIF_STATIC_ASSERT) && UINTPTR_MAX == 0xFFFFFFFFu
#define HOST_OFFSET(type, field, offset) \
    QXTIF_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " moved")
#define HOST_SIZE(type, size) QXTIF_STATIC_ASSERT(sizeof(type) == (size), #type " resized")
#else
#define HOST_OFFSET(type, field, offset) struct qxtif_unchecked_offset
#define HOST_SIZE(type, size) struct qxtif_unchecked_size
#endif

