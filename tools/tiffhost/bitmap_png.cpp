/*
 * Reads a bitmap's rows and, up to 8 bits per pixel, its palette back through the host, then
 * passes them as one description to the layout and on to the writer.
 */
#include "bitmap_png.h"

#include <vector>

#include "host/host_kernel.h"
#include "kernel/kernel_diagnostics.h"
#include "png_layout.h"
#include "png_writer.h"

bool writeBitmapPng(HostBitmap& bitmap, const std::string& path, std::string& error) {
    std::vector<uint8_t> rows(size_t(bitmap.bytesPerLine) * size_t(bitmap.height));
    hostGetRows(&bitmap, rows.data(), 0, uint32_t(rows.size()));
    std::vector<uint8_t> palette;
    if (bitmap.bitsPerPixel <= 8) {
        palette.assign(256 * 4, 0);
        // Emptying the vector marks a failed read, which becomes a null pointer below instead of
        // 256 black entries.
        if (!kernelPaletteEntries(bitmap.palette, palette.data(), nullptr)) palette.clear();
    }
    LoadedRows loaded;
    loaded.width = bitmap.width;
    loaded.height = bitmap.height;
    loaded.bitsPerPixel = bitmap.bitsPerPixel;
    loaded.bytesPerLine = bitmap.bytesPerLine;
    loaded.colorOrder = bitmap.colorOrder;
    loaded.colorCount = bitmap.colorCount;
    loaded.xResolution = bitmap.xResolution;
    loaded.yResolution = bitmap.yResolution;
    // Borrowed, not copied: the vector must keep its storage until the layout has used it.
    loaded.rows = rows.data();
    loaded.paletteEntries = palette.empty() ? nullptr : palette.data();
    PngImage image;
    return layOutPng(loaded, image, error) && writePng(path, image, error);
}
