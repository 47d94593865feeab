// How the kernel's own definitions are exported: by default visibility on
// ELF targets (the library is built with hidden visibility), and through
// QXKRN27R.def on Windows, which gives every host operation its ordinal and
// its undecorated name.
#pragma once

#if defined(_WIN32)
#define KERNEL_EXPORT extern "C"
#else
#define KERNEL_EXPORT extern "C" __attribute__((visibility("default")))
#endif
