// The interpretation of one IFD: everything later steps of describing or
// loading a page work from. One per call, allocated through the host; it
// owns its strip arrays and strip flags.
#pragma once

#include <cstdint>

#include "codec/ycbcr_tables.h"
#include "frame/status.h"

struct TiffStream;

enum : uint32_t {
    DESC_NO_COLORMAP = 0x80,
    DESC_SIGNED = 0x200,
    DESC_EXIF = 0x80000000u,
};

constexpr int kMaxSamples = 8;

struct ImageDescriptor {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t compression;
    uint32_t* stripOffsets;     // stripCount values, then a 0
    uint32_t* stripByteCounts;  // same layout
    uint32_t stripCount;
    int32_t samplesPerPixel;
    int32_t rowsPerStrip;       // RowsPerStrip, or TileLength for tiled pages
    int32_t colorMapOffset;
    int32_t colorMapCount;      // 16-bit values of the map
    int32_t colorMapEntries;    // colorMapCount / 3
    int32_t photometric;
    int32_t planarConfig;
    uint32_t orientationCode;
    int32_t predictor;
    uint32_t t4Options;
    uint32_t t6Options;
    int32_t fillOrder;
    int32_t xResolution;
    int32_t yResolution;
    int32_t tileWidth;          // TileWidth for tiled pages, else ImageWidth
    int32_t orientation;        // 1..8
    int32_t fullHeight;
    int32_t bitsPerSample[kMaxSamples];
    int32_t bitsPerSampleCount;
    int32_t totalBits;
    int32_t extraBits;
    uint32_t flags;             // DESC_* bits
    int32_t ycbcrSubsampleH;
    int32_t ycbcrSubsampleV;
    uint32_t refBlackWhite[6];
    int32_t ycbcrCoeff[3];
    YcbcrTables ycbcrTables;
    uint16_t privateCount;      // values of the private compression tag
    uint8_t* stripFlags;        // one byte per strip from the private tags, or null
    uint32_t isOiG;             // the Software string begins with "Oi/G"
    bool isTiled;               // tile offsets were read instead of strip offsets
};

enum class InterpretMode { Summary, Full };

// Reads the stream's current IFD (entries at entryPos) into the
// descriptor. FLT_OK (1) on success; 0 (kIfdInvalid) when the IFD cannot be
// interpreted; FLT_ERR_RANGE or FLT_ERR_IMAGE_TYPE when a YCbCr or SubIFDs
// entry is rejected; FLT_ERR_SEEK or FLT_ERR_READ when the host fails to
// deliver bytes that lie inside the file. On any other result than FLT_OK
// the arrays are released and null.
[[nodiscard]] Status interpretIfd(TiffStream& stream, ImageDescriptor& descriptor,
                                  InterpretMode mode);

// The two private compressions, whose pages a sibling module reads.
bool isPrivateCompression(int32_t compression);

// The host's colour order for the page: 2 for gray deeper than 8 bits,
// else 1 up to 16 bits per pixel and 0 above.
int32_t colorOrderOf(const ImageDescriptor& d);

// Releases the arrays the descriptor owns (not the descriptor itself).
void releaseDescriptorArrays(ImageDescriptor& descriptor);
