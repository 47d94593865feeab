/*
 * Checks how one IFD becomes an ImageDescriptor: depths, strip arrays, resolution, orientation,
 * YCbCr data and the private tags 33465 to 33467. Tests build a small file, often through page,
 * open it as an OpenedTiff and interpret it in Full or Summary mode; the result lands in
 * tiff.descriptor. Success is 1, which is also FLT_OK; 0 refuses the page, and other values name a
 * specific error. Refused pages must leave no strip arrays and no live blocks behind, and the last
 * test makes the reads and seeks of an interpretation fail one after another.
 */
#include <gtest/gtest.h>

#include "kernel/kernel_diagnostics.h"
#include "tiff/byte_order.h"
#include "tiff_file.h"

namespace testkit {
namespace {

// A page of the given size with one strip of `stripBytes` bytes.
IfdBuilder& page(TiffBuilder& b, int width, int height, uint32_t stripBytes = 64) {
    // StripOffsets and StripByteCounts both refer to this blob through the builder, so offset and
    // length agree with the file that gets built. Callers add further entries to the returned IFD
    // or replace these.
    BlobRef strip = b.addBlob(std::vector<uint8_t>(stripBytes, 0x55));
    return b.addIfd()
        .add(256, Type::Long, {width})
        .add(257, Type::Long, {height})
        .add(273, Type::Long, {strip})
        .add(279, Type::Long, {Value::sizeOf(strip)});
}

TEST(ImageDescriptor, DefaultsAndDerivedDepths) {
    // bitsPerPixel is the depth described and totalBits what a pixel takes in the file: 8-bit CMYK
    // stores 4 x 8 = 32 bits but is described as 24. Three samples of 5 bits make 15 and round up
    // to 16. In the clipped row both 8-bit samples are extra, so 16 - 16 leaves 0 bits and the
    // page must be refused.
    struct Case {
        const char* name;
        void (*tags)(IfdBuilder&);
        int bitsPerPixel, totalBits, extraBits, count;
    } cases[] = {
        {"no BitsPerSample", [](IfdBuilder&) {}, 1, 1, 0, 0},
        {"RGB from one value", [](IfdBuilder& i) {
             i.add(258, Type::Short, {8}).add(277, Type::Short, {3});
         }, 24, 24, 0, 3},
        {"RGB plus alpha", [](IfdBuilder& i) {
             i.add(258, Type::Short, {8, 8, 8, 8}).add(277, Type::Short, {4}).add(338, Type::Short, {2});
         }, 32, 32, 0, 4},
        {"CMYK", [](IfdBuilder& i) {
             i.add(258, Type::Short, {8, 8, 8, 8}).add(262, Type::Short, {5}).add(277, Type::Short, {4});
         }, 24, 32, 0, 4},
        {"4-bit CMYK stays describable", [](IfdBuilder& i) {
             i.add(258, Type::Short, {1, 1, 1, 1}).add(262, Type::Short, {5}).add(277, Type::Short, {4});
         }, 4, 4, 0, 4},
        {"Group 3 overrides the depth", [](IfdBuilder& i) {
             i.add(258, Type::Short, {8}).add(259, Type::Short, {3});
         }, 1, 1, 0, 1},
        {"stored 0 counts as 8", [](IfdBuilder& i) { i.add(258, Type::Short, {0}); }, 8, 8, 0, 1},
        {"5-5-5 rounds to 16", [](IfdBuilder& i) {
             i.add(258, Type::Short, {5, 5, 5}).add(277, Type::Short, {3});
         }, 16, 16, 0, 3},
        {"BYTE values inline", [](IfdBuilder& i) {
             i.add(258, Type::Byte, {8, 8, 8}).add(277, Type::Short, {3});
         }, 24, 24, 0, 3},
        {"LONG values at an offset", [](IfdBuilder& i) {
             i.add(258, Type::Long, {16, 16, 16}).add(277, Type::Short, {3});
         }, 48, 48, 0, 3},
        {"extra samples beyond the stored values are clipped", [](IfdBuilder& i) {
             i.add(258, Type::Short, {8, 8}).add(277, Type::Short, {2}).add(338, Type::Short, {1, 1, 1});
         }, 0, 16, 16, 2},
    };
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        for (const Case& c : cases) {
            TiffBuilder b(order);
            // The deepest row needs 10 x 10 pixels of 48 bits, which is 600 bytes, so a strip of
            // 1000 covers each case and its length cannot decide the outcome.
            c.tags(page(b, 10, 10, 1000));
            OpenedTiff tiff(b);
            ASSERT_EQ(tiff.interpret(InterpretMode::Full), c.bitsPerPixel >= 1 ? 1 : 0) << c.name;
            if (c.bitsPerPixel < 1) continue;
            const ImageDescriptor& d = tiff.descriptor;
            EXPECT_EQ(d.bitsPerPixel, c.bitsPerPixel) << c.name;
            EXPECT_EQ(d.totalBits, c.totalBits) << c.name;
            EXPECT_EQ(d.extraBits, c.extraBits) << c.name;
            EXPECT_EQ(d.bitsPerSampleCount, c.count) << c.name;
        }
    }
}

TEST(ImageDescriptor, StripArrays) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        TiffBuilder b(order);
        BlobRef data = b.addBlob(std::vector<uint8_t>(300, 1));
        b.addIfd()
            .add(256, Type::Short, {10})
            .add(257, Type::Short, {30})
            .add(273, Type::Long, {100, 200, 300})
            .add(279, Type::Short, {100, 100, 100});
        (void)data;
        OpenedTiff tiff(b);
        ASSERT_EQ(tiff.interpret(InterpretMode::Full), 1);
        const ImageDescriptor& d = tiff.descriptor;
        ASSERT_EQ(d.stripCount, 3u);
        EXPECT_EQ(d.stripOffsets[2], 300u);
        EXPECT_EQ(d.stripByteCounts[0], 100u);
        EXPECT_EQ(d.stripByteCounts[2], 100u);
        // Reads one element past the three strips: the array must have room for stripCount + 1
        // entries, with a 0 after the last strip.
        EXPECT_EQ(d.stripByteCounts[3], 0u);
        // Summary mode reads no strips for ordinary pages.
        ASSERT_EQ(tiff.interpret(InterpretMode::Summary), 1);
        EXPECT_EQ(tiff.descriptor.stripOffsets, nullptr);
    }
}

