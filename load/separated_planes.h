// Pages stored in separate colour planes: the readers fill a plane bitmap
// (one plane below the other) through planeRowCallback; the interleaver
// then combines one row of each plane into the host bitmap's pixel rows.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/requests.h"
#include "tiff/image_descriptor.h"

// The row callback the readers get for the plane bitmap: stores the rows
// in it. Answers 1 when the host stored them, else 0.
int32_t FLT_STDCALL planeRowCallback(void* context, HostBitmap* planes, const uint8_t* rows,
                                     uint32_t flags, int32_t firstRow, int32_t rowCount,
                                     uint32_t user);

// Interleaves the planes into host rows, delivered one at a time through
// the host's callback. FLT_OK, FLT_ERR_IMAGE_TYPE, FLT_ERR_NOMEM, or the
// callback's answer that stopped it.
Status interleavePlanesToHost(HostBitmap* host, HostBitmap* planes, const ImageDescriptor& d,
                              void* callbackContext, RowCallback callback, uint32_t callbackUser);
