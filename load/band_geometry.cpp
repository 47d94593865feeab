/*
 * Derives the band, tile and row sizes of a page from its descriptor and the target bitmap,
 * refusing values it cannot divide by or represent.
 */
#include "load/band_geometry.h"

#include "host/sizes.h"

Status computeBandGeometry(const PageReader& reader, bool tilesKeepLength, BandGeometry& out) {
    ImageDescriptor& d = *reader.descriptor;
    const uint32_t targetWidth = static_cast<uint32_t>(reader.target->width);
    const uint32_t targetHeight = static_cast<uint32_t>(reader.target->height);
    if (d.tileWidth < 1 || targetWidth == 0 || targetHeight == 0 || d.fullHeight < 1)
        return FLT_ERR_IMAGE_TYPE;

    out.tiled = static_cast<uint32_t>(d.tileWidth) != targetWidth;
    // Real tiles need a length; a strip page without RowsPerStrip is one strip.
    if (d.isTiled && d.rowsPerStrip < 1) return FLT_ERR_IMAGE_TYPE;
    const uint32_t imageLength = static_cast<uint32_t>(d.fullHeight);
    uint32_t rows = static_cast<uint32_t>(d.rowsPerStrip);
    // Unless a tiled page keeps its tile length, a band is cut to the target: 300 rows for a
    // target of 200 become 200.
    if (rows == 0 || (!(out.tiled && tilesKeepLength) && rows >= targetHeight)) rows = targetHeight;
    // A band never crosses from one plane into the next.
    if (rows > imageLength) rows = imageLength;
    out.rowsPerBand = rows;
    out.tilesAcross = out.tiled ? static_cast<uint32_t>(ceilDiv(targetWidth, uint32_t(d.tileWidth))) : 1;
    // Separate planes follow one another, each with its own bands over the full image length: 1000
    // rows in bands of 300 make 4 bands, and 3 samples make 12.
    out.bands = reader.plan.separated
                    ? ceilDiv(imageLength, rows) * uint32_t(d.bitsPerSampleCount > 0 ? d.bitsPerSampleCount : 1)
                    : ceilDiv(targetHeight, rows);
    out.rowGroup = static_cast<uint32_t>(reader.plan.rowGroup);
    const std::optional<uint32_t> tileRowBytes =
        packedRowBytes(uint32_t(d.tileWidth), uint32_t(d.bitsPerPixel));
    if (d.bitsPerPixel < 1 || !tileRowBytes) return FLT_ERR_IMAGE_TYPE;
    out.tileRowBytes = *tileRowBytes;
    return FLT_OK;
}