TEST(ImageDescriptor, SynthesisedByteCounts) {
    TiffBuilder b;
    b.addBlob(std::vector<uint8_t>(200, 0));
    b.addIfd().add(256, Type::Short, {100}).add(257, Type::Short, {10}).add(273, Type::Long, {8, 60});
    OpenedTiff tiff(b);
    ASSERT_EQ(tiff.interpret(InterpretMode::Full), 1);
    // Without StripByteCounts only one strip is kept although two offsets are stored. Rounding
    // each row separately would give 13 x 10 = 130 bytes instead of 125.
    EXPECT_EQ(tiff.descriptor.stripCount, 1u);
    EXPECT_EQ(tiff.descriptor.stripByteCounts[0], 125u);  // 100 x 10 at 1 bit, rounded once
}

TEST(ImageDescriptor, ResolutionOrientationAndFlags) {
    TiffBuilder b(ByteOrder::Big);
    page(b, 10, 10)
        .add(274, Type::Short, {6})
        .add(282, Type::Rational, {300, 1})
        .add(283, Type::Rational, {600, 0})  // zero denominator: unchanged
        .add(296, Type::Short, {3})
        .add(339, Type::Short, {2})
        .add(34665, Type::Long, {8});
    OpenedTiff tiff(b);
    ASSERT_EQ(tiff.interpret(InterpretMode::Summary), 1);
    const ImageDescriptor& d = tiff.descriptor;
    EXPECT_EQ(d.xResolution, 762);
    EXPECT_EQ(d.yResolution, 0);
    EXPECT_EQ(d.orientation, 6);
    EXPECT_EQ(d.orientationCode, 4u);
    // SampleFormat 2 sets DESC_SIGNED, the presence of the Exif pointer sets DESC_EXIF, and the
    // lack of a ColorMap entry sets DESC_NO_COLORMAP.
    EXPECT_TRUE(d.flags & DESC_SIGNED);
    EXPECT_TRUE(d.flags & DESC_EXIF);
    EXPECT_TRUE(d.flags & DESC_NO_COLORMAP);
}

