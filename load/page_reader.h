// What the load driver hands to the reader of a page: the open file, the
// bitmap and row callback the rows go to, the page's descriptor and the
// sizes the driver worked out. One reader per compression.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "frame/thread_context.h"
#include "host/requests.h"
#include "load/load_plan.h"
#include "tiff/image_descriptor.h"

struct PageReader {
    int32_t handle;
    uint32_t fileSize;          // nothing at or past it is read
    void* callbackContext;
    HostBitmap* target;         // the host bitmap, or the plane bitmap
    RowCallback callback;       // the host's callback, or planeRowCallback
    ImageDescriptor* descriptor;  // what the file says
    LoadPlan plan;                // what the load derives from it
    uint32_t rowBytes;          // bytes of one stored row of a strip or tile
    uint32_t* stripOffsets;     // the descriptor's arrays, each ending with 0
    uint32_t* stripByteCounts;  // after the driver's trimming
    uint32_t largestStrip;      // largest strip byte count
    uint32_t callbackUser;
    bool bigEndian;             // "MM" file
    bool clip;                  // only rows clipTop .. clipBottom - 1 are wanted
    int32_t clipTop;
    int32_t clipBottom;
    bool clamp;                 // negative samples of a signed page become 0
    ThreadContext* context;     // the calling thread's context
};

Status readUncompressed(const PageReader& reader);    // Compression 1
Status readModifiedHuffman(const PageReader& reader);  // Compression 2
Status readLzw(const PageReader& reader);              // Compression 5
Status readPackBits(const PageReader& reader);         // Compression 32773
