// What a load derives from a page (planLoad) and what it refuses before
// any reader runs (checkLoadable), as tables over descriptors.
#include <gtest/gtest.h>

#include <cstring>

#include "host/host_kernel.h"
#include "load/load_plan.h"

namespace testkit {
namespace {

// Builds the 8 by 4 uncompressed page that the tests below start from, all samples equally deep.
// Extra bits count in totalBits but not in bitsPerPixel: page(1, 2, 1, 1, 1) has 2 bits in total
// and 1 bit a pixel.
ImageDescriptor page(int32_t bits, int32_t samples, int32_t photometric, int32_t planar = 1,
                     int32_t extraBits = 0) {
    ImageDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.width = d.tileWidth = 8;
    d.height = d.fullHeight = 4;
    d.samplesPerPixel = d.bitsPerSampleCount = samples;
    for (int i = 0; i < samples; ++i) d.bitsPerSample[i] = bits;
    d.totalBits = bits * samples;
    d.extraBits = extraBits;
    d.bitsPerPixel = d.totalBits - extraBits;
    // Photometric 5 gives up one sample's worth of bits from 8 bits a sample up: page(8, 4, 5) has
    // totalBits 32 but bitsPerPixel 24, while page(1, 4, 5) keeps all 4.
    if (photometric == 5 && bits >= 8) d.bitsPerPixel -= bits;
    d.photometric = photometric;
    d.planarConfig = planar;
    d.compression = 1;
    d.ycbcrSubsampleH = d.ycbcrSubsampleV = 2;
    return d;
}

ImageDescriptor fiveFiveFive() {
    ImageDescriptor d = page(5, 3, 2);
    // Three 5-bit samples add up to 15, so both totals are set by hand to the 16 bits a pixel
    // takes up.
    d.totalBits = d.bitsPerPixel = 16;
    return d;
}

// With hostBits 0 the bitmap gets the page's own bitsPerPixel, so a refusal comes from the layout
// and not from a depth mismatch; any other value forces that depth.
Status loadable(const ImageDescriptor& d, int32_t hostBits = 0) {
    HostBitmap host{};
    EXPECT_EQ(hostInitBitmap(&host, d.width, d.height, hostBits ? hostBits : d.bitsPerPixel), 1);
    return checkLoadable(d, planLoad(d), host);
}

TEST(LoadPlan, RefusesLayoutsWithoutAHostForm) {
    struct Case {
        const char* name;
        ImageDescriptor d;
        Status expected;
    };
    const Case cases[] = {
        {"CMYK of 2 bits a sample", page(2, 4, 5), FLT_ERR_IMAGE_TYPE},
        {"CMYK of 4 bits a sample", page(4, 4, 5), FLT_ERR_IMAGE_TYPE},
        {"YCbCr of 16 bits a sample", page(16, 3, 6), FLT_ERR_IMAGE_TYPE},
        {"YCbCr in planes", page(8, 3, 6, 2), FLT_ERR_IMAGE_TYPE},
        {"RGB of 2 bits a sample", page(2, 3, 2), FLT_ERR_IMAGE_TYPE},
        {"RGB of 4 bits a sample", page(4, 3, 2), FLT_ERR_IMAGE_TYPE},
        {"RGB of 4 bits a sample in planes", page(4, 3, 2, 2), FLT_ERR_IMAGE_TYPE},
        {"RGB of 12 bits a sample in planes", page(12, 3, 2, 2), FLT_ERR_IMAGE_TYPE},
        {"RGB of 8 bits", page(8, 3, 2), FLT_OK},
        {"RGB of 1 bit a sample (3-bit pixels)", page(1, 3, 2), FLT_OK},
        {"RGB of 1 bit a sample in planes", page(1, 3, 2, 2), FLT_OK},
        {"RGB 5-5-5 in 16 bits", fiveFiveFive(), FLT_OK},
        {"RGB of 16 bits in planes", page(16, 3, 2, 2), FLT_OK},
        {"CMYK of 1 bit, as palette indices", page(1, 4, 5), FLT_OK},
        {"CMYK of 1 bit in planes", page(1, 4, 5, 2), FLT_OK},
        {"CMYK of 8 bits", page(8, 4, 5), FLT_OK},
        {"gray of 1 bit with a 1-bit extra sample", page(1, 2, 1, 1, 1), FLT_OK},
        {"YCbCr of 8 bits", page(8, 3, 6), FLT_OK},
    };
    for (const Case& c : cases) EXPECT_EQ(loadable(c.d), c.expected) << c.name;
}

TEST(LoadPlan, TheHostBitmapMustTakeTheDeliveredRows) {
    const ImageDescriptor d = page(8, 3, 2);
    EXPECT_EQ(loadable(d, 32), FLT_ERR_BITS_PER_PIXEL);
    HostBitmap host{};
    ASSERT_EQ(hostInitBitmap(&host, 8, 4, 24), 1);
    // Eight pixels of 24 bits need 24 bytes a line, so the 23 set next is one byte short.
    host.bytesPerLine = 23;
    EXPECT_EQ(checkLoadable(d, planLoad(d), host), FLT_ERR_BITS_PER_PIXEL);
    // The line is long enough again, which leaves the height of 0 as the only ground for refusal.
    host.bytesPerLine = 24;
    host.height = 0;
    EXPECT_EQ(checkLoadable(d, planLoad(d), host), FLT_ERR_BITS_PER_PIXEL);
}

TEST(LoadPlan, DerivesTheDeliveredLayoutAndLeavesTheDescriptorAlone) {
    // Kept in a variable so that its photometric can be read again after planLoad has run.
    ImageDescriptor palette = page(8, 1, 3);  // palette photometric, no map
    const LoadPlan gray = planLoad(palette);
    EXPECT_EQ(gray.photometric, 1);
    EXPECT_EQ(palette.photometric, 3);

    const LoadPlan cmyk = planLoad(page(1, 4, 5));
    EXPECT_TRUE(cmyk.cmykPalette);
    EXPECT_EQ(cmyk.photometric, 2);

    // Inversion takes both photometric 0 and more than 8 bits a sample; the two false cases below
    // each drop one of these.
    EXPECT_TRUE(planLoad(page(16, 1, 0)).invertGray);
    EXPECT_TRUE(planLoad(page(12, 1, 0)).invertGray);
    EXPECT_FALSE(planLoad(page(8, 1, 0)).invertGray);  // its palette says WhiteIsZero
    EXPECT_FALSE(planLoad(page(16, 1, 1)).invertGray);

    EXPECT_FALSE(planLoad(page(8, 1, 1, 2)).separated);  // one sample in "planes"
    EXPECT_TRUE(planLoad(page(8, 3, 2, 2)).separated);
    // page() sets both subsampling fields to 2 on every descriptor, so the RGB page's group of 1
    // shows that those fields alone don't make rows go in pairs.
    EXPECT_EQ(planLoad(page(8, 3, 6)).rowGroup, 2);
    EXPECT_EQ(planLoad(page(8, 3, 2)).rowGroup, 1);
}

}  // namespace
}  // namespace testkit