TEST(ImageDescriptor, PrivateOrientationMapsOldCodes) {
    // Pairs of stored value and resulting TIFF orientation. 0 to 3 are translated, 5 stays as it
    // is, and 12, outside the eight TIFF orientations, ends as 8.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 8}, {2, 3}, {3, 6}, {5, 5}, {12, 8}};
    for (auto [stored, orientation] : cases) {
        TiffBuilder b;
        page(b, 4, 4).add(33465, Type::Short, {stored});
        OpenedTiff tiff(b);
        ASSERT_EQ(tiff.interpret(InterpretMode::Summary), 1);
        EXPECT_EQ(tiff.descriptor.orientation, orientation) << stored;
    }
}

TEST(ImageDescriptor, VariantFileDefaultsToGroup4) {
    TiffBuilder b;
    b.version(12622);
    page(b, 16, 16);
    OpenedTiff tiff(b);
    ASSERT_EQ(tiff.interpret(InterpretMode::Summary), 1);
    EXPECT_EQ(tiff.descriptor.compression, 4);
    EXPECT_EQ(tiff.descriptor.totalBits, 1);
}

TEST(ImageDescriptor, YcbcrEntries) {
    // Failures come in two kinds. A wrong type, count or subsampling factor ends with a specific
    // error, while ReferenceBlackWhite pairs that form no usable range, such as black 200 above
    // white 100, give a plain 0. A white of 256 lies just above 255, the largest 8-bit value.
    struct Case {
        const char* name;
        void (*tags)(IfdBuilder&);
        int32_t result;
    } cases[] = {
        {"subsampling 2,3", [](IfdBuilder& i) { i.add(530, Type::Short, {2, 3}); }, FLT_ERR_RANGE},
        {"subsampling as LONG", [](IfdBuilder& i) { i.add(530, Type::Long, {2}); }, FLT_ERR_IMAGE_TYPE},
        {"white of 256", [](IfdBuilder& i) {
             i.add(532, Type::Rational, {0, 1, 256, 1, 128, 1, 255, 1, 128, 1, 255, 1});
         }, 0},
        {"black above white", [](IfdBuilder& i) {
             i.add(532, Type::Rational, {0, 1, 255, 1, 200, 1, 100, 1, 128, 1, 255, 1});
         }, 0},
        {"SubIFDs as SHORT", [](IfdBuilder& i) { i.add(330, Type::Short, {8}); }, FLT_ERR_IMAGE_TYPE},
        {"SubIFDs count 3", [](IfdBuilder& i) { i.add(330, Type::Long, {8, 8, 8}); }, FLT_ERR_IMAGE_TYPE},
    };
    for (const Case& c : cases) {
        TiffBuilder b;
        c.tags(page(b, 8, 8).add(262, Type::Short, {6}));
        OpenedTiff tiff(b);
        EXPECT_EQ(tiff.interpret(InterpretMode::Full), c.result) << c.name;
        EXPECT_EQ(tiff.descriptor.stripOffsets, nullptr) << c.name;
    }
}

