// The private sibling QXPRV27R, loaded as the TIFF module loads it and
// called through its exported entry points: on plain files of the private
// format, on the same bytes seen through a strip view of a larger file, and
// on damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/status.h"
#include "host/format_codes.h"
#include "host/host_kernel.h"
#include "kernel/kernel_diagnostics.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support/leak_checked_test.h"
#include "support/private_format.h"
#include "support/sibling_module.h"
#include "support/tiff_builder.h"

namespace {

using testkit::PrivateImage;
using testkit::PrivateRows;
using testkit::EntryPoint;
using testkit::privateSiblingModule;

const testkit::LoadedModule& sibling() { return privateSiblingModule(); }

// Holds the sibling's three exports and calls them directly. The tests build their input with the
// helpers of private_format.h, so loading is checked without relying on the sibling's own save.
class PrivateSibling : public testkit::LeakCheckedTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(sibling().loaded()) << testkit::privateSiblingFile() << " not found in " << TEST_BIN_DIR;
        info_ = sibling().find("fltInfo");
        load_ = sibling().find("fltLoad");
        save_ = sibling().find("fltSave");
        // fltSave is looked up to prove that it is exported by name; the tests here do not call
        // it.
        ASSERT_TRUE(info_ && load_ && save_) << "an entry point is not exported by name";
        // Comes after the module is loaded and searched, so that what those steps keep allocated
        // does not count as a leak.
        armLeakCheck();
    }

    // The sibling opens the request's file by name (the TIFF module's
    // InfoRequest carries its own name there).
    Status info(testkit::InfoCall& call, const std::string& name) {
        // The request keeps a pointer into the name, so the string has to outlive the call.
        call.request()->fileName = name.c_str();
        return info_(call.request());
    }
    Status load(testkit::LoadCall& call) { return load_(call.request()); }

    EntryPoint info_ = nullptr;
    EntryPoint load_ = nullptr;
    EntryPoint save_ = nullptr;
};

const char* codingName(PrivateRows coding) {
    return coding == PrivateRows::Raw ? "raw" : "run-length";
}

// Size and depth of a test picture. 37 pixels at 1 bit fill 5 bytes with three bits over, and 257
// bytes exceed the 129 that one repeat run can hold.
struct Shape {
    uint32_t width;
    uint32_t height;
    uint16_t bitsPerPixel;
};

// Odd widths, so that 1-bit rows end inside a byte and no row is a
// multiple of 4 bytes; one row wider than a run.
const Shape kShapes[] = {{37, 11, 1}, {300, 3, 1}, {21, 9, 8}, {257, 4, 8}, {13, 5, 24}, {70, 2, 24}};
const PrivateRows kCodings[] = {PrivateRows::Raw, PrivateRows::RunLength};

TEST_F(PrivateSibling, InfoDescribesEveryDepthAndCoding) {
    for (const Shape& s : kShapes)
        for (PrivateRows coding : kCodings) {
            SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + "x" +
                         std::to_string(s.bitsPerPixel) + " " + codingName(coding));
            const PrivateImage image = testkit::privatePicture(s.width, s.height, s.bitsPerPixel, 3);
            testkit::TempFile file(testkit::privateFile(image, coding), "page.qxp");
            testkit::InfoCall call(file.path());
            call.info().format = 0xABCD;  // the caller's to set
            ASSERT_EQ(info(call, file.path()), FLT_OK);
            const FileInfoRecord& r = call.info();
            EXPECT_EQ(r.format, 0xABCDu);
            EXPECT_EQ(r.width, int32_t(s.width));
            EXPECT_EQ(r.height, int32_t(s.height));
            EXPECT_EQ(r.bitsPerPixel, s.bitsPerPixel);
            // The image size is told in the host's rows, padded to 4 bytes, and not in the file's.
            // 37 pixels at 1 bit take 5 bytes in the file but 8 here, so 11 rows make 88.
            const uint32_t padded = ((s.width * s.bitsPerPixel + 31) / 32) * 4;
            EXPECT_EQ(r.imageSize, padded * s.height);
            EXPECT_EQ(call.compressionName(),
                      coding == PrivateRows::Raw ? "Private" : "Private RLE");
            // The resolutions follow the last argument of privatePicture: 3 gives 153 and 78 here,
            // and 5 gives 155 and 80 in the load test.
            EXPECT_EQ(r.xResolution, 153);
            EXPECT_EQ(r.yResolution, 78);
            EXPECT_EQ(r.colorOrder, s.bitsPerPixel > 16 ? 0 : 1);
            EXPECT_EQ(r.viewPerspective, 0u);
            EXPECT_EQ(r.pageNumber, 1u);
            EXPECT_EQ(r.totalPages, 1u);
            EXPECT_EQ(r.infoFlags, s.bitsPerPixel == 8 ? uint32_t(INFO_GRAY_WITHOUT_COLORMAP) : 0u);
        }
}

