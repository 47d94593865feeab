#include "load/load_plan.h"

#include "host/sizes.h"
#include "tiff/tiff_codes.h"

namespace {

bool hasColorMap(const ImageDescriptor& d) { return d.colorMapEntries != 0; }

// Three 5-bit samples held in 16 bits, the host's 16-bit colour layout.
bool isFiveFiveFive(const ImageDescriptor& d) {
    return d.bitsPerPixel == 16 && d.bitsPerSample[0] == 5 && d.bitsPerSample[1] == 5 &&
           d.bitsPerSample[2] == 5;
}

// Delivered as gray: 8-bit pages (or 4-bit ones that are not CMYK) whose
// photometric names colours the page has no map for.
bool loadedAsGray(const ImageDescriptor& d) {
    const bool depth = d.bitsPerPixel == 8 || (d.bitsPerPixel == 4 && d.photometric != tiff::kSeparated);
    return depth && !hasColorMap(d) && d.photometric > tiff::kBlackIsZero;
}

Status checkLayout(const ImageDescriptor& d, const LoadPlan& plan) {
    const int32_t bps0 = d.bitsPerSample[0];
    if (d.photometric == tiff::kYcbcr && (d.totalBits != 24 || d.planarConfig == tiff::kSeparate))
        return FLT_ERR_IMAGE_TYPE;
    if (d.tileWidth < 1 || (d.isTiled && d.rowsPerStrip < 1)) return FLT_ERR_IMAGE_TYPE;
    // RGB below 8 bits a sample has no host layout (2 or 4 bits give 6- or
    // 12-bit pixels), except 1-bit samples (3-bit pixels, as the planes of
    // a separated page interleave) and 5-5-5 pixels in 16 bits.
    if (d.photometric == tiff::kRgb && !plan.cmykPalette && d.bitsPerSampleCount >= 3 && bps0 < 8 &&
        bps0 != 1 && !isFiveFiveFive(d))
        return FLT_ERR_IMAGE_TYPE;
    if (d.photometric == tiff::kSeparated && !plan.cmykPalette && bps0 != 8 && bps0 != 16)
        return FLT_ERR_IMAGE_TYPE;
    // The interleaver takes planes of 1, 8 or 16 bits.
    if (plan.separated && bps0 != 1 && bps0 != 8 && bps0 != 16)
        return FLT_ERR_IMAGE_TYPE;
    if (d.bitsPerPixel < 1) return FLT_ERR_IMAGE_TYPE;
    return FLT_OK;
}

}  // namespace

LoadPlan planLoad(const ImageDescriptor& d) {
    LoadPlan plan;
    plan.photometric = d.photometric;
    plan.separated = d.planarConfig == tiff::kSeparate && d.bitsPerSampleCount > 1;
    if (loadedAsGray(d)) plan.photometric = tiff::kBlackIsZero;
    // 4-bit CMYK (one bit an ink) is delivered as indices into the
    // 16-colour palette.
    plan.cmykPalette = d.photometric == tiff::kSeparated && d.bitsPerPixel == 4 && !hasColorMap(d);
    if (plan.cmykPalette) plan.photometric = tiff::kRgb;
    plan.invertGray = d.photometric == tiff::kWhiteIsZero && d.bitsPerPixel > 8 &&
                      d.samplesPerPixel - (d.extraBits ? 1 : 0) <= 1 && !hasColorMap(d);
    plan.rowGroup = d.photometric == tiff::kYcbcr ? d.ycbcrSubsampleV : 1;
    return plan;
}

Status checkLoadable(const ImageDescriptor& d, const LoadPlan& plan, const HostBitmap& host) {
    const Status layout = checkLayout(d, plan);
    if (layout != FLT_OK) return layout;
    if (host.width < 1 || host.height < 1 || host.bitsPerPixel != d.bitsPerPixel)
        return FLT_ERR_BITS_PER_PIXEL;
    const std::optional<uint32_t> row = packedRowBytes(uint32_t(host.width), uint32_t(d.bitsPerPixel));
    if (!row || host.bytesPerLine < 0 || *row > uint32_t(host.bytesPerLine)) return FLT_ERR_BITS_PER_PIXEL;
    return FLT_OK;
}