TEST(ImageDescriptor, YcbcrCoefficientsInThousandths) {
    // 2126/10000 is 212.6 thousandths and is cut to 212; with 715 and 72 the sum is 999, not 1000,
    // so the descriptor falls back to 299, 587 and 114. The table holds the values before that
    // fallback, and the sum test in the loop decides which set to expect.
    struct Case {
        std::initializer_list<Value> rationals;
        int32_t red, green, blue;
    } cases[] = {
        {{299, 1000, 587, 1000, 114, 1000}, 299, 587, 114},
        {{2126, 10000, 7152, 10000, 722, 10000}, 212, 715, 72},   // common denominator, sum 999: defaults
        {{21, 100, 72, 100, 7, 100}, 210, 720, 70},
        {{1, 4, 1, 2, 1, 4}, 250, 500, 250},                      // different denominators
        {{1, 1, 0, 1, 0, 1}, 299, 587, 114},                      // green 0 would divide by zero
    };
    for (const Case& c : cases) {
        TiffBuilder b;
        page(b, 8, 8).add(262, Type::Short, {6}).add(529, Type::Rational, c.rationals);
        OpenedTiff tiff(b);
        ASSERT_EQ(tiff.interpret(InterpretMode::Full), 1);
        const int32_t* k = tiff.descriptor.ycbcrCoeff;
        const bool valid = c.red + c.green + c.blue == 1000;
        EXPECT_EQ(k[0], valid ? c.red : 299);
        EXPECT_EQ(k[1], valid ? c.green : 587);
        EXPECT_EQ(k[2], valid ? c.blue : 114);
    }
}

TEST(ImageDescriptor, HostileValuesFailTheInterpretation) {
    // Two rows aim at 32-bit arithmetic. 0x40000001 LONGs take 0x100000004 bytes, which would wrap
    // to 4, and 1000 LONGs at 0x7FFFFF00 end at 0x80000EA0, above the signed range. Sizes have to
    // be compared with the file without such wrapping.
    struct Case {
        const char* name;
        void (*tags)(TiffBuilder&, IfdBuilder&);
    } cases[] = {
        {"nine BitsPerSample values", [](TiffBuilder&, IfdBuilder& i) {
             i.add(258, Type::Short, {8, 8, 8, 8, 8, 8, 8, 8, 8});
         }},
        {"SamplesPerPixel 9", [](TiffBuilder&, IfdBuilder& i) { i.add(277, Type::Short, {9}); }},
        {"strip array larger than the file", [](TiffBuilder&, IfdBuilder& i) {
             i.set(273, Type::Long, {8}).add(273, Type::Long, {8}).withCount(0x40000001).valueField(8);
         }},
        {"byte counts past the end", [](TiffBuilder&, IfdBuilder& i) {
             i.remove(279).add(279, Type::Long, {1}).withCount(1000).valueField(0x7FFFFF00);
         }},
        {"ColorMap beyond the file", [](TiffBuilder&, IfdBuilder& i) {
             i.add(320, Type::Short, {0}).withCount(768).valueField(0x100000);
         }},
        {"private strip order index out of range", [](TiffBuilder&, IfdBuilder& i) {
             i.set(273, Type::Long, {8, 9}).set(279, Type::Long, {1, 1})
                 .add(33466, Type::Short, {1, 0}).add(33467, Type::Short, {0, 2});
         }},
        {"private strip order count differs", [](TiffBuilder&, IfdBuilder& i) {
             i.add(33466, Type::Short, {1, 0}).add(33467, Type::Short, {0, 1, 0});
         }},
        {"IFD runs past the end", [](TiffBuilder&, IfdBuilder& i) { i.entryCountOverride(60); }},
        {"zero width", [](TiffBuilder&, IfdBuilder& i) { i.set(256, Type::Long, {0}); }},
        {"image size above 2 GiB", [](TiffBuilder&, IfdBuilder& i) {
             i.set(256, Type::Long, {100000}).set(257, Type::Long, {100000}).add(258, Type::Short, {8})
                 .remove(279);
         }},
    };
    for (const Case& c : cases) {
        TiffBuilder b;
        IfdBuilder& ifd = page(b, 8, 8);
        c.tags(b, ifd);
        OpenedTiff tiff(b);
        // Counted after the file is open, so blocks held by OpenedTiff are in both readings and
        // only those left by interpret make a difference.
        KernelCounters before, after;
        kernelGetCounters(&before);
        EXPECT_EQ(tiff.interpret(InterpretMode::Full), 0) << c.name;
        kernelGetCounters(&after);
        EXPECT_EQ(tiff.descriptor.stripOffsets, nullptr) << c.name;
        EXPECT_EQ(tiff.descriptor.stripByteCounts, nullptr) << c.name;
        EXPECT_EQ(after.liveBlocks, before.liveBlocks) << c.name;
    }
}

