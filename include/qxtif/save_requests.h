// The records through which the host hands a page to save: the save and
// incremental-save requests, the three row callbacks of saving, the
// comment store and the caller's list of extra tags. The two requests are
// byte-packed as the host lays them out (pointers at odd offsets), so they
// are declared packed; their offsets are asserted on 32-bit targets.
#pragma once

#include "qxtif/platform.h"
#include "qxtif/records.h"

// Number of comment ids of the catalogue (0..178).
QXTIF_CONSTANT(uint32_t, kCommentIdCount, 179);

// Comment data handed in for writing: one data pointer per comment id
// (null = absent), then one byte length per id. Text and byte values are
// laid out as they go into the file, rationals as 32-bit numerator and
// denominator pairs, SHORT values as 16-bit numbers, all in host order.
typedef struct CommentStore CommentStore;
struct CommentStore {
    const uint8_t* data[kCommentIdCount];
    uint32_t length[kCommentIdCount];
};
HOST_OFFSET(CommentStore, length, 4 * kCommentIdCount);
HOST_SIZE(CommentStore, 8 * kCommentIdCount);

// One of the caller's extra tags, a node of a singly linked list; its
// values are in host byte order.
typedef struct TagNode TagNode;
struct TagNode {
    uint16_t tag;
    uint16_t type;      // TIFF field type 1..12
    uint32_t count;     // number of values
    const void* data;   // count values of the type
    TagNode* next;      // null ends the list
};
HOST_OFFSET(TagNode, type, 2);
HOST_OFFSET(TagNode, count, 4);
HOST_OFFSET(TagNode, data, 8);
HOST_OFFSET(TagNode, next, 12);
HOST_SIZE(TagNode, 16);

// The host's row callbacks of saving (caller-cleaned on 32-bit Windows).
// beginRows makes a working bitmap at the save depth, a row buffer able to
// hold a row of either bitmap and a palette block (two words the module
// does not read, then 256 entries of blue, green, red and an ignored byte);
// getRow puts one row of the working bitmap at the save depth into the
// destination; endRows releases what beginRows made, and is called once on
// every exit after beginRows, also when beginRows failed.
typedef int32_t(FLT_CDECL* BeginRowsCallback)(HostBitmap* bitmap, HostBitmap** working,
                                              int32_t bitsPerPixel, uint32_t* conversionFlags,
                                              uint8_t** rowBuffer, int32_t one,
                                              uint32_t passThrough1, uint32_t passThrough2,
                                              uint8_t** paletteBlock);
typedef int32_t(FLT_CDECL* GetRowCallback)(HostBitmap* bitmap, HostBitmap* working,
                                           uint8_t* destination, int32_t row, int32_t one,
                                           uint32_t conversionFlags, uint32_t passThrough1,
                                           uint32_t passThrough2, uint8_t* paletteBlock);
typedef int32_t(FLT_CDECL* EndRowsCallback)(HostBitmap* bitmap, HostBitmap** working,
                                            uint32_t* conversionFlags, uint8_t** rowBuffer,
                                            uint8_t** paletteBlock);

// Conversion flags of a save request.
QXTIF_ENUM(uint32_t) {
    CONV_APPEND = 0x4,         // the page goes at the end of an existing file
    CONV_SAME_DEPTH = 0x400,   // a colour bitmap of 24..64 bits already has the save depth
    CONV_BGR = 0x1000,         // 24-bit rows in blue, green, red order
    CONV_DEEP_GRAY = 0x4000,   // gray samples deeper than 8 bits
};

#pragma pack(push, 1)