TEST_F(PrivateSibling, LoadDeliversEveryRowOfEveryDepthAndCoding) {
    for (const Shape& s : kShapes)
        for (PrivateRows coding : kCodings) {
            SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + "x" +
                         std::to_string(s.bitsPerPixel) + " " + codingName(coding));
            const PrivateImage image = testkit::privatePicture(s.width, s.height, s.bitsPerPixel, 5);
            testkit::TempFile file(testkit::privateFile(image, coding), "page.qxp");
            testkit::LoadCall call(file.path(), s.width, s.height, s.bitsPerPixel);
            ASSERT_TRUE(call.ready());
            // Palette room is offered for the indexed depths alone. The user value is an arbitrary
            // mark that has to come back with each row.
            call.colorCount(s.bitsPerPixel <= 8 ? 256 : 0).callbackUser(0x5EED);
            ASSERT_EQ(load(call), FLT_OK);
            EXPECT_EQ(call.rows().problems(), "");
            // Cuts the host's padding off each row, so that the result can be compared with the
            // picture's tight rows.
            EXPECT_EQ(call.rows().packedRows(testkit::privateRowBytes(s.width, s.bitsPerPixel)),
                      image.rows);
            for (const testkit::RowDelivery& d : call.rows().deliveries()) {
                ASSERT_EQ(d.context, &call.rows());
                ASSERT_EQ(d.user, 0x5EEDu);
            }
            const HostBitmap& b = call.bitmap();
            EXPECT_EQ(b.xResolution, 155);
            EXPECT_EQ(b.yResolution, 80);
            EXPECT_EQ(b.viewPerspective, 0);
            EXPECT_EQ(b.colorOrder, s.bitsPerPixel > 16 ? 0 : 1);
            // 24-bit pictures have no palette, so the count must be 0 and the entry checks are
            // skipped.
            if (s.bitsPerPixel > 8) {
                EXPECT_EQ(b.colorCount, 0);
                continue;
            }
            int32_t count = 0;
            const std::vector<uint8_t> palette = call.palette(&count);
            // A 1-bit file fills two entries and an 8-bit one 256, but the buffer the call holds
            // stays at 256 entries of 4 bytes in both cases.
            const int32_t entries = s.bitsPerPixel == 1 ? 2 : 256;
            EXPECT_EQ(b.colorCount, entries);
            ASSERT_EQ(palette.size(), 256u * 4);
            for (int32_t i = 0; i < entries; ++i) {
                // Index 1 of a 1-bit picture is white, 1 * 255, while an 8-bit index is its own
                // gray level.
                const uint8_t gray = static_cast<uint8_t>(s.bitsPerPixel == 1 ? i * 255 : i);
                ASSERT_EQ(palette[4 * i], gray) << "entry " << i;
                ASSERT_EQ(palette[4 * i + 1], gray) << "entry " << i;
                ASSERT_EQ(palette[4 * i + 2], gray) << "entry " << i;
            }
        }
}

