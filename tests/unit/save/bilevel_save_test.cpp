// Bilevel and delegated pages through fltSave: every format loads back
// through the module to the picture's black and white (the Group 4 variant
// and the private page, which no other reader takes, included); the
// Modified Huffman page's strips are its coded rows; the Group 4 variant's
// file, tags and the caller's view perspective; the private page's strip
// is exactly what the sibling wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/modified_huffman.h"
#include "qxtif/entry_points.h"
#include "frame/module_state.h"
#include "host/fax_codec.h"
#include "qxtif/format_codes.h"
#include "qxtif/records.h"
#include "kernel/kernel_diagnostics.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support/ifd_dump.h"
#include "support/save_rig.h"
#include "tiff/tiff_codes.h"

namespace testkit {
namespace {

// Rows with 1 for black, the bits past the width cleared.
std::vector<uint8_t> inkRows(std::vector<uint8_t> rows, int32_t width, bool zeroIsBlack) {
    // Width 37 takes 5 bytes with 5 bits used in the last, so its mask is 0xF8. Width 1728 fills
    // 216 bytes exactly, tail is 0 and no mask is applied. The rows must be packed without
    // padding, since a row's last byte is found by its index alone.
    const size_t rowBytes = (size_t(width) + 7) / 8;
    const uint32_t tail = uint32_t(width) % 8;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Inverting comes before masking, because it turns cleared bits past the width into ones,
        // which the mask then removes.
        if (zeroIsBlack) rows[i] = uint8_t(~rows[i]);
        if (tail && i % rowBytes == rowBytes - 1) rows[i] &= uint8_t(0xFF << (8 - tail));
    }
    return rows;
}

std::vector<uint8_t> pictureInk(const RowPicture& picture) {
    // A picture without a palette counts as black first. Otherwise the first component of entry 0
    // decides, which is enough for palettes of pure black and white.
    return inkRows(picture.rows, picture.width, picture.palette.empty() || picture.palette[0] == 0);
}

// The page loaded through the module, as ink.
std::vector<uint8_t> loadedInk(const std::string& path, int32_t page, int32_t width, int32_t height,
                               Status& status) {
    LoadCall load(path, width, height, 1);
    load.page(page).colorCount(2);
    status = fltLoad(load.request());
    const std::vector<uint8_t> palette = load.palette();
    // Loaded palette entries are four bytes apart, so the second colour starts at byte 4. The
    // darker sum of three components is black, and a palette too short for two colours is read as
    // black first.
    const bool zeroIsBlack =
        palette.size() < 8 || palette[0] + palette[1] + palette[2] < palette[4] + palette[5] + palette[6];
    // inkRows finds row ends by dividing by the packed row size, so the loaded rows are fetched at
    // that size and not at the bitmap's own stride.
    return inkRows(load.rows().packedRows((size_t(width) + 7) / 8), width, zeroIsBlack);
}

const int32_t kBilevelFormats[] = {FMT_TIF_MH, FMT_TIF_G3_1D, FMT_TIF_G3_2D,
                                   FMT_TIF_G4, FMT_TIF_G4_VARIANT, FMT_TIF_PRIVATE};

TEST(BilevelSave, EveryFormatLoadsBackToThePicturesInk) {
    for (const int32_t format : kBilevelFormats) {
        // This format is written by a sibling module, so it can be tried only where that module
        // offers a save function.
        if (format == int32_t(FMT_TIF_PRIVATE) && !privateSibling().save) continue;
        for (const bool whiteFirst : {false, true}) {
            // Width 1 leaves seven unused bits in its byte, 37 ends inside a byte, and 1728 ends
            // on a byte boundary.
            for (const int32_t width : {1, 37, 1728}) {
                SCOPED_TRACE(std::string(formatName(uint32_t(format))) + (whiteFirst ? ", white first" : "") +
                             ", width " + std::to_string(width));
                RowPicture picture = makePicture(width, 23, 1, uint32_t(width));
                // Only the palette is swapped and the bits stay, so the same rows now mean the
                // opposite ink. A save that ignored the palette would load back as a negative.
                if (whiteFirst) picture.palette = {255, 255, 255, 0, 0, 0};
                TempFile file("bilevel.tif");
                SaveRig call(file.path(), picture, format);
                ASSERT_EQ(runWithoutFaults([&] { return call.run(); }, {FLT_OK}), FLT_OK);
                Status loaded;
                EXPECT_EQ(loadedInk(file.path(), 1, width, picture.height, loaded), pictureInk(picture));
                EXPECT_EQ(loaded, FLT_OK);
            }
        }
    }
}

TEST(BilevelSave, PalettesInReverseGiveTheSameCodedPage) {
    for (const int32_t format : kBilevelFormats) {
        if (format == int32_t(FMT_TIF_PRIVATE)) continue;
        SCOPED_TRACE(formatName(uint32_t(format)));
        RowPicture blackFirst = makePicture(45, 17, 1, 9);
        RowPicture whiteFirst = blackFirst;
        // Here palette and bits are both reversed, so the two pictures show the same ink and must
        // give identical files. At width 45 the inversion also flips the 3 unused bits at the end
        // of a row, so equality shows that those don't reach the coded data.
        whiteFirst.palette = {255, 255, 255, 0, 0, 0};
        for (uint8_t& b : whiteFirst.rows) b = uint8_t(~b);
        TempFile a("a.tif"), b("b.tif");
        SaveRig one(a.path(), blackFirst, format), two(b.path(), whiteFirst, format);
        ASSERT_EQ(one.run(), FLT_OK);
        ASSERT_EQ(two.run(), FLT_OK);
        EXPECT_EQ(a.read(), b.read());
        const DumpedFile dump = dumpFile(a.read());
        ASSERT_EQ(dump.ifds.size(), 1u);
        const DumpedEntry* photometric = dump.ifds[0].find(tiff::kPhotometricInterpretation);
        ASSERT_NE(photometric, nullptr);
        // The page is stored as white-is-zero whichever way round the palette was, so the saver
        // adapts the bits and not the tag.
        EXPECT_EQ(photometric->field, uint32_t(tiff::kWhiteIsZero));
    }
}

TEST(BilevelSave, ModifiedHuffmanStripsAreTheCodedRows) {
    const RowPicture picture = makePicture(100, 100, 1, 4);
    TempFile file("mh.tif");
    SaveRig call(file.path(), picture, FMT_TIF_MH);
    ASSERT_EQ(call.run(), FLT_OK);
    const std::vector<uint8_t> bytes = file.read();
    const DumpedFile dump = dumpFile(bytes);
    ASSERT_EQ(dump.ifds.size(), 1u);
    const DumpedEntry* offsets = dump.ifds[0].find(tiff::kStripOffsets);
    const DumpedEntry* counts = dump.ifds[0].find(tiff::kStripByteCounts);
    ASSERT_TRUE(offsets && counts);
    // With one row per strip, 100 rows need 100 offsets and 100 counts. The loop below indexes
    // both arrays by row and relies on this.
    ASSERT_EQ(offsets->count, 100u);
    ASSERT_EQ(counts->count, 100u);
    EXPECT_EQ(dump.ifds[0].find(tiff::kRowsPerStrip)->field, 1u);
    // Each strip is the encoder's output for its row (0 is black here: the
    // encoder writes the host's 1 bits as white).
    MhEncoder encoder{};
    ASSERT_EQ(mhEncoderInit(encoder, 100, 1), FLT_OK);
    // The bound is taken for a single row, since the buffer is used afresh for each one.
    std::vector<uint8_t> out(mhEncodedBound(100, 1));
    encoder.rowStride = uint32_t(picture.rowBytes());
    for (uint32_t y = 0; y < 100; ++y) {
        // The output fields are reset before each row, so outCount is the length of that row alone
        // and can be compared with its strip's byte count.
        encoder.outBuffer = out.data();
        encoder.outCapacity = uint32_t(out.size());
        encoder.outCount = 0;
        ASSERT_EQ(mhEncodeRows(encoder, picture.row(int32_t(y)), encoder.rowStride), MhEncoded::Done);
        const uint32_t at = offsets->number(y), n = counts->number(y);
        // Equal lengths keep n within what the encoder produced, and the next check keeps the
        // strip within the file, so std::equal reads past neither buffer.
        ASSERT_EQ(n, encoder.outCount) << "row " << y;
        ASSERT_LE(size_t(at) + n, bytes.size());
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + n, bytes.begin() + at)) << "row " << y;
    }
    mhEncoderFinish(encoder);
}

