// Pages stored in separate colour planes: the readers fill a plane bitmap
// (one plane below the other) through planeRowCallback; the interleaver
// then combines one row of each plane into the host bitmap's pixel rows.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/requests.h"
#include "load/clip_rectangle.h"
#include "tiff/image_descriptor.h"

// The row callback the readers get for the plane bitmap: stores the rows
// in it (through hostPutRowsEx with word 9 of the calling thread's context
// when the delivery carries ROW_EX). Answers 1 when the host stored them,
// else 0.
int32_t FLT_STDCALL planeRowCallback(void* context, HostBitmap* planes, const uint8_t* rows,
                                     uint32_t flags, int32_t firstRow, int32_t rowCount,
                                     uint32_t user);

// Interleaves the planes into host rows, delivered one at a time through
// the host's callback: the rows `wanted` holds (top inclusive, bottom
// exclusive), the only ones the readers wrote into the plane bitmap.
// FLT_OK, FLT_ERR_IMAGE_TYPE, FLT_ERR_NOMEM, or the callback's answer that
// stopped it.
Status interleavePlanesToHost(HostBitmap* host, HostBitmap* planes, const ImageDescriptor& d,
                              const ClipRows& wanted, void* callbackContext, RowCallback callback,
                              uint32_t callbackUser);

// Pixel i of the output takes sample i of each plane in turn, plane 0
// first. Depths 1, 8 and 16 (16-bit samples in host order); any other depth
// leaves the output as it is. The output holds planeCount · width samples.
void interleavePlanes(uint8_t* output, const uint8_t* const* planes, uint32_t planeCount,
                      uint32_t width, int32_t bits);

// CMYK planes (0..3: C, M, Y, K) -> R, G, B of the host, each the sample
// maximum less the ink and the black, clamped; the alpha plane's sample, when
// there is one, follows as a fourth sample. Depths 8 and 16; any other depth
// leaves the output as it is.
void cmykPlanesToRgb(uint8_t* output, const uint8_t* const* planes, const uint8_t* alpha,
                     uint32_t width, int32_t bits);