TEST_F(PrivateSibling, LoadRefusesABitmapOfAnotherDepth) {
    const PrivateImage image = testkit::privatePicture(16, 4, 8);
    testkit::TempFile file(testkit::privateFile(image, PrivateRows::Raw), "page.qxp");
    // The file holds 8 bits and loading does not convert, so a bitmap of another depth is refused
    // before a row is delivered.
    for (int32_t depth : {1, 24, 32}) {
        testkit::LoadCall call(file.path(), 16, 4, depth);
        ASSERT_TRUE(call.ready());
        EXPECT_EQ(load(call), FLT_ERR_BITS_PER_PIXEL) << depth;
        EXPECT_TRUE(call.rows().deliveries().empty()) << depth;
    }
}

// The host's geometry wins: wider file rows are cut, narrower ones padded
// with zeros, rows below the file's height are zero.
TEST_F(PrivateSibling, LoadWorksInTheBitmapsGeometry) {
    const PrivateImage image = testkit::privatePicture(20, 6, 8);
    for (PrivateRows coding : kCodings) {
        testkit::TempFile file(testkit::privateFile(image, coding), "page.qxp");
        struct Geometry {
            int32_t width, height;
        } geometries[] = {{12, 6}, {31, 6}, {20, 3}, {25, 9}};
        // Cutting to 12 columns also tests the run decoder: it has to consume the rest of the
        // 20-pixel row, or the next row would start in the middle of this one.
        for (const Geometry& g : geometries) {
            SCOPED_TRACE(std::to_string(g.width) + "x" + std::to_string(g.height) + " " +
                         codingName(coding));
            testkit::LoadCall call(file.path(), g.width, g.height, 8);
            ASSERT_TRUE(call.ready());
            ASSERT_EQ(load(call), FLT_OK);
            EXPECT_EQ(call.rows().problems(), "");
            for (int32_t y = 0; y < g.height; ++y)
                for (int32_t x = 0; x < g.width; ++x) {
                    // The picture where both cover the pixel, otherwise zero: at 31x6 columns 20
                    // to 30 are zero, at 25x9 rows 6 to 8 are.
                    const uint8_t expected =
                        y < 6 && x < 20 ? image.rows[static_cast<size_t>(y) * 20 + x] : 0;
                    ASSERT_EQ(call.rows().row(y)[x], expected) << "row " << y << " col " << x;
                }
        }
    }
}

TEST_F(PrivateSibling, TruncatedRowsArriveWithZerosInPlaceOfTheMissingBytes) {
    const PrivateImage image = testkit::privatePicture(40, 10, 8, 9);
    for (PrivateRows coding : kCodings) {
        const std::vector<uint8_t> whole = testkit::privateFile(image, coding);
        // 32 leaves the bare header and 33 one byte of row data. The other two cuts end in the
        // middle of the rows and one byte before the end.
        for (size_t cut : {size_t(32), size_t(33), whole.size() / 2, whole.size() - 1}) {
            SCOPED_TRACE(std::string(codingName(coding)) + " cut at " + std::to_string(cut));
            testkit::TempFile file(std::vector<uint8_t>(whole.begin(), whole.begin() + cut),
                                   "page.qxp");
            testkit::LoadCall call(file.path(), 40, 10, 8);
            // A file that ends early is no error: the load succeeds and all ten rows are
            // delivered.
            ASSERT_EQ(load(call), FLT_OK);
            EXPECT_EQ(call.rows().problems(), "");
            const std::vector<uint8_t> got = call.rows().packedRows(40);
            // Every byte is the picture's or a zero, and for raw rows the
            // prefix that was in the file is exact.
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_TRUE(got[i] == image.rows[i] || got[i] == 0) << "byte " << i;
            if (coding == PrivateRows::Raw) {
                // Raw rows follow the 32-byte header directly, so cut - 32 bytes are known. Half
                // of the 432-byte file leaves 184 of them.
                EXPECT_TRUE(std::equal(got.begin(), got.begin() + (cut - 32), image.rows.begin()));
            }
            // Proves that something was really missing. With one byte cut from the raw file, this
            // relies on the picture's last pixel not being zero.
            EXPECT_NE(got, image.rows);
        }
    }
}

