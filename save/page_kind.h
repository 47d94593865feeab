// The bits of TiffStream::pageKind while a page is saved: what the opener
// found (a file made for this call) and what the save driver asks of the
// IFD builder.
#pragma once

#include <cstdint>

enum : uint32_t {
    PAGE_NEW_FILE = 0x1,     // the file was created for this call
    PAGE_CMYK = 0x2,         // PhotometricInterpretation 5
    PAGE_YCBCR = 0x4,        // PhotometricInterpretation 6
    PAGE_EXIF = 0x8,         // Exif and GPS sub-directories
    PAGE_DEEP_GRAY = 0x20,   // gray samples deeper than 8 bits
    PAGE_G4_VARIANT = 0x80,  // Group 4 in a file whose version word is 12622
};
