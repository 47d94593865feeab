#include "siblings/jbig/bie_header.h"

#include <cstring>

#include "codec/reverse_bits.h"
#include "host/host_file.h"

namespace {

// Header bytes.
enum : uint32_t {
    kLowestLayer = 0,   // DL
    kLayers = 1,        // D
    kPlanes = 2,        // P
    kFill = 3,
    kWidth = 4,         // XD, 4 bytes big-endian
    kHeight = 8,        // YD
    kStripeRows = 12,   // L0
    kMaxOffsetX = 16,   // MX
    kMaxOffsetY = 17,   // MY
    kOrder = 18,
    kOptions = 19,
};

// Option bits of byte 19. Those of the higher resolution layers (typical
// and deterministic prediction there) mean nothing in a single layer.
enum : uint8_t {
    kTwoLineTemplate = 0x40,  // LRLTWO
    kVariableLength = 0x20,   // VLENGTH
    kLayerTypical = 0x10,     // TPDON
    kTypical = 0x08,          // TPBON
    kDeterministic = 0x04,    // DPON
    kPrivateTable = 0x02,     // DPPRIV
    kLastTable = 0x01,        // DPLAST
};
constexpr uint8_t kSingleLayerOptions = kTwoLineTemplate | kVariableLength | kTypical;
constexpr uint8_t kMaxOffsetXLimit = 127;

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool isSinglePlaneSingleLayer(const uint8_t* h) {
    return h[kLowestLayer] == 0 && h[kLayers] == 0 && h[kPlanes] == 1 && h[kFill] == 0;
}

}  // namespace

Status parseBieHeader(const uint8_t (&stored)[kBieHeaderSize], bool reversedAsked,
                      BieHeader& header) {
    uint8_t asked[kBieHeaderSize];
    uint8_t other[kBieHeaderSize];
    std::memcpy(asked, stored, kBieHeaderSize);
    std::memcpy(other, stored, kBieHeaderSize);
    reverseBits(reversedAsked ? asked : other, kBieHeaderSize);
    const bool takeOther = !isSinglePlaneSingleLayer(asked) && isSinglePlaneSingleLayer(other);
    uint8_t* h = takeOther ? other : asked;
    header.reversed = reversedAsked != takeOther;

    if (h[kFill] != 0 || (h[kOrder] & 0xF0) != 0 || (h[kOptions] & 0x80) != 0)
        return FLT_ERR_FORMAT;
    if (h[kPlanes] == 0 || h[kLayers] < h[kLowestLayer]) return FLT_ERR_FORMAT;
    if (!isSinglePlaneSingleLayer(h)) return FLT_ERR_IMAGE_TYPE;
    header.width = be32(h + kWidth);
    header.height = be32(h + kHeight);
    if (header.width == 0 || header.height == 0 || be32(h + kStripeRows) == 0)
        return FLT_ERR_FORMAT;
    if (h[kMaxOffsetX] > kMaxOffsetXLimit || h[kMaxOffsetY] != 0) return FLT_ERR_FORMAT;

    const uint8_t dp = h[kOptions] & (kDeterministic | kPrivateTable | kLastTable);
    header.tableBytes = dp == (kDeterministic | kPrivateTable) ? kBiePrivateTableSize : 0;
    // One plane in one layer: the order of stripes, planes and layers is
    // the stripes' own, whatever the ordering bits say.
    h[kOrder] = 0;
    h[kOptions] &= kSingleLayerOptions;
    std::memcpy(header.bytes, h, kBieHeaderSize);
    return FLT_OK;
}

Status readBieHeader(int32_t handle, const FileOptions& options, BieHeader& header,
                     uint32_t& fileSize) {
    const int32_t size = fileSizeOf(handle);
    if (size < 0) return FLT_ERR_SEEK;
    fileSize = static_cast<uint32_t>(size);
    if (fileSize < kBieHeaderSize) return FLT_ERR_FORMAT;
    if (!seekTo(handle, 0)) return FLT_ERR_SEEK;
    uint8_t stored[kBieHeaderSize];
    if (!readExact(handle, stored, kBieHeaderSize)) return FLT_ERR_READ;
    return parseBieHeader(stored, (options.optionFlags & OPT_REVERSED_BITS) != 0, header);
}