// Runs that pass the end of the row are cut there, and the next row starts
// at the next control byte.
TEST_F(PrivateSibling, RunsThatPassTheRowEndAreCut) {
    PrivateImage image;
    image.width = 10;
    image.height = 3;
    image.bitsPerPixel = 8;
    // The pixels do not matter, because the coded rows are cut off below and replaced by hand-made
    // runs.
    image.rows.assign(30, 0);
    std::vector<uint8_t> file = testkit::privateFile(image, PrivateRows::RunLength);
    file.resize(32);  // the header only; the runs follow
    // A control byte with the top bit set repeats the next byte (c & 0x7F) + 2 times, so 0xFF
    // gives 129 and 0x84 gives 6. Otherwise c + 1 literals follow, so 0x0B gives 12.
    const std::vector<uint8_t> runs = {
        0xFF, 0x11,                                          // row 0: 129 x 0x11, cut to 10
        0x0B, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,        // row 1: 12 literals, cut to 10
        0x80, 0x33, 0x02, 0x44, 0x45, 0x46, 0x84, 0x55,     // row 2: 2 + 3 + 6 = 11, cut to 10
    };
    file.insert(file.end(), runs.begin(), runs.end());
    testkit::TempFile temp(file, "page.qxp");
    testkit::LoadCall call(temp.path(), 10, 3, 8);
    ASSERT_EQ(load(call), FLT_OK);
    const std::vector<uint8_t> expected = {
        0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
        1,    2,    3,    4,    5,    6,    7,    8,    9,    10,
        0x33, 0x33, 0x44, 0x45, 0x46, 0x55, 0x55, 0x55, 0x55, 0x55,
    };
    EXPECT_EQ(call.rows().packedRows(10), expected);
}

TEST_F(PrivateSibling, DamagedHeadersAreRefused) {
    const PrivateImage image = testkit::privatePicture(8, 2, 8);
    const std::vector<uint8_t> good = testkit::privateFile(image, PrivateRows::Raw);
    // Overwrites bytes in a copy of the good file and keeps its length, so a case differs from a
    // valid file just in the field it names.
    auto patched = [&good](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> f = good;
        std::copy(bytes.begin(), bytes.end(), f.begin() + at);
        return f;
    };
    // The two statuses differ where the file is not of this format: fltInfo says that it does not
    // recognise it, while fltLoad reports a format error. Fields are little-endian, so {1, 0, 0,
    // 1} is 2^24 + 1.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Status infoStatus;
        Status loadStatus;
    } cases[] = {
        {"empty file", {}, FLT_NOT_RECOGNISED, FLT_ERR_FORMAT},
        {"three bytes of magic", {'Q', 'X', 'P'}, FLT_NOT_RECOGNISED, FLT_ERR_FORMAT},
        {"other magic", patched(0, {'Q', 'X', 'P', 'W'}), FLT_NOT_RECOGNISED, FLT_ERR_FORMAT},
        {"a TIFF header", patched(0, {'I', 'I', 42, 0}), FLT_NOT_RECOGNISED, FLT_ERR_FORMAT},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 31), FLT_ERR_READ,
         FLT_ERR_READ},
        {"version 2", patched(4, {2, 0}), FLT_ERR_FORMAT, FLT_ERR_FORMAT},
        {"data offset inside the header", patched(6, {31, 0}), FLT_ERR_FORMAT, FLT_ERR_FORMAT},
        {"data offset past the end", patched(6, {0xFF, 0}), FLT_ERR_FORMAT, FLT_ERR_FORMAT},
        {"width 0", patched(8, {0, 0, 0, 0}), FLT_ERR_FORMAT, FLT_ERR_FORMAT},
        {"width 2^24 + 1", patched(8, {1, 0, 0, 1}), FLT_ERR_FORMAT, FLT_ERR_FORMAT},
        {"height 2^32 - 1", patched(12, {0xFF, 0xFF, 0xFF, 0xFF}), FLT_ERR_FORMAT,
         FLT_ERR_FORMAT},
        {"4 bits per pixel", patched(16, {4, 0}), FLT_ERR_FORMAT, FLT_ERR_FORMAT},
        {"coding 2", patched(18, {2, 0}), FLT_ERR_FORMAT, FLT_ERR_FORMAT},
        {"x resolution 2^31", patched(20, {0, 0, 0, 0x80}), FLT_ERR_FORMAT, FLT_ERR_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::TempFile file(c.bytes, "page.qxp");
        testkit::InfoCall infoCall(file.path());
        EXPECT_EQ(info(infoCall, file.path()), c.infoStatus);
        // The bitmap matches the undamaged picture in size and depth, so the refusal can come only
        // from the header.
        testkit::LoadCall loadCall(file.path(), 8, 2, 8);
        EXPECT_EQ(load(loadCall), c.loadStatus);
        EXPECT_TRUE(loadCall.rows().deliveries().empty());
    }
    testkit::TempDir empty;
    // Kept in a variable because the request stores a pointer to its characters. A file that is
    // absent gives an open error and not the unrecognised status of an empty one.
    const std::string missingPath = empty.file("missing.qxp");
    testkit::InfoCall missing(missingPath);
    EXPECT_EQ(info(missing, missingPath), FLT_ERR_OPEN);
}