TEST(ImageDescriptor, PrivateStripOrderReordersStripsAndFlags) {
    TiffBuilder b(ByteOrder::Big);
    b.addBlob(std::vector<uint8_t>(64, 0));
    b.addIfd()
        .add(256, Type::Short, {8})
        .add(257, Type::Short, {8})
        .add(273, Type::Long, {10, 20, 30})
        .add(279, Type::Long, {1, 2, 3})
        .add(33466, Type::Short, {1, 0, 1})
        .add(33467, Type::Short, {2, 0, 1});
    OpenedTiff tiff(b);
    ASSERT_EQ(tiff.interpret(InterpretMode::Full), 1);
    const ImageDescriptor& d = tiff.descriptor;
    EXPECT_EQ(d.compression, 4);
    ASSERT_EQ(d.stripCount, 3u);
    // The order 2, 0, 1 names the stored strip for each place: place 0 takes offset 30, place 1
    // takes offset 10 with count 1, and place 2 takes offset 20. The flags 1, 0, 1 move the same
    // way and become 1, 1, 0.
    EXPECT_EQ(d.stripOffsets[0], 30u);
    EXPECT_EQ(d.stripByteCounts[1], 1u);
    ASSERT_NE(d.stripFlags, nullptr);
    EXPECT_EQ(d.stripFlags[0], 1);
    EXPECT_EQ(d.stripFlags[1], 1);
    EXPECT_EQ(d.stripFlags[2], 0);
}

TEST(ImageDescriptor, SummaryModeReadsPrivateStripsFoundLater) {
    TiffBuilder b;
    // Tag 33466 comes after StripOffsets and StripByteCounts, so Summary mode learns that the page
    // is private when the strip entries have already gone by, and their arrays must still be
    // filled.
    page(b, 8, 8).add(33466, Type::Short, {33001});
    OpenedTiff tiff(b);
    ASSERT_EQ(tiff.interpret(InterpretMode::Summary), 1);
    EXPECT_EQ(tiff.descriptor.compression, 33001);
    ASSERT_NE(tiff.descriptor.stripOffsets, nullptr);
    EXPECT_EQ(tiff.descriptor.stripByteCounts[0], 64u);
}

}  // namespace
}  // namespace testkit

namespace testkit {
namespace {

// A StripOffsets entry of no values once made the synthesised byte count
// claim a strip that the offsets array did not hold.
TEST(ImageDescriptor, StripArraysWithoutValuesHoldNoStrips) {
    TiffBuilder b;
    b.addIfd()
        .add(256, Type::Short, {10})
        .add(257, Type::Short, {10})
        .add(273, Type::Long, {8})
        .withCount(0);
    OpenedTiff tiff(b);
    ASSERT_EQ(tiff.interpret(InterpretMode::Full), 1);
    EXPECT_EQ(tiff.descriptor.stripOffsets, nullptr);
    EXPECT_EQ(tiff.descriptor.stripCount, 0u);
}

}  // namespace
}  // namespace testkit

