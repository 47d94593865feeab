/*
 * Copies a host bitmap's size, colour and resolution fields into a description, then adds its
 * palette and the byte order read from the file's signature. Pixel rows are not fetched.
 */
#include "bitmap_description.h"

#include "file_signature.h"
#include "kernel/kernel_diagnostics.h"

LoadedBitmap describeBitmap(const HostBitmap& bitmap, const std::string& file,
                            std::vector<uint8_t>& palette) {
    LoadedBitmap loaded;
    loaded.width = bitmap.width;
    loaded.height = bitmap.height;
    loaded.bitsPerPixel = bitmap.bitsPerPixel;
    loaded.bytesPerLine = bitmap.bytesPerLine;
    loaded.colorOrder = bitmap.colorOrder;
    loaded.colorCount = bitmap.colorCount;
    loaded.xResolution = bitmap.xResolution;
    loaded.yResolution = bitmap.yResolution;
    if (bitmap.bitsPerPixel <= 8) {
        // Room for 256 four-byte entries whatever colorCount says; paletteEntries points into this
        // buffer, so resizing it later would leave that pointer dangling.
        palette.assign(256 * 4, 0);
        if (kernelPaletteEntries(bitmap.palette, palette.data(), nullptr))
            loaded.paletteEntries = palette.data();
    }
    loaded.bigEndianFile = readTiffSignature(file) == TiffSignature::BigEndian;
    return loaded;
}
