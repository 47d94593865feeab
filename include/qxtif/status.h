// Status values of every entry point and of every internal operation.
// Success is 1, "nothing found" 0, failures negative; a status coming back
// from a host callback, the fax library or a sibling module travels on
// unchanged and may be any other value.
#pragma once

#include "qxtif/platform.h"

typedef int32_t Status;

QXTIF_ENUM(Status) {
    FLT_OK = 1,
    FLT_NOT_RECOGNISED = 0,
    FLT_ERR_NOMEM = -1,
    FLT_ERR_NO_BITMAP = -2,
    FLT_ERR_SEEK = -4,
    FLT_ERR_WRITE = -5,
    FLT_ERR_READ = -7,
    FLT_ERR_NO_FILENAME = -8,
    FLT_ERR_FORMAT = -9,
    FLT_ERR_OPEN = -10,
    FLT_ERR_RANGE = -11,
    FLT_ERR_IMAGE_TYPE = -12,
    FLT_ERR_PARAMETER = -13,
    FLT_ERR_CREATE = -14,
    FLT_ERR_COMPRESSION = -15,
    FLT_ERR_NOT_SUPPORTED = -16,
    FLT_ERR_BITS_PER_PIXEL = -27,
    FLT_ERR_NO_STAMP = -65,
    FLT_ERR_COMMENT_TYPE = -140,
    FLT_ERR_NO_PRIVATE_CODEC = -309,
    FLT_ERR_NO_PAGE = -310,
    FLT_ERR_ONLY_PAGE = -311,
    FLT_ERR_NO_JBIG_CODEC = -319,
};

// The status's name ("FLT_ERR_READ"), or null for a value outside the table.
// Header-only so that hosts, tools and tests can name statuses without the
// module.
static inline const char* statusName(Status status) {
    switch (status) {
    case FLT_OK: return "FLT_OK";
    case FLT_NOT_RECOGNISED: return "FLT_NOT_RECOGNISED";
    case FLT_ERR_NOMEM: return "FLT_ERR_NOMEM";
    case FLT_ERR_NO_BITMAP: return "FLT_ERR_NO_BITMAP";
    case FLT_ERR_SEEK: return "FLT_ERR_SEEK";
    case FLT_ERR_WRITE: return "FLT_ERR_WRITE";
    case FLT_ERR_READ: return "FLT_ERR_READ";
    case FLT_ERR_NO_FILENAME: return "FLT_ERR_NO_FILENAME";
    case FLT_ERR_FORMAT: return "FLT_ERR_FORMAT";
    case FLT_ERR_OPEN: return "FLT_ERR_OPEN";
    case FLT_ERR_RANGE: return "FLT_ERR_RANGE";
    case FLT_ERR_IMAGE_TYPE: return "FLT_ERR_IMAGE_TYPE";
    case FLT_ERR_PARAMETER: return "FLT_ERR_PARAMETER";
    case FLT_ERR_CREATE: return "FLT_ERR_CREATE";
    case FLT_ERR_COMPRESSION: return "FLT_ERR_COMPRESSION";
    case FLT_ERR_NOT_SUPPORTED: return "FLT_ERR_NOT_SUPPORTED";
    case FLT_ERR_BITS_PER_PIXEL: return "FLT_ERR_BITS_PER_PIXEL";
    case FLT_ERR_NO_STAMP: return "FLT_ERR_NO_STAMP";
    case FLT_ERR_COMMENT_TYPE: return "FLT_ERR_COMMENT_TYPE";
    case FLT_ERR_NO_PRIVATE_CODEC: return "FLT_ERR_NO_PRIVATE_CODEC";
    case FLT_ERR_NO_PAGE: return "FLT_ERR_NO_PAGE";
    case FLT_ERR_ONLY_PAGE: return "FLT_ERR_ONLY_PAGE";
    case FLT_ERR_NO_JBIG_CODEC: return "FLT_ERR_NO_JBIG_CODEC";
    default: return NULL;
    }
}