TEST(BilevelSave, AFailingRowEndsAModifiedHuffmanPageWithItsAnswer) {
    const RowPicture picture = makePicture(30, 12, 1, 2);
    TempFile file("mh.tif");
    SaveRig call(file.path(), picture, FMT_TIF_MH);
    // The picture has 12 rows, but after the failure no more are asked for, so five fetches are
    // recorded. The host's -77 must come back unchanged, with the end-of-rows call still made once
    // and the file handles closed.
    call.failRowAt(5, -77);
    EXPECT_EQ(runWithoutFaults([&] { return call.run(); }, {-77}), -77);
    EXPECT_EQ(call.calls().rowsFetched.size(), 5u);
    EXPECT_EQ(call.calls().endRows, 1);
    EXPECT_EQ(call.calls().openHandlesAtEnd, 0u);
}

TEST(BilevelSave, GroupThreeTwoDimensionalTellsTheFileItsOptions) {
    const RowPicture picture = makePicture(40, 9, 1, 3);
    for (const uint32_t options : {0u, uint32_t(OPT_REVERSED_BITS)}) {
        TempFile file("g3.tif");
        SaveRig call(file.path(), picture, FMT_TIF_G3_2D);
        call.optionFlags(options);
        ASSERT_EQ(call.run(), FLT_OK);
        const DumpedFile dump = dumpFile(file.read());
        ASSERT_EQ(dump.ifds.size(), 1u);
        const DumpedIfd& ifd = dump.ifds[0];
        // Unlike the Modified Huffman page with its strip per row, all nine rows here share one
        // strip.
        EXPECT_EQ(ifd.find(tiff::kStripOffsets)->count, 1u);
        // T4Options 5 is bit 0 plus bit 2: two-dimensional coding, and fill bits that make the
        // end-of-line codes finish on a byte boundary. The value doesn't depend on the bit order,
        // which FillOrder alone reports: 2 when reversed, otherwise 1.
        EXPECT_EQ(ifd.find(tiff::kT4Options)->field, 5u);
        EXPECT_EQ(ifd.find(tiff::kFillOrder)->field, options ? 2u : 1u);
    }
}

