// libtiff writes Modified Huffman pages; fltLoad must deliver the bits that
// libtiff itself decodes from them.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <random>

#include "frame/entry_points.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"


namespace testkit {
namespace {

// A tileWidth other than zero selects tiles, and rowsPerStrip is then not used. The tile width
// must be a multiple of 8, because tiles are copied in whole bytes.
struct MhLayout {
    const char* name;
    uint32_t width, height, rowsPerStrip;
    uint16_t fillOrder;
    uint32_t tileWidth = 0, tileLength = 0;
};

// Rows of runs of random lengths, so that both colours and the make-up
// codes all appear.
std::vector<uint8_t> bilevelPicture(uint32_t width, uint32_t height, uint32_t seed) {
    // Rows are rounded up to whole bytes: width 13 takes 2 bytes and leaves 3 bits over. Those
    // bits stay zero because no pixel at or beyond the width is set, and the tests compare whole
    // bytes, padding included.
    const uint32_t rowBytes = (width + 7) / 8;
    std::vector<uint8_t> bits(size_t(rowBytes) * height, 0);
    std::mt19937 random(seed);
    for (uint32_t y = 0; y < height; ++y) {
        bool black = false;
        for (uint32_t x = 0; x < width;) {
            // Every seventh row draws runs of 1 to 3000 pixels and the others runs of 1 to 40.
            // Runs of 64 and more need a make-up code, so the short rows alone would not reach
            // those codes. A run that passes the end of the row is cut there.
            uint32_t run = random() % (y % 7 == 0 ? 3000 : 40) + 1;
            for (; run && x < width; --run, ++x)
                if (black) bits[size_t(y) * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
            black = !black;
        }
    }
    return bits;
}

std::vector<uint8_t> writeWithLibtiff(const std::string& path, const MhLayout& l,
                                      const std::vector<uint8_t>& bits) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, l.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, l.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    // With this photometric a zero bit is white, which matches bilevelPicture(), where black
    // pixels set their bit.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTRLE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, l.fillOrder);
    const uint32_t rowBytes = (l.width + 7) / 8;
    if (l.tileWidth) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, l.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, l.tileLength);
        const uint32_t tileRowBytes = l.tileWidth / 8;
        std::vector<uint8_t> tile(size_t(tileRowBytes) * l.tileLength);
        for (uint32_t ty = 0; ty < l.height; ty += l.tileLength)
            for (uint32_t tx = 0; tx < l.width; tx += l.tileWidth) {
                // Tiles at the right and bottom edges are only partly filled, and without this
                // they would keep pixels of the tile before. At width 100 the fourth tile starts
                // at pixel 96, so just 1 of its 4 bytes per row comes from the picture.
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t y = 0; y < l.tileLength && ty + y < l.height; ++y)
                    for (uint32_t b = 0; b < tileRowBytes && tx / 8 + b < rowBytes; ++b)
                        tile[y * tileRowBytes + b] = bits[size_t(ty + y) * rowBytes + tx / 8 + b];
                TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
        std::vector<uint8_t> row(rowBytes);
        for (uint32_t y = 0; y < l.height; ++y) {
            // libtiff takes a writable buffer for a scanline, so it gets a copy and the picture
            // stays const.
            std::copy_n(bits.begin() + size_t(y) * rowBytes, rowBytes, row.begin());
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
    }
    // Closing writes out the remaining data and the directory, so it must happen before the file
    // is opened again for reading.
    TIFFClose(tif);
    // libtiff's own reading, the oracle.
    tif = TIFFOpen(path.c_str(), "r");
    std::vector<uint8_t> decoded(size_t(rowBytes) * l.height);
    if (l.tileWidth) {
        std::vector<uint8_t> tile(TIFFTileSize(tif));
        const uint32_t tileRowBytes = l.tileWidth / 8;
        for (uint32_t ty = 0; ty < l.height; ty += l.tileLength)
            for (uint32_t tx = 0; tx < l.width; tx += l.tileWidth) {
                TIFFReadTile(tif, tile.data(), tx, ty, 0, 0);
                // The same bounds as in writing drop the padding of the edge tiles, so decoded has
                // the same layout as the picture passed in.
                for (uint32_t y = 0; y < l.tileLength && ty + y < l.height; ++y)
                    for (uint32_t b = 0; b < tileRowBytes && tx / 8 + b < rowBytes; ++b)
                        decoded[size_t(ty + y) * rowBytes + tx / 8 + b] = tile[y * tileRowBytes + b];
            }
    } else {
        for (uint32_t y = 0; y < l.height; ++y) TIFFReadScanline(tif, &decoded[size_t(y) * rowBytes], y, 0);
    }
    TIFFClose(tif);
    return decoded;
}

// The fault sweep picks entries 0, 2 and 5 by index, for one strip, several strips and tiles. New
// layouts belong at the end, or those indices must follow.
const MhLayout kLayouts[] = {
    {"one strip", 1728, 300, 300, FILLORDER_MSB2LSB},
    {"one strip, FillOrder 2", 1728, 300, 300, FILLORDER_LSB2MSB},
    {"strips of 16", 2480, 100, 16, FILLORDER_MSB2LSB},
    {"strips of 7, FillOrder 2", 1000, 50, 7, FILLORDER_LSB2MSB},
    {"odd width", 13, 40, 8, FILLORDER_MSB2LSB},
    {"tiles", 100, 40, 0, FILLORDER_MSB2LSB, 32, 16},
};

TEST(ModifiedHuffmanLoad, DeliversWhatLibtiffDecodes) {
    for (const MhLayout& l : kLayouts) {
        SCOPED_TRACE(l.name);
        TempDir dir;
        const std::string path = dir.file("mh.tif");
        const std::vector<uint8_t> bits = bilevelPicture(l.width, l.height, l.width);
        const std::vector<uint8_t> oracle = writeWithLibtiff(path, l, bits);
        // libtiff must first give back the picture it was handed. A difference found further down
        // then lies in the load and not in the file.
        ASSERT_EQ(oracle, bits);
        LoadCall call(path, int32_t(l.width), int32_t(l.height), 1);
        call.colorCount(2);
        ASSERT_EQ(fltLoad(call.request()), FLT_OK);
        EXPECT_EQ(call.rows().problems(), "");
        const std::vector<uint8_t> got = call.rows().packedRows((l.width + 7) / 8);
        ASSERT_EQ(got.size(), oracle.size());
        // mismatch() runs over the length of got and would read past a shorter oracle, so the
        // sizes are asserted first. An index equal to the size means no difference. With 2 bytes
        // per row, index 5 would be row 2, byte 1.
        const size_t first = std::mismatch(got.begin(), got.end(), oracle.begin()).first - got.begin();
        EXPECT_EQ(first, got.size()) << "first difference in row " << first / ((l.width + 7) / 8)
                                     << ", byte " << first % ((l.width + 7) / 8) << ": " << int(got[first]) << " vs " << int(oracle[first]) << " then " << int(got[first+1]) << " vs " << int(oracle[first+1]);
        EXPECT_EQ(call.bitmap().colorCount, 2);
    }
}

TEST(ModifiedHuffmanLoad, FaultSweepReleasesEverything) {
    for (const MhLayout& l : {kLayouts[0], kLayouts[2], kLayouts[5]}) {
        TempDir dir;
        const std::string path = dir.file("mh.tif");
        writeWithLibtiff(path, l, bilevelPicture(l.width, l.height, 3));
        LoadCall call(path, int32_t(l.width), int32_t(l.height), 1);
        const std::vector<SweepResult> sweeps = faultSweepAll(
            [&] {
                // The sweep calls this many times on the same LoadCall, so each run starts by
                // clearing what the one before left in it.
                call.reset();
                call.bitmap().colorCount = 0;  // as the host hands it over each time
                return fltLoad(call.request());
            },
            {FLT_OK, FLT_ERR_OPEN, FLT_ERR_NOMEM, FLT_ERR_FORMAT, FLT_ERR_READ, FLT_ERR_SEEK},
            l.name, {KERNEL_FAULT_ALLOC, KERNEL_FAULT_OPEN, KERNEL_FAULT_READ, KERNEL_FAULT_SEEK},
            [&] { return loadOutput(call); });
        for (const SweepResult& sweep : sweeps) {
            // A sweep that injected no fault would pass without testing anything, so each kind
            // must count at least one. The load must also succeed when nothing is made to fail.
            EXPECT_GT(sweep.faults(), 0u) << faultKindName(sweep.kind);
            EXPECT_EQ(sweep.cleanStatus, FLT_OK) << faultKindName(sweep.kind);
        }
    }
}

}  // namespace
}  // namespace testkit
