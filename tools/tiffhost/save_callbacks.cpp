/*
 * Hands out the kernel's row functions, matched to the fields of SaveCallbacks by position.
 */
#include "save_callbacks.h"

#include "kernel/save_rows.h"

SaveCallbacks saveCallbacks() { return {beginRows, getRow, endRows}; }
