/*
 * Runs fltInfo on generated TIFF files and checks the record, name and status the host would get.
 * Most tests fill a TiffBuilder through addPage and pass it to describe, which writes a temporary
 * file, makes one call and copies the results out. The tests on leaks and injected faults drive an
 * InfoCall themselves, because they read kernel counters around the call or repeat it on the same
 * file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "frame/entry_points.h"
#include "host/format_codes.h"
#include "support/fault_sweep.h"
#include "tiff_file.h"


namespace testkit {
namespace {

// The strip holds 64 pattern bytes whatever size and compression the page claims, which is enough
// because only the description is checked. The returned entry list lets a caller add or replace
// tags before the file is built.
IfdBuilder& addPage(TiffBuilder& b, uint32_t width, uint32_t height, uint16_t compression,
                    uint16_t photometric, uint16_t bits = 8, uint16_t samples = 1) {
    StripPage page;
    page.width = width;
    page.height = height;
    page.compression = compression;
    page.photometric = photometric;
    page.bitsPerSample = bits;
    page.samplesPerPixel = samples;
    page.strips = {patternBytes(64, 1)};
    return addStripPage(b, page);
}

struct Described {
    Status status;
    FileInfoRecord info;
    std::string name;
};

// Status, record and name are held by value, since the temporary file and the call end with this
// function.
Described describe(const TiffBuilder& b, int32_t page = 1, bool countPages = false) {
    TempFile file(b.build());
    InfoCall call(file.path(), page);
    if (countPages) call.countPages();
    Described d;
    d.status = fltInfo(call.request());
    d.info = call.info();
    d.name = call.compressionName();
    return d;
}

TEST(FltInfo, FormatCodesAndNames) {
    // The Exif entry changes the format of some uncompressed pages but not all: photometric 2
    // becomes FMT_TIF_EXIF, while photometric 5 stays FMT_TIF_CMYK.
    struct Case {
        uint16_t compression, photometric;
        bool exif;
        uint32_t t4Options;
        uint32_t format;
        const char* name;
        uint32_t flags;
    } cases[] = {
        {1, 2, false, 0, FMT_TIF, "", 0},
        {1, 5, false, 0, FMT_TIF_CMYK, "", 0},
        {1, 5, true, 0, FMT_TIF_CMYK, "", 0},
        {1, 6, false, 0, FMT_TIF_YCC, "", 0},
        {1, 2, true, 0, FMT_TIF_EXIF, "", 0},
        {1, 6, true, 0, FMT_TIF_EXIF_YCC, "", 0},
        {2, 0, false, 0, FMT_TIF_MH, "CCITT", 0},
        {3, 0, false, 0, FMT_TIF_G3_1D, "CCITT Group 3 Fax", INFO_CCITT_FAX},
        {3, 0, false, 1, FMT_TIF_G3_2D, "CCITT Group 3 Fax", INFO_CCITT_FAX},
        {4, 0, false, 0, FMT_TIF_G4, "CCITT Group 4 Fax", INFO_CCITT_FAX},
        {5, 2, false, 0, FMT_TIF_LZW, "LZW", 0},
        {5, 5, false, 0, FMT_TIF_CMYK_LZW, "LZW", 0},
        {5, 6, false, 0, FMT_TIF_YCC_LZW, "LZW", 0},
        {32773, 1, false, 0, FMT_TIF_PACKBITS, "Run Length", 0},
        {32773, 5, false, 0, FMT_TIF_CMYK_PACKBITS, "Run Length", 0},
        {32773, 6, false, 0, FMT_TIF_YCC_PACKBITS, "Run Length", 0},
        {34661, 0, false, 0, FMT_TIF_JBIG, "JBIG", 0},
        {8, 2, false, 0, FMT_TIF_UNKNOWN, "Unknown", 0},
    };
    for (const Case& c : cases) {
        TiffBuilder b;
        IfdBuilder& ifd = addPage(b, 640, 480, c.compression, c.photometric);
        if (c.exif) ifd.add(34665, Type::Long, {8});
        // A zero t4Options leaves the entry out, so the first compression 3 row also covers a file
        // without it, which counts as one-dimensional.
        if (c.t4Options) ifd.add(292, Type::Long, {c.t4Options});
        const Described d = describe(b);
        ASSERT_EQ(d.status, FLT_OK) << c.compression << "/" << c.photometric;
        EXPECT_EQ(d.info.format, c.format) << c.compression << "/" << c.photometric;
        EXPECT_EQ(d.name, c.name) << c.compression;
        EXPECT_EQ(d.info.infoFlags & INFO_CCITT_FAX, c.flags) << c.compression;
    }
}

TEST(FltInfo, RefusedCompressionsAreNotRecognised) {
    for (uint16_t compression : {6, 7, 34709}) {
        TiffBuilder b;
        addPage(b, 8, 8, compression, 2);
        EXPECT_EQ(describe(b).status, FLT_NOT_RECOGNISED) << compression;
    }
}

TEST(FltInfo, VariantFilesAreDescribedAsSuch) {
    TiffBuilder b;
    b.version(12622);
    addPage(b, 1728, 2200, 4, 0);
    const Described d = describe(b);
    ASSERT_EQ(d.status, FLT_OK);
    // The variant has its own format code but keeps the Group 4 name, and INFO_CCITT_FAX stays
    // clear, unlike compression 4 in an ordinary file.
    EXPECT_EQ(d.info.format, uint32_t(FMT_TIF_G4_VARIANT));
    EXPECT_EQ(d.name, "CCITT Group 4 Fax");
    EXPECT_EQ(d.info.infoFlags & INFO_CCITT_FAX, 0u);
}

TEST(FltInfo, RecordFields) {
    TiffBuilder b(ByteOrder::Big);
    addPage(b, 640, 480, 1, 1, 1)
        .add(274, Type::Short, {3})
        .add(282, Type::Rational, {300, 1})
        .add(283, Type::Rational, {150, 1});
    Described d = describe(b);
    ASSERT_EQ(d.status, FLT_OK);
    EXPECT_EQ(d.info.width, 640);
    EXPECT_EQ(d.info.height, 480);
    EXPECT_EQ(d.info.bitsPerPixel, 1);
    // 640 pixels at 1 bit take 80 bytes a row, and 80 x 480 = 38400.
    EXPECT_EQ(d.info.imageSize, 38400u);
    EXPECT_EQ(d.info.viewPerspective, 3u);
    EXPECT_EQ(d.info.xResolution, 300);
    EXPECT_EQ(d.info.yResolution, 150);
    EXPECT_EQ(d.info.colorOrder, 1);
    EXPECT_EQ(d.info.pageNumber, 1u);

    // Sizes are bytes per row times rows: three 16-bit samples give 640 x 6 = 3840 a row. The grey
    // flag is expected at 8 bits but not at 16, although neither page has a ColorMap.
    struct Depth {
        uint16_t bits, samples, photometric;
        int32_t colorOrder;
        uint32_t imageSize, grayFlag;
    } depths[] = {
        {8, 3, 2, 0, 1920 * 480, 0},
        {8, 1, 1, 1, 640 * 480, INFO_GRAY_WITHOUT_COLORMAP},
        {16, 1, 1, 2, 1280 * 480, 0},
        {16, 3, 2, 0, 3840 * 480, 0},
    };
    for (const Depth& depth : depths) {
        TiffBuilder rgb;
        addPage(rgb, 640, 480, 1, depth.photometric, depth.bits, depth.samples);
        d = describe(rgb);
        EXPECT_EQ(d.info.colorOrder, depth.colorOrder) << depth.bits << "x" << depth.samples;
        EXPECT_EQ(d.info.imageSize, depth.imageSize) << depth.bits << "x" << depth.samples;
        EXPECT_EQ(d.info.infoFlags & INFO_GRAY_WITHOUT_COLORMAP, depth.grayFlag);
    }
}

TEST(FltInfo, PagesAndPageCounts) {
    TiffBuilder five;
    // Widths run from 10 to 14, so a width of 9 + page proves which page was described,
    // independently of the number the record reports.
    for (int i = 0; i < 5; ++i) addPage(five, 10 + i, 10, 1, 1);
    // Page 0 means the first page and 9 falls back to the last. Without counting, the total is
    // just the page reached, as in the first row's 1 for a file of five; pages 5 and 9 reach the
    // end, so their total is 5 either way.
    struct Case {
        int32_t page;
        bool count;
        uint32_t described, total;
    } cases[] = {{0, false, 1, 1}, {1, true, 1, 5}, {3, true, 3, 5}, {5, false, 5, 5},
                 {9, true, 5, 5}, {9, false, 5, 5}};
    for (const Case& c : cases) {
        const Described d = describe(five, c.page, c.count);
        ASSERT_EQ(d.status, FLT_OK);
        EXPECT_EQ(d.info.pageNumber, c.described) << c.page;
        EXPECT_EQ(d.info.totalPages, c.total) << c.page;
        EXPECT_EQ(d.info.width, int32_t(9 + c.described)) << c.page;
    }
    TiffBuilder two;
    addPage(two, 8, 8, 1, 1);
    addPage(two, 8, 8, 1, 1);
    const Described d = describe(two, 4, true);
    EXPECT_EQ(d.info.pageNumber, 2u);
    EXPECT_EQ(d.info.totalPages, 2u);
}

TEST(FltInfo, PrivatePagesWithoutSiblingStripsAreNotRecognised) {
    TiffBuilder b;
    b.addIfd().add(256, Type::Short, {8}).add(257, Type::Short, {8}).add(259, Type::Short, {33001});
    const Described d = describe(b);
    EXPECT_TRUE(d.status == FLT_NOT_RECOGNISED || d.status == FLT_ERR_NO_PRIVATE_CODEC) << d.status;
}

TEST(FltInfo, DamagedFilesAreNotRecognisedAndLeakNothing) {
    // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    std::mt19937 random(7);
    TiffBuilder good;
    addPage(good, 33, 17, 5, 2, 8, 3).add(320, Type::Short, {0}).withCount(0).valueField(0);
    const std::vector<uint8_t> bytes = good.build();
    // Starts with an empty file and keeps 3 bytes more each time. A late cut may still leave
    // enough to describe, so FLT_OK is accepted too.
    for (size_t cut = 0; cut < bytes.size(); cut += 3) {
        TempFile file(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
        InfoCall call(file.path());
        KernelCounters before, after;
        kernelGetCounters(&before);
        const Status status = fltInfo(call.request());
        kernelGetCounters(&after);
        EXPECT_TRUE(status == FLT_OK || status == FLT_NOT_RECOGNISED) << cut << ": " << status;
        EXPECT_EQ(after.liveBlocks, before.liveBlocks) << cut;
    }
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> noisy = bytes;
        for (int flips = 0; flips < 4; ++flips) noisy[random() % noisy.size()] = uint8_t(random());
        TempFile file(noisy);
        InfoCall call(file.path(), 1 + int32_t(random() % 3));
        call.countPages();
        KernelCounters before, after;
        kernelGetCounters(&before);
        const Status status = fltInfo(call.request());
        kernelGetCounters(&after);
        EXPECT_LE(status, FLT_OK);
        EXPECT_EQ(after.liveBlocks, before.liveBlocks) << round;
    }
}

TEST(FltInfo, FaultSweepReleasesEverything) {
    TiffBuilder b;
    for (int i = 0; i < 3; ++i) addPage(b, 20, 20, 5, 2, 8, 3).add(34665, Type::Long, {8});
    TempFile file(b.build());
    InfoCall call(file.path(), 2);
    call.countPages();
    faultSweepAll(
        [&] {
            // The body may run many times on one InfoCall, so it resets the call first and an
            // earlier result cannot pass for a new one.
            call.reset();
            return fltInfo(call.request());
        },
        {FLT_OK, FLT_NOT_RECOGNISED, FLT_ERR_NOMEM, FLT_ERR_SEEK, FLT_ERR_READ}, "fltInfo");
}

}  // namespace
}  // namespace testkit

namespace testkit {
namespace {

// No page of an impossible size reaches the host.
TEST(FltInfo, ImpossibleSizesAreNotDescribed) {
    // 0x80000000 is one more than a signed 32-bit field can hold, and a zero in either dimension
    // is refused even when the other is 1.
    struct Case {
        uint32_t width, height;
    } cases[] = {{0x80000000u, 8}, {8, 0x80000000u}, {0, 0}, {0, 1}, {1, 0}, {0xFFFFFFFFu, 1}};
    for (const Case& c : cases) {
        TiffBuilder b;
        addPage(b, 8, 8, 1, 1).set(256, Type::Long, {c.width}).set(257, Type::Long, {c.height});
        EXPECT_EQ(describe(b).status, FLT_NOT_RECOGNISED) << c.width << " x " << c.height;
    }
}

// A chain whose last link is broken keeps every page it reached; a chain
// that loops counts the same pages from every page; a walk whose visited
// set cannot grow fails instead of describing another page.
TEST(FltInfo, BrokenAndLoopingChainsCountTheirPages) {
    // The first link points far past the end of this small file and the second is also above the
    // signed 32-bit range. Both hang on the fifth page, so all five still count.
    for (uint32_t badLink : {0x00FFFFF0u, 0x80000000u}) {
        TiffBuilder five;
        for (int i = 0; i < 5; ++i) addPage(five, 10 + i, 10, 1, 1);
        five.ifd(4).nextIfd(badLink);
        for (int32_t page : {1, 5, 7}) {
            const Described d = describe(five, page, true);
            ASSERT_EQ(d.status, FLT_OK) << page;
            EXPECT_EQ(d.info.totalPages, 5u) << page;
            EXPECT_EQ(d.info.pageNumber, uint32_t(page < 5 ? page : 5)) << page;
        }
    }
    TiffBuilder loop;
    for (int i = 0; i < 3; ++i) addPage(loop, 10 + i, 10, 1, 1);
    // The third page links back to the first. The total must be 3 even when page 1 is asked for,
    // and the width shows which page the walk stopped at.
    loop.ifd(2).linkTo(loop.ifd(0));
    for (int32_t page = 1; page <= 3; ++page) {
        const Described d = describe(loop, page, true);
        EXPECT_EQ(d.info.totalPages, 3u) << page;
        EXPECT_EQ(d.info.width, 9 + page) << page;
    }
}

TEST(FltInfo, AWalkThatCannotGetMemoryFails) {
    TiffBuilder forty;
    for (int i = 0; i < 40; ++i) addPage(forty, 10 + i, 10, 1, 1);
    TempFile file(forty.build());
    InfoCall call(file.path(), 40);
    // The descriptor is the first block; the visited set's table the second.
    kernelPlanFault(KERNEL_FAULT_ALLOC, 2);
    EXPECT_EQ(fltInfo(call.request()), FLT_ERR_NOMEM);
    // Clearing the plan and resetting the call lets the same file succeed, which shows that the
    // failure left nothing behind. Page 40 is 10 + 39 = 49 wide.
    kernelPlanFault(KERNEL_FAULT_NONE, 0);
    call.reset();
    ASSERT_EQ(fltInfo(call.request()), FLT_OK);
    EXPECT_EQ(call.info().width, 49);
}

}  // namespace
}  // namespace testkit