namespace testkit {
namespace {

// BitsPerSample (and SampleFormat) read at the size of their stored type,
// inline or at an offset, in either byte order.
TEST(ImageDescriptor, SampleValuesAreReadAtTheirTypesSize) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        for (Type type : {Type::Byte, Type::Short, Type::SShort, Type::Long, Type::SLong}) {
            TiffBuilder b(order);
            // 8 x 8 pixels of four bytes fill the strip. Four BYTE values fit inside the entry,
            // while four SHORTs (8 bytes) and four LONGs (16 bytes) lie at an offset, so the loop
            // covers both places in both byte orders.
            IfdBuilder& ifd = page(b, 8, 8, 8 * 8 * 4);
            ifd.add(258, type, {8, 8, 8, 8}).add(277, Type::Short, {4}).add(262, Type::Short, {2})
                .add(339, type, {2, 2, 2, 2});
            OpenedTiff tiff(b);
            ASSERT_EQ(tiff.interpret(InterpretMode::Full), FLT_OK) << int(type);
            EXPECT_EQ(tiff.descriptor.bitsPerSampleCount, 4) << int(type);
            EXPECT_EQ(tiff.descriptor.totalBits, 32) << int(type);
            EXPECT_NE(tiff.descriptor.flags & DESC_SIGNED, 0u) << "signed RGB, type " << int(type);
        }
    }
}

// A BitsPerSample above 64 (a 162-byte file claiming a 65524-bit extra
// sample) fails the interpretation instead of costing a huge row per row.
TEST(ImageDescriptor, BitsPerSampleAboveSixtyFourFails) {
    TiffBuilder b;
    IfdBuilder& ifd = page(b, 200, 200);
    // 8 + 65524 bits per pixel would make a row of 200 pixels 1,638,300 bytes long.
    ifd.add(258, Type::Short, {8, 65524}).add(277, Type::Short, {2}).add(338, Type::Short, {0});
    OpenedTiff tiff(b);
    EXPECT_EQ(tiff.interpret(InterpretMode::Full), 0);
    TiffBuilder b64;
    // 64 itself is still allowed. The strip has 64 bytes where 8 x 8 such pixels need 512, so a
    // short strip alone does not fail the interpretation.
    page(b64, 8, 8).add(258, Type::Short, {64});
    OpenedTiff fits(b64);
    EXPECT_EQ(fits.interpret(InterpretMode::Full), FLT_OK);
}

// The flags of the private compression tag: one byte per strip whether or
// not a strip order follows (a strip without a value gets 0).
TEST(ImageDescriptor, PrivateFlagsHoldOneBytePerStrip) {
    TiffBuilder b;
    b.addIfd()
        .add(256, Type::Long, {8})
        .add(257, Type::Long, {8})
        .add(273, Type::Long, {8, 16, 24, 32})
        .add(279, Type::Long, {8, 8, 8, 8})
        .add(33466, Type::Short, {1, 0});
    OpenedTiff tiff(b);
    ASSERT_EQ(tiff.interpret(InterpretMode::Full), FLT_OK);
    ASSERT_EQ(tiff.descriptor.stripCount, 4u);
    ASSERT_NE(tiff.descriptor.stripFlags, nullptr);
    // Four elements are read although the tag stores two values, so the array must be sized by
    // stripCount and not by the tag's own count.
    const uint8_t* flags = tiff.descriptor.stripFlags;
    EXPECT_EQ((std::vector<uint8_t>{flags[0], flags[1], flags[2], flags[3]}),
              (std::vector<uint8_t>{1, 0, 0, 0}));
}

