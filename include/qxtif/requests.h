// The request records that the host hands to the entry points, one per
// entry point, laid out as the host lays them out (offsets asserted on
// 32-bit targets).
#pragma once

#include "qxtif/platform.h"
#include "qxtif/records.h"

// fltInfo: describe one page of a file the host has opened.
typedef struct InfoRequest InfoRequest;
struct InfoRequest {
    const char* fileName;       // not read here; a sibling gets the request whole
    uint32_t fileHandle;        // opened and closed by the host
    FileInfoRecord* info;
    FileOptions options;
};
HOST_OFFSET(InfoRequest, fileHandle, 4);
HOST_OFFSET(InfoRequest, info, 8);
HOST_OFFSET(InfoRequest, options, 12);
HOST_OFFSET(InfoRequest, options.pageNumber, 32);
HOST_OFFSET(InfoRequest, options.extendedOptions, 40);
HOST_SIZE(InfoRequest, 44);

// Flags word of a row delivery.
QXTIF_ENUM(uint32_t) {
    ROW_ALWAYS = 0x1 | 0x2,
    ROW_FIRST = 0x4,
    ROW_LAST = 0x8,
    ROW_EX = 0x10,
};

// The host's row callback of loading: context, bitmap, first row's bytes,
// flags, first row index, row count, user value. 1 means continue; any other
// answer ends the load with that answer as its status. __stdcall on 32-bit
// Windows (FLT_STDCALL).
typedef int32_t(FLT_STDCALL* RowCallback)(void* context, HostBitmap* bitmap, const uint8_t* rows,
                                          uint32_t flags, int32_t firstRow, int32_t rowCount,
                                          uint32_t user);

// fltLoad: decode one page into a host bitmap.
typedef struct LoadRequest LoadRequest;
struct LoadRequest {
    const char* fileName;
    HostBitmap* bitmap;
    RowCallback rowCallback;
    uint32_t callbackUser;
    FileOptions options;
    uint32_t reserved48[3];
    int32_t clipEnabled;
    int32_t clipLeft;
    int32_t clipTop;
    int32_t clipWidth;
    int32_t clipHeight;
    int32_t viewWidth;
    int32_t viewHeight;
    void* callbackContext;
};
HOST_OFFSET(LoadRequest, bitmap, 4);
HOST_OFFSET(LoadRequest, rowCallback, 8);
HOST_OFFSET(LoadRequest, callbackUser, 12);
HOST_OFFSET(LoadRequest, options, 16);
HOST_OFFSET(LoadRequest, options.defaultXResolution, 20);
HOST_OFFSET(LoadRequest, options.optionFlags, 28);
HOST_OFFSET(LoadRequest, options.pageNumber, 36);
HOST_OFFSET(LoadRequest, clipEnabled, 60);
HOST_OFFSET(LoadRequest, clipLeft, 64);
HOST_OFFSET(LoadRequest, clipTop, 68);
HOST_OFFSET(LoadRequest, clipWidth, 72);
HOST_OFFSET(LoadRequest, clipHeight, 76);
HOST_OFFSET(LoadRequest, viewWidth, 80);
HOST_OFFSET(LoadRequest, viewHeight, 84);
HOST_OFFSET(LoadRequest, callbackContext, 88);
HOST_SIZE(LoadRequest, 92);
