// What the module must report and deliver for a page that libtiff has read,
// derived from libtiff's tags and decoded samples by the module's own rules:
// the description fltInfo gives, the layouts the readers refuse, and the rows
// the host receives (packed as the host bitmap holds them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support_libtiff/libtiff_layouts.h"

namespace testkit::realworld {

// Tags the shared libtiff reader leaves out, read for the YCbCr and
// CIELab conversions and the colour-map decisions.
struct ExtraTags {
    bool hasReferenceBlackWhite = false;
    float referenceBlackWhite[6] = {0, 255, 128, 255, 128, 255};
    bool hasCoefficients = false;
    float coefficients[3] = {0.299f, 0.587f, 0.114f};
    std::vector<uint16_t> bitsPerSample;  // as stored, one value a sample
    uint32_t subIfdCount = 0;             // values of SubIFDs
    uint32_t version = 42;                // 42, or 43 for BigTIFF
    bool bigEndian = false;
};

// Reads the extra tags of a page (1-based); false when libtiff cannot.
bool readExtraTags(const std::string& path, int page, ExtraTags& out);

// What fltInfo must report for the page.
struct ExpectedInfo {
    bool recognised = true;  // false: FLT_NOT_RECOGNISED (JPEG, BigTIFF)
    bool refused = false;    // FLT_ERR_IMAGE_TYPE from both entry points (SubIFDs of 3 or more)
    uint32_t format = 0;
    std::string name;
    int32_t bitsPerPixel = 0;
    int32_t colorOrder = 0;
    uint32_t infoFlags = 0;
    uint32_t orientationCode = 0;
    int32_t xResolution = 0;
    int32_t yResolution = 0;
};
ExpectedInfo expectedInfo(const LibtiffTags& t, const ExtraTags& extra);
// The bits per pixel of the page's host bitmap: its samples less the extra
// ones (one kept as alpha beside 8- and 16-bit RGB), less black for CMYK.
int32_t expectedBitsPerPixel(const LibtiffTags& t);

// Whether fltLoad reads the page's compression at all.
bool compressionRead(uint16_t compression);

// Why the readers refuse the page with FLT_ERR_IMAGE_TYPE (a layout with
// no host form), or empty when they must load it.
std::string expectedRefusal(const LibtiffTags& t, const ExtraTags& extra, int32_t bitsPerPixel);

// The rows the host must receive, each packedRowBytes(width, bitsPerPixel)
// bytes, top to bottom as stored; nullopt when the page has no exact
// expectation (then only the row contract and the rendered colours are
// checked). `why` names the layout when there is none.
std::optional<std::vector<uint8_t>> expectedRows(const LibtiffPage& page, const ExtraTags& extra,
                                                 int32_t bitsPerPixel, std::string& why);

// The colours libtiff's RGBA rendering gives a page of at most 8 bits per
// pixel, against which the delivered indices seen through the host palette
// are compared; false for pages whose rendering the module does not share
// (alpha that libtiff premultiplies, a counting colour map, orientation).
bool renderingComparable(const LibtiffPage& page, int32_t bitsPerPixel);

}  // namespace testkit::realworld
