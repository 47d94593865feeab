// The private image format that pages of Compression 33001 and 34710 carry
// as their single strip: a 32-byte header and rows, raw or run-length coded.
// The byte layout is drawn in README.md.
#pragma once

#include <cstdint>

#include "frame/status.h"

constexpr uint8_t kPrivateMagic[4] = {'Q', 'X', 'P', 'V'};
constexpr uint16_t kPrivateVersion = 1;
constexpr uint32_t kPrivateHeaderSize = 32;
// Generous, but keeps every derived size far from 32-bit limits.
constexpr uint32_t kPrivateMaxDimension = 1u << 24;

enum class PrivateCoding : uint16_t { Raw = 0, RunLength = 1 };

struct PrivateHeader {
    uint32_t fileSize;     // bytes of the whole file (the strip)
    uint32_t dataOffset;   // first byte of the rows
    uint32_t width;
    uint32_t height;
    uint32_t bitsPerPixel;  // 1, 8 or 24
    PrivateCoding coding;
    uint32_t xResolution;   // pixels per inch
    uint32_t yResolution;
    uint32_t rowBytes;      // bytes of one decoded row
};

// Reads and checks the header of the file open on `handle`, whose size is
// found by seeking to its end. FLT_OK; FLT_NOT_RECOGNISED when the file
// does not start with the magic; FLT_ERR_SEEK or FLT_ERR_READ when it
// cannot be read; FLT_ERR_FORMAT for a header whose values are not ones
// this format takes.
Status readPrivateHeader(int32_t handle, PrivateHeader& header);

// The 32-byte header of a file with the header's width, height, depth,
// coding and resolutions, rows at the end of the header (fileSize,
// dataOffset and rowBytes are not read). The values must be ones this
// format takes.
void encodePrivateHeader(const PrivateHeader& header, uint8_t (&bytes)[kPrivateHeaderSize]);
