// Per-thread words through which a driver hands the open file and its I/O
// buffer to the codec it runs. No word keeps a meaning from one operation
// to the next. Pointer-sized where the word carries a pointer.
#pragma once

#include <cstdint>

#include "qxtif/platform.h"

struct ThreadContext {
    uint32_t fileHandle;       // 0: file being read or written
    uint8_t* buffer;           // 1: current input or output buffer
    uint32_t bufferSize;       // 2
    uint32_t byteCount;        // 3: bytes available (reading) or written (writing)
    uint32_t mode;             // 4: mode word of the running codec
    uint32_t runLength;        // 5..8: working state of the running codec
    uint32_t bitPosition;      // 6
    uint8_t* outputByte;       // 7
    uint32_t codecState8;      // 8
    uintptr_t planeRowValue;   // 9: passed to hostPutRowsEx by the plane callback
};
HOST_SIZE(ThreadContext, 40);

// The calling thread's context, created on first use; null when it cannot
// be created (the caller then fails with FLT_ERR_NOMEM, so two threads never
// share one context).
ThreadContext* obtainThreadContext();