// Every byte of a small run-length file set to the values that matter to
// the runs and the header: no crash (the sanitizer build proves it), no
// leak, a status from the list, and well-formed deliveries.
TEST_F(PrivateSibling, CorruptedFilesNeverBreakTheContract) {
    const PrivateImage image = testkit::privatePicture(9, 4, 8, 2);
    const std::vector<uint8_t> good = testkit::privateFile(image, PrivateRows::RunLength);
    testkit::TempFile file("page.qxp");
    for (size_t at = 0; at < good.size(); ++at)
        for (uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            // Starts from the good file each time, so that exactly one byte is in question.
            std::vector<uint8_t> bytes = good;
            bytes[at] = value;
            ASSERT_TRUE(file.write(bytes));
            testkit::InfoCall infoCall(file.path());
            const Status s = info(infoCall, file.path());
            // The file keeps its full length, so a read error is not among the answers accepted
            // here.
            ASSERT_TRUE(s == FLT_OK || s == FLT_NOT_RECOGNISED || s == FLT_ERR_FORMAT)
                << "byte " << at << " = " << int(value) << ": " << testkit::describeStatus(s);
            testkit::LoadCall loadCall(file.path(), 9, 4, 8);
            const Status l = load(loadCall);
            // The depth status belongs in this list: setting the byte at offset 16 to 1 turns the
            // file into a valid 1-bit one, which no longer fits the 8-bit bitmap.
            ASSERT_TRUE(l == FLT_OK || l == FLT_ERR_FORMAT || l == FLT_ERR_BITS_PER_PIXEL)
                << "byte " << at << " = " << int(value) << ": " << testkit::describeStatus(l);
            if (l == FLT_OK) {
                // The pixels may be wrong after the damage, so what is checked is the form of the
                // deliveries and not their content.
                ASSERT_EQ(loadCall.rows().problems(), "") << "byte " << at;
            }
        }
}

TEST_F(PrivateSibling, ARowCallbackAnswerEndsTheLoad) {
    const PrivateImage image = testkit::privatePicture(12, 8, 24);
    testkit::TempFile file(testkit::privateFile(image, PrivateRows::RunLength), "page.qxp");
    for (int32_t answer : {0, -5, 7}) {
        testkit::LoadCall call(file.path(), 12, 8, 24);
        // The third of eight rows gives the answer. It becomes the status of the load unchanged, 0
        // and the positive 7 included, and no fourth row is delivered.
        call.rows().answerAt(3, answer);
        EXPECT_EQ(load(call), answer);
        EXPECT_EQ(call.rows().deliveries().size(), 3u) << answer;
    }
}

