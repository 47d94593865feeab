// Strips that faxEncodeStrips writes, put into a TIFF page as they are,
// decode in libtiff to the pixels of the bitmap they came from.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "support/bilevel_pictures.h"
#include "support/fax_rig.h"
#include "support/host_rig.h"
#include "support_libtiff/libtiff_layouts.h"

namespace testkit {
namespace {

using testing_bilevel::makePicture;
using testing_bilevel::Pattern;
using testing_bilevel::Picture;

// A WhiteIsZero page of one strip holding `strip`, tagged as the save
// path tags the fax kinds (Group 3 with fill bits).
bool writePage(const std::string& path, uint32_t kind, bool reversed, uint32_t width,
               uint32_t height, std::vector<uint8_t> strip) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, kind == FAX_G4 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3);
    if (kind != FAX_G4)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS,
                     GROUP3OPT_FILLBITS | (kind == FAX_G3_2D ? GROUP3OPT_2DENCODING : 0));
    TIFFSetField(tif, TIFFTAG_FILLORDER, reversed ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    const bool ok = TIFFWriteRawStrip(tif, 0, strip.data(), tmsize_t(strip.size())) >= 0;
    TIFFClose(tif);
    return ok;
}

struct EncodeCase {
    const char* name;
    Pattern pattern;
    uint32_t width, height;
    FaxPalette palette = FaxPalette::WhiteBlack;
    bool bottomUp = false;
    int32_t yResolution = 196;
};

const EncodeCase kCases[] = {
    {"text", Pattern::Text, 1728, 200},
    {"text, palette black then white", Pattern::Text, 2480, 120, FaxPalette::BlackWhite},
    {"text, no palette, bottom-up", Pattern::Text, 1728, 90, FaxPalette::None, true},
    {"random runs, standard resolution", Pattern::RandomRuns, 5000, 40, FaxPalette::WhiteBlack, false, 98},
    {"random bits, odd width", Pattern::RandomBits, 61, 33},
    // (Not 64 wide: libtiff's Group 3 decoder has room for only `width`
    // runs when the width is a multiple of 32, one short of such a row.)
    {"alternating pixels", Pattern::AlternatingPixels, 66, 17},
    {"alternating bytes", Pattern::AlternatingBytes, 100, 9},
    {"black", Pattern::Black, 3000, 5},
    {"white, width 1", Pattern::White, 1, 7},
    {"black, width 1", Pattern::Black, 1, 4},
};

TEST(FaxEncode, LibtiffDecodesTheBitmapsPixels) {
    for (const EncodeCase& c : kCases) {
        const Picture pic = makePicture(c.pattern, c.width, c.height, c.width ^ c.height);
        FaxBitmap bitmap(pic, c.palette, c.bottomUp, c.yResolution);
        for (uint32_t kind : {FAX_G3_1D, FAX_G3_2D, FAX_G4}) {
            for (bool reversed : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", kind " + std::to_string(kind) +
                             (reversed ? ", FillOrder 2" : ""));
                FaxEncodeCall encode(5);
                ASSERT_EQ(encode.run(bitmap.get(), kind, reversed), FLT_OK);
                const std::vector<uint8_t> strip = encode.strip();
                ASSERT_EQ(strip.size(), encode.byteCount());
                TempDir dir;
                const std::string path = dir.file("encoded.tif");
                ASSERT_TRUE(writePage(path, kind, reversed, c.width, c.height, strip));
                LibtiffPage page;
                std::string error;
                ASSERT_TRUE(readLibtiffPage(path, 1, page, false, &error)) << error;
                EXPECT_EQ(page.samples, pic.bits);
            }
        }
    }
}

// Group 3 rows begin with an EOL that ends on a byte boundary, as the
// page's T4Options (fill bits) declare.
TEST(FaxEncode, Group3EndOfLineWordsEndOnByteBoundaries) {
    const Picture pic = makePicture(Pattern::Text, 1728, 60, 9);
    FaxBitmap bitmap(pic);
    for (uint32_t kind : {FAX_G3_1D, FAX_G3_2D}) {
        FaxEncodeCall encode;
        ASSERT_EQ(encode.run(bitmap.get(), kind, false), FLT_OK);
        const std::vector<uint8_t> strip = encode.strip();
        // An EOL ending on a byte boundary is a 0x01 byte after a byte whose
        // low four bits are zero; T.4 codes have no other run of 11 zeros.
        uint32_t eols = 0;
        for (size_t i = 1; i < strip.size(); ++i)
            if (strip[i] == 0x01 && (strip[i - 1] & 0x0F) == 0) ++eols;
        EXPECT_EQ(eols, pic.height) << "kind " << kind;
    }
}

}  // namespace
}  // namespace testkit