// fltSave: one host bitmap as one page.
typedef struct SaveRequest SaveRequest;
struct SaveRequest {
    const char* fileName;
    HostBitmap* bitmap;            // null is refused
    int32_t bitsPerPixel;          // depth to save
    int32_t format;                // FMT_TIF_* code; rewritten while the driver runs
    uint32_t conversionFlags;      // CONV_* bits
    uint32_t passThrough1;         // handed unchanged to the callbacks and the fax library
    uint32_t passThrough2;
    uint8_t reserved28[16];
    FileOptions options;
    uint8_t reserved76[1347];
    BeginRowsCallback beginRows;
    EndRowsCallback endRows;
    GetRowCallback getRow;
    uint8_t reserved1435[4];
    const CommentStore* comments;  // text comments, Exif and GPS values; null = none
    HostBitmap* secondBitmap;      // formats 96 and 97: page 2; null = none
    TagNode* extraTags;            // null = none
};
HOST_OFFSET(SaveRequest, bitmap, 4);
HOST_OFFSET(SaveRequest, bitsPerPixel, 8);
HOST_OFFSET(SaveRequest, format, 12);
HOST_OFFSET(SaveRequest, conversionFlags, 16);
HOST_OFFSET(SaveRequest, passThrough1, 20);
HOST_OFFSET(SaveRequest, passThrough2, 24);
HOST_OFFSET(SaveRequest, options, 44);
HOST_OFFSET(SaveRequest, options.optionFlags, 56);
HOST_OFFSET(SaveRequest, options.pageNumber, 64);
HOST_OFFSET(SaveRequest, beginRows, 1423);
HOST_OFFSET(SaveRequest, endRows, 1427);
HOST_OFFSET(SaveRequest, getRow, 1431);
HOST_OFFSET(SaveRequest, comments, 1439);
HOST_OFFSET(SaveRequest, secondBitmap, 1443);
HOST_OFFSET(SaveRequest, extraTags, 1447);
HOST_SIZE(SaveRequest, 1451);

// fltStartSaveData, fltSaveData, fltStopSaveData: one page whose coded
// strip data the host supplies in blocks; kept by the host between calls.
typedef struct SaveDataRequest SaveDataRequest;
struct SaveDataRequest {
    const char* fileName;
    int32_t compression;           // 2, 3, 4, 5 or 32773
    uint8_t reserved8[8];
    int32_t width;
    int32_t height;                // also the page's RowsPerStrip
    int32_t bitsPerPixel;
    const uint8_t* palette;        // entries of red, green, blue bytes
    uint32_t paletteCount;
    int32_t append;                // nonzero: add the page to an existing file
    FileOptions options;
    uint8_t reserved72[1343];
    const CommentStore* comments;
    TagNode* extraTags;
    uint8_t reserved1423[4];
    int32_t xResolution;
    int32_t yResolution;
    const uint8_t* data;           // fltSaveData: the block of strip bytes
    uint32_t dataLength;
    uint32_t bytesWritten;         // set and updated by the module
    uint32_t ifdPosition;          // set by fltStartSaveData
    int32_t fileHandle;            // -1 when no file is open; set by the module
};
HOST_OFFSET(SaveDataRequest, compression, 4);
HOST_OFFSET(SaveDataRequest, width, 16);
HOST_OFFSET(SaveDataRequest, height, 20);
HOST_OFFSET(SaveDataRequest, bitsPerPixel, 24);
HOST_OFFSET(SaveDataRequest, palette, 28);
HOST_OFFSET(SaveDataRequest, paletteCount, 32);
HOST_OFFSET(SaveDataRequest, append, 36);
HOST_OFFSET(SaveDataRequest, options, 40);
HOST_OFFSET(SaveDataRequest, options.pageNumber, 60);
HOST_OFFSET(SaveDataRequest, comments, 1415);
HOST_OFFSET(SaveDataRequest, extraTags, 1419);
HOST_OFFSET(SaveDataRequest, xResolution, 1427);
HOST_OFFSET(SaveDataRequest, yResolution, 1431);
HOST_OFFSET(SaveDataRequest, data, 1435);
HOST_OFFSET(SaveDataRequest, dataLength, 1439);
HOST_OFFSET(SaveDataRequest, bytesWritten, 1443);
HOST_OFFSET(SaveDataRequest, ifdPosition, 1447);
HOST_OFFSET(SaveDataRequest, fileHandle, 1451);
HOST_SIZE(SaveDataRequest, 1455);

#pragma pack(pop)