TEST_F(PrivateSibling, FaultsReleaseEverythingAndReport) {
    // Rows larger than the input block, so that loading reads several times.
    const PrivateImage image = testkit::privatePicture(3000, 40, 24);
    for (PrivateRows coding : kCodings) {
        SCOPED_TRACE(codingName(coding));
        testkit::TempFile file(testkit::privateFile(image, coding), "page.qxp");
        testkit::InfoCall infoCall(file.path());
        const std::vector<testkit::SweepResult> described = testkit::faultSweepAll(
            [&] {
                // Each faulted attempt needs a fresh record, since the sweep calls this body again
                // for each fault it plans.
                infoCall.reset();
                return info(infoCall, file.path());
            },
            {FLT_OK, FLT_ERR_OPEN, FLT_ERR_SEEK, FLT_ERR_READ}, "fltInfo",
            {KERNEL_FAULT_OPEN, KERNEL_FAULT_READ, KERNEL_FAULT_SEEK});
        // The results follow the order of the fault list: open, read, seek. One status for each
        // fault also pins the calls fltInfo makes to one open, one read and two seeks.
        EXPECT_EQ(described[0].statuses, std::vector<Status>{FLT_ERR_OPEN});
        EXPECT_EQ(described[1].statuses, std::vector<Status>{FLT_ERR_READ});
        EXPECT_EQ(described[2].statuses, std::vector<Status>(2, FLT_ERR_SEEK));

        testkit::LoadCall loadCall(file.path(), 3000, 40, 24);
        const std::vector<testkit::SweepResult> loaded = testkit::faultSweepAll(
            [&] {
                // Drops the rows of the attempt before, which may have stopped halfway through the
                // picture.
                loadCall.reset();
                return load(loadCall);
            },
            {FLT_OK, FLT_ERR_NOMEM, FLT_ERR_OPEN, FLT_ERR_SEEK, FLT_ERR_READ}, "fltLoad",
            {KERNEL_FAULT_ALLOC, KERNEL_FAULT_OPEN, KERNEL_FAULT_READ, KERNEL_FAULT_SEEK});
        // The input block and the row buffer.
        EXPECT_EQ(loaded[0].statuses, std::vector<Status>(2, FLT_ERR_NOMEM));
        // From here the order is allocation, open, read, seek, one place further on than in the
        // fltInfo sweep.
        EXPECT_EQ(loaded[1].statuses, std::vector<Status>{FLT_ERR_OPEN});
        // A read or seek that fails inside the file fails the load, in the
        // header and in the rows alike (a file that ends early does not).
        ASSERT_GE(loaded[2].faults(), 3u);
        EXPECT_EQ(loaded[2].statuses, std::vector<Status>(loaded[2].faults(), FLT_ERR_READ));
        ASSERT_GE(loaded[3].faults(), 3u);
        EXPECT_EQ(loaded[3].statuses, std::vector<Status>(loaded[3].faults(), FLT_ERR_SEEK));
    }
}

// ---- Through a strip view ----

using testkit::StripViewScope;

// The strip sits inside a larger file and is followed by bytes that would
// decode as rows: the sibling must stop at the strip's length.
TEST_F(PrivateSibling, ReadsOnlyTheStripThroughAStripView) {
    const PrivateImage image = testkit::privatePicture(24, 6, 8, 7);
    for (PrivateRows coding : kCodings) {
        SCOPED_TRACE(codingName(coding));
        const std::vector<uint8_t> strip = testkit::privateFile(image, coding);
        // Only the header and half the rows belong to the strip.
        const uint32_t length = 32 + static_cast<uint32_t>(strip.size() - 32) / 2;
        const uint32_t base = 1000;
        // Filler before the strip; after it, bytes that read as repeat runs.
        std::vector<uint8_t> outer(base + length + 4000, 0x81);
        std::fill(outer.begin(), outer.begin() + base, 0x5A);
        std::copy(strip.begin(), strip.begin() + length, outer.begin() + base);
        testkit::TempFile file(outer, "outer.bin");
        const int32_t handle = hostOpen(file.c_str(), HOST_OPEN_READ, HOST_MODE_READ);
        ASSERT_GE(handle, 0);

        testkit::InfoCall infoCall(file.path());
        testkit::LoadCall loadCall("ignored by the view", 24, 6, 8);
        // Declared outside the block because the counts are read from the scope while it lives and
        // checked after it has ended.
        uint32_t opens, closes;
        {
            // For as long as this object lives, the sibling's opens are answered with the strip
            // inside the already open file, and position 0 means byte 1000 of it.
            StripViewScope scope(handle, base, length);
            ASSERT_EQ(info(infoCall, "ignored by the view"), FLT_OK);
            ASSERT_EQ(load(loadCall), FLT_OK);
            opens = scope.opens();
            closes = scope.closes();
        }
        // fltInfo and fltLoad each open and close the view once.
        EXPECT_EQ(opens, 2u);
        EXPECT_EQ(closes, 2u);
        EXPECT_EQ(infoCall.info().width, 24);
        EXPECT_EQ(infoCall.info().height, 6);
        EXPECT_EQ(loadCall.rows().problems(), "");
        const std::vector<uint8_t> got = loadCall.rows().packedRows(24);
        // Bytes beyond the strip's length must have become zeros, just as with a file that ends
        // early.
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_TRUE(got[i] == image.rows[i] || got[i] == 0) << "byte " << i;
        // Half of the row data covers at least the first row, so that one has to be exact.
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + 24, image.rows.begin()));
        // The outer file stayed open for its owner.
        uint8_t first = 0;
        // The sibling's closes must not have reached the real handle. It still seeks and reads,
        // and offset 0 is again the start of the outer file with its filler.
        EXPECT_EQ(hostSeek(handle, 0, HOST_SEEK_SET), 0);
        EXPECT_EQ(hostRead(handle, &first, 1), 1u);
        EXPECT_EQ(first, 0x5A);
        hostClose(handle);
    }
}