// Centimetres convert from the rational itself: 28.35 px/cm is 72 dpi.
TEST(ImageDescriptor, CentimetresConvertFromTheRational) {
    // Results are rounded to the nearest: 118.11 x 2.54 = 299.9994 gives 300, and 2.54 / 3 = 0.85
    // gives 1. Cutting 28.35 to 28 first would give 71 instead of 72.
    struct Case {
        uint32_t numerator, denominator;
        int32_t dpi;
    } cases[] = {{2835, 100, 72}, {300, 1, 762}, {11811, 100, 300}, {1, 3, 1}};
    for (const Case& c : cases) {
        TiffBuilder b;
        page(b, 8, 8)
            .add(282, Type::Rational, {c.numerator, c.denominator})
            .add(283, Type::Rational, {c.numerator, c.denominator})
            .add(296, Type::Short, {3});
        OpenedTiff tiff(b);
        ASSERT_EQ(tiff.interpret(InterpretMode::Summary), FLT_OK);
        EXPECT_EQ(tiff.descriptor.xResolution, c.dpi) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(tiff.descriptor.yResolution, c.dpi) << c.numerator << "/" << c.denominator;
    }
}

// Inches keep the whole part of the rational; a quotient the record's
// signed field cannot hold is its largest value, never a negative one.
TEST(ImageDescriptor, InchResolutionsStayPositive) {
    // Unlike centimetres, inches are cut and not rounded: 1441 / 2 = 720.5 gives 720. 0x80000000
    // taken as a signed 32-bit number would be negative, so it is held at INT32_MAX.
    struct Case {
        uint32_t numerator, denominator;
        int32_t dpi;
    } cases[] = {{300, 1, 300}, {1441, 2, 720}, {0x7FFFFFFFu, 1, INT32_MAX},
                 {0x80000000u, 1, INT32_MAX}, {0xFFFFFFFFu, 1, INT32_MAX}};
    for (const Case& c : cases) {
        TiffBuilder b;
        page(b, 8, 8)
            .add(282, Type::Rational, {c.numerator, c.denominator})
            .add(283, Type::Rational, {c.numerator, c.denominator});
        OpenedTiff tiff(b);
        ASSERT_EQ(tiff.interpret(InterpretMode::Summary), FLT_OK);
        EXPECT_EQ(tiff.descriptor.xResolution, c.dpi) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(tiff.descriptor.yResolution, c.dpi) << c.numerator << "/" << c.denominator;
    }
}

// Values inside the file that the host fails to deliver fail the
// interpretation with the host's failure, never describe a page from
// whatever was read: the resolution, the Software string, the entries.
TEST(ImageDescriptor, HostFailuresInsideTheFileAreReported) {
    TiffBuilder b;
    // The rational takes 8 bytes and the string more than 4, so both lie at an offset and need
    // reads of their own besides the entries.
    page(b, 8, 8).add(282, Type::Rational, {300, 1}).addAscii(305, "Oi/GFX writer");
    for (KernelFaultKind kind : {KERNEL_FAULT_READ, KERNEL_FAULT_SEEK}) {
        // Fails the first operation, then the second and so on, without needing to know how many
        // there are; the loop ends at the first run in which the fault no longer fires.
        for (uint32_t nth = 1;; ++nth) {
            OpenedTiff tiff(b);
            uint32_t page = 1;
            // The walk comes before the fault is planned, so its own reads and seeks are not
            // counted and nth refers to interpretIfd alone.
            ASSERT_EQ(tiff.walk(page), FLT_OK);
            kernelPlanFault(kind, nth);
            const Status status = interpretIfd(tiff.stream, tiff.descriptor, InterpretMode::Full);
            // Asked before the plan is cleared, so that the answer belongs to this run.
            const bool fired = kernelFaultFired() != 0;
            kernelPlanFault(KERNEL_FAULT_NONE, 0);
            // Full mode may have filled the arrays, and this test calls interpretIfd directly, so
            // it releases them itself on success and failure alike.
            releaseDescriptorArrays(tiff.descriptor);
            if (!fired) {
                EXPECT_EQ(status, FLT_OK);
                break;
            }
            EXPECT_EQ(status, kind == KERNEL_FAULT_READ ? FLT_ERR_READ : FLT_ERR_SEEK) << nth;
        }
    }
}

}  // namespace
}  // namespace testkit
