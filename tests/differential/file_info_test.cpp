// libtiff writes pages in many layouts; fltInfo must describe each one as
// libtiff reads its tags, and release everything on every failure path.
#include <gtest/gtest.h>

#include <cmath>

#include "frame/entry_points.h"
#include "host/format_codes.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support_libtiff/libtiff_layouts.h"

namespace testkit {
namespace {

// What fltInfo reports for a page, derived from libtiff's reading of its
// tags by the module's own rules.
struct Expected {
    uint32_t format;
    std::string name;
    int32_t bitsPerPixel;
    int32_t colorOrder;
    uint32_t infoFlags;
};

Expected expectedFor(const LibtiffTags& t) {
    Expected e{};
    const bool fax = t.compression == 2 || t.compression == 3 || t.compression == 4;
    int32_t bps = fax ? 1 : t.bitsPerSample;
    int32_t total = fax ? 1 : bps * t.samplesPerPixel;
    int32_t extra = fax ? 0 : bps * int32_t(t.extraSampleTypes.size());
    int32_t bpp = total - extra;
    if (t.photometric == 5 && bps >= 8) bpp -= bps;
    if (bpp == 24 && extra >= 8) bpp = 32;
    else if (bpp == 48 && extra >= 16) bpp = 64;
    e.bitsPerPixel = bpp;
    const bool deepGray = bpp > 8 && t.samplesPerPixel == 1 && t.photometric <= 1;
    e.colorOrder = deepGray ? 2 : bpp > 16 ? 0 : 1;
    const auto byPhotometric = [&](uint32_t plain, uint32_t cmyk, uint32_t ycc) {
        return t.photometric == 5 ? cmyk : t.photometric == 6 ? ycc : plain;
    };
    switch (t.compression) {
    case 1:
        e.format = byPhotometric(t.hasExif ? FMT_TIF_EXIF : FMT_TIF, FMT_TIF_CMYK,
                                 t.hasExif ? FMT_TIF_EXIF_YCC : FMT_TIF_YCC);
        break;
    case 2: e.format = FMT_TIF_MH, e.name = "CCITT"; break;
    case 3:
        e.format = (t.group3Options & 1) ? FMT_TIF_G3_2D : FMT_TIF_G3_1D;
        e.name = "CCITT Group 3 Fax";
        e.infoFlags |= INFO_CCITT_FAX;
        break;
    case 4: e.format = FMT_TIF_G4, e.name = "CCITT Group 4 Fax", e.infoFlags |= INFO_CCITT_FAX; break;
    case 5: e.format = byPhotometric(FMT_TIF_LZW, FMT_TIF_CMYK_LZW, FMT_TIF_YCC_LZW), e.name = "LZW"; break;
    case 32773:
        e.format = byPhotometric(FMT_TIF_PACKBITS, FMT_TIF_CMYK_PACKBITS, FMT_TIF_YCC_PACKBITS);
        e.name = "Run Length";
        break;
    case 34661: e.format = FMT_TIF_JBIG, e.name = "JBIG"; break;
    default: e.format = FMT_TIF_UNKNOWN, e.name = "Unknown"; break;
    }
    if (t.colorMap.empty() && bpp == 8) e.infoFlags |= INFO_GRAY_WITHOUT_COLORMAP;
    return e;
}

int32_t expectedResolution(const LibtiffTags& t, float value) {
    if (!t.hasResolution) return 0;
    // Whole dots, then centimetres to inches with rounding.
    // Whole dots; centimetres convert from the value itself, rounded.
    return t.resolutionUnit == 3 ? int32_t(std::floor(double(value) * 2.54 + 0.5)) : int32_t(value);
}

uint32_t expectedOrientationCode(uint16_t orientation) {
    static constexpr uint32_t kCodes[9] = {0, 0, 1, 3, 2, 5, 4, 7, 8};
    return orientation <= 8 ? kCodes[orientation] : 0;
}

TEST(FileInfoAgainstLibtiff, EveryLayoutIsDescribedAsLibtiffReadsIt) {
    TempDir dir;
    int described = 0;
    for (const Layout& layout : libtiffLayouts()) {
        if (!layout.available()) continue;
        SCOPED_TRACE(layout.name);
        const std::string path = dir.file(layout.name + ".tif");
        ASSERT_TRUE(layout.write(path));
        const int pages = libtiffPageCount(path);
        for (int page = 1; page <= pages; ++page) {
            LibtiffPage oracle;
            ASSERT_TRUE(readLibtiffPage(path, page, oracle, false));
            const LibtiffTags& t = oracle.tags;
            InfoCall call(path, page);
            call.countPages();
            const Status status = fltInfo(call.request());
            if (t.compression == 6 || t.compression == 7 || t.compression == 34709) {
                EXPECT_EQ(status, FLT_NOT_RECOGNISED);
                continue;
            }
            ASSERT_EQ(status, FLT_OK) << "page " << page;
            const Expected e = expectedFor(t);
            const FileInfoRecord& info = call.info();
            EXPECT_EQ(info.format, e.format);
            EXPECT_EQ(call.compressionName(), e.name);
            EXPECT_EQ(info.width, int32_t(t.width));
            EXPECT_EQ(info.height, int32_t(t.height));
            EXPECT_EQ(info.bitsPerPixel, e.bitsPerPixel);
            EXPECT_EQ(info.colorOrder, e.colorOrder);
            EXPECT_EQ(info.infoFlags, e.infoFlags);
            EXPECT_EQ(info.imageSize, ((t.width * uint32_t(e.bitsPerPixel) + 31) / 8 & ~3u) * t.height);
            EXPECT_EQ(info.viewPerspective, expectedOrientationCode(t.orientation));
            EXPECT_EQ(info.xResolution, expectedResolution(t, t.xResolution));
            EXPECT_EQ(info.yResolution, expectedResolution(t, t.yResolution));
            EXPECT_EQ(info.pageNumber, uint32_t(page));
            EXPECT_EQ(info.totalPages, uint32_t(pages));
            ++described;
        }
    }
    EXPECT_GE(described, 30);
}

TEST(FileInfoAgainstLibtiff, FaultSweepOverEveryLayout) {
    TempDir dir;
    for (const Layout& layout : libtiffLayouts()) {
        if (!layout.available()) continue;
        const std::string path = dir.file(layout.name + ".tif");
        ASSERT_TRUE(layout.write(path));
        InfoCall call(path, layout.p.pages);
        call.countPages();
        const FileInfoRecord& record = call.info();
        faultSweepAll(
            [&] {
                call.reset();
                return fltInfo(call.request());
            },
            {FLT_OK, FLT_NOT_RECOGNISED, FLT_ERR_NOMEM, FLT_ERR_SEEK, FLT_ERR_READ}, layout.name,
            {KERNEL_FAULT_ALLOC, KERNEL_FAULT_READ, KERNEL_FAULT_SEEK},
            [&] { return std::string(reinterpret_cast<const char*>(&record), sizeof record); });
    }
}

}  // namespace
}  // namespace testkit