// ---- Through the TIFF module ----

using testkit::tiffModule;

TEST_F(PrivateSibling, TheTiffModuleDelegatesPrivatePagesToIt) {
    // Loaded before the leak check is armed a second time, so that the new baseline includes what
    // attaching the module allocated.
    ASSERT_TRUE(tiffModule().loaded());
    // Attaching the module made the loading thread's context: not a leak.
    armLeakCheck();
    const EntryPoint moduleInfo = tiffModule().find("fltInfo");
    const EntryPoint moduleLoad = tiffModule().find("fltLoad");
    ASSERT_NE(moduleInfo, nullptr);
    for (uint16_t compression : {uint16_t(33001), uint16_t(34710)})
        for (testkit::ByteOrder order : {testkit::ByteOrder::Little, testkit::ByteOrder::Big}) {
            SCOPED_TRACE(std::to_string(compression) +
                         (order == testkit::ByteOrder::Big ? " MM" : " II"));
            const PrivateImage image = testkit::privatePicture(29, 5, 24, 1);
            testkit::TiffBuilder builder(order);
            // A page before the private one, so the strip is not at the start.
            testkit::StripPage first;
            // 64 bytes of strip data belonging to the first page, which move the private strip
            // further into the file.
            first.strips = {testkit::patternBytes(64, 3)};
            testkit::addStripPage(builder, first);
            testkit::addPrivatePage(builder, image,
                                    testkit::privateFile(image, PrivateRows::RunLength),
                                    compression);
            testkit::TempFile file(builder.build());

            // The private page is the second one, so the module has to follow the chain before it
            // can hand the strip over.
            testkit::InfoCall infoCall(file.path(), 2);
            ASSERT_EQ(moduleInfo(infoCall.request()), FLT_OK);
            // The format comes from the TIFF module. The sibling leaves that field as it found it,
            // as the info test above shows with 0xABCD.
            EXPECT_EQ(infoCall.info().format, uint32_t(FMT_TIF_PRIVATE));
            // The name is the sibling's own, which shows that its description of the strip reached
            // the caller through the module.
            EXPECT_EQ(infoCall.compressionName(), "Private RLE");
            EXPECT_EQ(infoCall.info().width, 29);
            EXPECT_EQ(infoCall.info().height, 5);

            if (!moduleLoad) continue;  // loading lands later in the module
            testkit::LoadCall loadCall(file.path(), 29, 5, 24);
            loadCall.page(2);
            ASSERT_EQ(moduleLoad(loadCall.request()), FLT_OK);
            EXPECT_EQ(loadCall.rows().problems(), "");
            // The rows must be the same as in a direct load, 29 * 3 = 87 bytes each, whichever
            // byte order the surrounding TIFF uses.
            EXPECT_EQ(loadCall.rows().packedRows(29 * 3), image.rows);
        }
}

}  // namespace