TEST(BilevelSave, TheGroupFourVariantFileAndTheCallersPerspective) {
    const RowPicture upright = makePicture(33, 20, 1, 6);
    // Several perspectives share a tag value: 0 and 2 both store 0, while 4 and 5 both store 3.
    // The caller's value therefore can't be worked back from the file and is checked separately on
    // the bitmap.
    struct Case {
        int32_t perspective;
        uint32_t orientationTag;  // tag 33465
    } cases[] = {{0, 0}, {2, 0}, {3, 2}, {4, 3}, {8, 1}, {5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE("perspective " + std::to_string(c.perspective));
        TempFile file("variant.tif");
        SaveRig call(file.path(), upright, FMT_TIF_G4_VARIANT);
        call.bitmap().viewPerspective = c.perspective;
        ASSERT_EQ(call.run(), FLT_OK);
        EXPECT_EQ(call.bitmap().viewPerspective, c.perspective);
        // The save leaves these two flags set in the caller's request, whereas the perspective is
        // put back. They go with the absence of PageNumber and NewSubfileType checked below.
        EXPECT_EQ(uint32_t(call.request()->options.optionFlags & (OPT_NO_PAGE_NUMBERS | OPT_NO_NEW_SUBFILE_TYPE)),
                  uint32_t(OPT_NO_PAGE_NUMBERS | OPT_NO_NEW_SUBFILE_TYPE));
        const DumpedFile dump = dumpFile(file.read());
        EXPECT_EQ(dump.version, tiff::kVariantVersion);
        ASSERT_EQ(dump.ifds.size(), 1u);
        const DumpedIfd& ifd = dump.ifds[0];
        // Compression and orientation are missing under their usual tags because this variant
        // stores them under private ones, which are checked next.
        for (uint16_t absent : {tiff::kCompression, tiff::kOrientation, tiff::kPlanarConfiguration,
                                tiff::kT4Options, tiff::kT6Options, tiff::kNewSubfileType, tiff::kPageNumber})
            EXPECT_EQ(ifd.find(absent), nullptr) << "tag " << absent;
        ASSERT_NE(ifd.find(tiff::kPrivateOrientation), nullptr);
        EXPECT_EQ(ifd.find(tiff::kPrivateOrientation)->field, c.orientationTag);
        EXPECT_EQ(ifd.find(tiff::kPrivateCompression)->field, uint32_t(tiff::kCcittGroup4));
        EXPECT_EQ(ifd.find(tiff::kPrivateStripOrder)->field, 0u);
    }
    // Failing at any point, the call gives the perspective back as well.
    TempFile file("variant.tif");
    SaveRig call(file.path(), upright, FMT_TIF_G4_VARIANT);
    // A perspective other than 0 is needed here, so that a bitmap left changed or cleared by a
    // failed save can be noticed.
    call.bitmap().viewPerspective = 4;
    const Scenario save = [&] {
        const Status status = call.run();
        // -9999 is outside the accepted statuses, so a lost perspective fails the sweep whatever
        // the save itself answered.
        return call.bitmap().viewPerspective == 4 ? status : -9999;
    };
    faultSweepAll(save, {FLT_OK, FLT_ERR_NOMEM, FLT_ERR_CREATE, FLT_ERR_WRITE, FLT_ERR_SEEK, FLT_ERR_READ});
}

TEST(BilevelSave, AFaxPageIsSavedInTheMemoryOfAFewRows) {
    // An A4 page at 300 dpi: 1.09 MB of pixels.
    const RowPicture picture = makePicture(2480, 3508, 1, 8);
    // A row of 2480 pixels is 310 bytes, and 3508 rows make 1,087,480. The limit of 102,400 below
    // is under a tenth of that, so a save that gathered the whole page would exceed it.
    const uint64_t page = uint64_t(picture.rowBytes()) * uint64_t(picture.height);
    for (const int32_t format : {FMT_TIF_MH, FMT_TIF_G3_1D, FMT_TIF_G3_2D, FMT_TIF_G4, FMT_TIF_G4_VARIANT}) {
        SCOPED_TRACE(formatName(uint32_t(format)));
        TempFile file("a4.tif");
        SaveRig call(file.path(), picture, format);
        KernelCounters before{}, after{};
        // The counters are reset for each format so that an earlier peak doesn't count, and what
        // is live at this point is subtracted so that only the save's own memory is measured.
        kernelResetCounters();
        kernelGetCounters(&before);
        ASSERT_EQ(call.run(), FLT_OK);
        kernelGetCounters(&after);
        const uint64_t peak = after.peakBytes - before.liveBytes;
        // The strip writer's 64 KB of gathered strips, coded rows, IFD values.
        EXPECT_LT(peak, 100u * 1024) << "of a page of " << page << " bytes";
    }
}

TEST(BilevelSave, ThePrivatePageHoldsWhatTheSiblingWrote) {
    if (!privateSibling().save) GTEST_SKIP() << "no private sibling";
    // This picture has 8 bits per pixel, unlike the others here, so the loaded rows are compared
    // directly at the end instead of being turned into ink first.
    const RowPicture picture = makePicture(29, 11, 8, 2);
    TempFile file("private.tif");
    SaveRig call(file.path(), picture, FMT_TIF_PRIVATE);
    ASSERT_EQ(call.run(), FLT_OK);
    const std::vector<uint8_t> bytes = file.read();
    const DumpedFile dump = dumpFile(bytes);
    ASSERT_EQ(dump.ifds.size(), 1u);
    const DumpedIfd& ifd = dump.ifds[0];
    // The tag list is compared as a whole. It has neither ImageWidth nor ImageLength, so the
    // page's directory itself doesn't tell the picture's size.
    EXPECT_EQ(ifd.tags(), (std::vector<uint16_t>{tiff::kNewSubfileType, tiff::kCompression, tiff::kStripOffsets,
                                                tiff::kStripByteCounts, tiff::kPageNumber}));
    EXPECT_EQ(ifd.find(tiff::kCompression)->field, uint32_t(tiff::kPrivateB));
    // With a single strip, offset and byte count are single values held in the entries themselves,
    // so field is the value and not a pointer to an array.
    const uint32_t at = ifd.find(tiff::kStripOffsets)->field;
    const uint32_t n = ifd.find(tiff::kStripByteCounts)->field;
    // The strip runs to the file's end and is a private file.
    EXPECT_EQ(size_t(at) + n, bytes.size());
    // Four bytes must be present before the signature is read, or the string would be built from
    // beyond the strip.
    ASSERT_GE(n, 4u);
    EXPECT_EQ(std::string(bytes.begin() + at, bytes.begin() + at + 4), "QXPV");
    LoadCall load(file.path(), picture.width, picture.height, 8);
    EXPECT_EQ(fltLoad(load.request()), FLT_OK);
    // The rows must match exactly, so the trip through the sibling's format and back has to be
    // lossless.
    EXPECT_EQ(load.rows().packedRows(picture.rowBytes()), picture.rows);
}

}  // namespace
}  // namespace testkit
