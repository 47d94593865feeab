// Records that belong to the host and cross the module boundary. Their
// listed fields sit at fixed byte offsets on 32-bit targets (asserted below);
// every other byte is the host's. The module reads them and writes only the
// output fields of the operation it runs.
#pragma once

#include "qxtif/platform.h"

// The option block embedded in every request record.
typedef struct FileOptions FileOptions;
struct FileOptions {
    uint32_t reserved0;
    int32_t defaultXResolution;  // resolution of a fax page whose IFD gives none
    int32_t defaultYResolution;
    uint32_t optionFlags;        // OPT_* bits
    uint32_t reserved16;
    int32_t pageNumber;          // 1-based; 0 and 1 mean the first page
    uint32_t reserved24;
    uint8_t* extendedOptions;    // a further host block, or null
};
HOST_OFFSET(FileOptions, defaultXResolution, 4);
HOST_OFFSET(FileOptions, defaultYResolution, 8);
HOST_OFFSET(FileOptions, optionFlags, 12);
HOST_OFFSET(FileOptions, pageNumber, 20);
HOST_OFFSET(FileOptions, extendedOptions, 28);
HOST_SIZE(FileOptions, 32);

QXTIF_ENUM(uint32_t) {
    OPT_REVERSED_BITS = 0x1,
    OPT_NO_NEW_SUBFILE_TYPE = 0x2,
    OPT_GRAY_WITHOUT_COLORMAP = 0x40,
    OPT_KEEP_SIGNED = 0x80,
    OPT_EXIF_YCBCR = 0x200,
    OPT_REPLACE_PAGE = 0x400,
    OPT_INSERT_PAGE = 0x800,
    OPT_NO_PAGE_NUMBERS = 0x8000,
};

// Byte of the extended-options block whose bit 0 asks for the page count.
QXTIF_CONSTANT(uint32_t, kExtendedCountPagesByte, 1148);
QXTIF_CONSTANT(uint8_t, kExtendedCountPagesBit, 0x1);

// Filled by fltInfo (or by a sibling module); the host hands it over cleared.
typedef struct FileInfoRecord FileInfoRecord;
struct FileInfoRecord {
    uint32_t format;            // FMT_TIF_* code
    uint32_t reserved4[4];
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    uint32_t reserved32;
    uint32_t imageSize;         // bytes with rows padded to 4 bytes
    char compressionName[20];
    uint32_t viewPerspective;
    int32_t colorOrder;
    uint32_t pageNumber;
    uint32_t totalPages;
    int32_t xResolution;
    int32_t yResolution;
    uint32_t infoFlags;         // INFO_* bits
    uint32_t reserved88[10];
};
HOST_OFFSET(FileInfoRecord, width, 20);
HOST_OFFSET(FileInfoRecord, height, 24);
HOST_OFFSET(FileInfoRecord, bitsPerPixel, 28);
HOST_OFFSET(FileInfoRecord, imageSize, 36);
HOST_OFFSET(FileInfoRecord, compressionName, 40);
HOST_OFFSET(FileInfoRecord, viewPerspective, 60);
HOST_OFFSET(FileInfoRecord, colorOrder, 64);
HOST_OFFSET(FileInfoRecord, pageNumber, 68);
HOST_OFFSET(FileInfoRecord, totalPages, 72);
HOST_OFFSET(FileInfoRecord, xResolution, 76);
HOST_OFFSET(FileInfoRecord, yResolution, 80);
HOST_OFFSET(FileInfoRecord, infoFlags, 84);
HOST_SIZE(FileInfoRecord, 128);

QXTIF_ENUM(uint32_t) {
    INFO_CCITT_FAX = 0x40,
    INFO_GRAY_WITHOUT_COLORMAP = 0x80,
};

// The host's bitmap descriptor. Pixel memory is the host's: the module
// reaches it only through host operations and row callbacks. The fields at
// offsets 0..7, 24..31, 52..67, 76..99, 108..119 and from 136 on are the
// host kernel's own bookkeeping.
typedef struct HostBitmap HostBitmap;
struct HostBitmap {
    uint32_t hostState;         // kernel: access nesting
    uint32_t hostFlags;         // kernel: pixel memory present
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t bytesPerLine;
    uint32_t hostReserved24[2];
    uint32_t bitmapFlags;       // BITMAP_SIGNED
    int32_t colorCount;
    uint32_t palette;           // value made by hostCreatePalette
    int32_t viewPerspective;
    int32_t colorOrder;
    uint32_t hostReserved52[4];
    int32_t xResolution;
    int32_t yResolution;
    uint32_t hostReserved76[6];
    int32_t lowBit;
    int32_t highBit;
    uint32_t hostReserved108[3];
    int32_t valueMin;
    int32_t valueMax;
    int32_t valueLowBit;
    int32_t valueHighBit;
    uint8_t* pixels;            // kernel: pixel memory, rows bytesPerLine apart
};
HOST_OFFSET(HostBitmap, width, 8);
HOST_OFFSET(HostBitmap, height, 12);
HOST_OFFSET(HostBitmap, bitsPerPixel, 16);
HOST_OFFSET(HostBitmap, bytesPerLine, 20);
HOST_OFFSET(HostBitmap, bitmapFlags, 32);
HOST_OFFSET(HostBitmap, colorCount, 36);
HOST_OFFSET(HostBitmap, palette, 40);
HOST_OFFSET(HostBitmap, viewPerspective, 44);
HOST_OFFSET(HostBitmap, colorOrder, 48);
HOST_OFFSET(HostBitmap, xResolution, 68);
HOST_OFFSET(HostBitmap, yResolution, 72);
HOST_OFFSET(HostBitmap, lowBit, 100);
HOST_OFFSET(HostBitmap, highBit, 104);
HOST_OFFSET(HostBitmap, valueMin, 120);
HOST_OFFSET(HostBitmap, valueMax, 124);
HOST_OFFSET(HostBitmap, valueLowBit, 128);
HOST_OFFSET(HostBitmap, valueHighBit, 132);
HOST_OFFSET(HostBitmap, pixels, 136);
HOST_SIZE(HostBitmap, 140);

QXTIF_ENUM(uint32_t) {
    BITMAP_SIGNED = 0x200,
};
