// The host's format codes for TIFF pages: what fltInfo reports for a page
// and what fltSave accepts as the format to write. Header-only, so that the
// module, the siblings, tiffhost and the tests share one table.
#pragma once

#include "qxtif/platform.h"

QXTIF_ENUM(uint32_t) {
    FMT_TIF = 3,
    FMT_TIF_LZW = 17,
    FMT_TIF_MH = 25,
    FMT_TIF_G3_1D = 27,
    FMT_TIF_G3_2D = 28,
    FMT_TIF_G4 = 29,
    FMT_TIF_CMYK = 85,
    FMT_TIF_CMYK_LZW = 86,
    FMT_TIF_PACKBITS = 87,
    FMT_TIF_CMYK_PACKBITS = 88,
    FMT_TIF_YCC = 93,
    FMT_TIF_YCC_LZW = 94,
    FMT_TIF_YCC_PACKBITS = 95,
    FMT_TIF_EXIF = 96,
    FMT_TIF_EXIF_YCC = 97,
    FMT_TIF_G4_VARIANT = 131,
    FMT_TIF_JBIG = 139,
    FMT_TIF_PRIVATE = 140,
    FMT_TIF_UNKNOWN = 141,
};

// The code's name ("FMT_TIF_LZW"), or null for a code that is not a TIFF
// format code.
static inline const char* formatName(uint32_t code) {
    switch (code) {
    case FMT_TIF: return "FMT_TIF";
    case FMT_TIF_LZW: return "FMT_TIF_LZW";
    case FMT_TIF_MH: return "FMT_TIF_MH";
    case FMT_TIF_G3_1D: return "FMT_TIF_G3_1D";
    case FMT_TIF_G3_2D: return "FMT_TIF_G3_2D";
    case FMT_TIF_G4: return "FMT_TIF_G4";
    case FMT_TIF_CMYK: return "FMT_TIF_CMYK";
    case FMT_TIF_CMYK_LZW: return "FMT_TIF_CMYK_LZW";
    case FMT_TIF_PACKBITS: return "FMT_TIF_PACKBITS";
    case FMT_TIF_CMYK_PACKBITS: return "FMT_TIF_CMYK_PACKBITS";
    case FMT_TIF_YCC: return "FMT_TIF_YCC";
    case FMT_TIF_YCC_LZW: return "FMT_TIF_YCC_LZW";
    case FMT_TIF_YCC_PACKBITS: return "FMT_TIF_YCC_PACKBITS";
    case FMT_TIF_EXIF: return "FMT_TIF_EXIF";
    case FMT_TIF_EXIF_YCC: return "FMT_TIF_EXIF_YCC";
    case FMT_TIF_G4_VARIANT: return "FMT_TIF_G4_VARIANT";
    case FMT_TIF_JBIG: return "FMT_TIF_JBIG";
    case FMT_TIF_PRIVATE: return "FMT_TIF_PRIVATE";
    case FMT_TIF_UNKNOWN: return "FMT_TIF_UNKNOWN";
    default: return NULL;
    }
}
