// fltSave of the private sibling QXPRV27R: bitmaps of every depth written
// as private files and read back by the sibling's own fltLoad, through a
// strip view after other bytes as the TIFF module places a page's strip,
// and round-tripped through the TIFF module as private pages; the
// refusals, the callbacks' answers and the faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/entry_points.h"
#include "frame/status.h"
#include "host/save_requests.h"
#include "kernel/kernel_diagnostics.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support/leak_checked_test.h"
#include "support/private_format.h"
#include "support/save_call.h"
#include "support/sibling_module.h"
#include "support/tiff_builder.h"

namespace {

using testkit::HostPicture;
using testkit::Rgb;
using testkit::SaveCall;
using Bytes = std::vector<uint8_t>;

// Size of the header in front of the rows. A stored file must be at least this long before its
// fields are read.
constexpr uint32_t kHeaderSize = 32;

// Calls the sibling through the entry points its module exports, so a plain fltLoad in a test
// means the TIFF module's function and not the sibling's.
class PrivateSave : public testkit::LeakCheckedTest {
protected:
    void SetUp() override {
        const testkit::LoadedModule& sibling = testkit::privateSiblingModule();
        ASSERT_TRUE(sibling.loaded()) << testkit::privateSiblingFile() << " not in " << TEST_BIN_DIR;
        save_ = sibling.find("fltSave");
        load_ = sibling.find("fltLoad");
        ASSERT_TRUE(save_ && load_);
        // Armed last, so that whatever loading the module allocates for good is not counted
        // against the test.
        armLeakCheck();
    }

    // The file's rows as the sibling loads them at the file's own depth.
    Bytes loadBack(const std::string& path, int32_t width, int32_t height, int32_t depth) {
        testkit::LoadCall call(path, width, height, depth);
        // The helper returns a value, and gtest's ASSERT macros work only in functions returning
        // void, hence EXPECT.
        EXPECT_EQ(load_(call.request()), FLT_OK);
        EXPECT_EQ(call.rows().problems(), "");
        return call.rows().packedRows(testkit::packedRowBytes(width, depth));
    }

    testkit::EntryPoint save_ = nullptr;
    testkit::EntryPoint load_ = nullptr;
};

// Reads a little-endian field. The bounds are not checked, so callers make sure of the size first.
uint16_t le16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

Bytes randomBytes(size_t n, uint32_t seed) {
    // The standard fixes mt19937's output for a given seed, so a failing picture is the same on
    // each run. Noise and runs alternate in blocks of 37 bytes: 0 to 36 are noise, 37 to 73 all
    // hold 0.
    std::mt19937 random(seed);
    Bytes out(n);
    // Runs and noise, so that both kinds of run are coded.
    for (size_t i = 0; i < n; ++i) out[i] = (i / 37) % 2 ? uint8_t(i / 200) : uint8_t(random());
    return out;
}

// Clears the bits past `width` pixels of each packed row.
Bytes clearPadding(Bytes rows, uint32_t width, uint32_t depth) {
    const size_t rowBytes = testkit::packedRowBytes(width, depth);
    // Number of bits in use in a row's last byte. For 45 pixels of 1 bit it is 5, and 0xFF00 >> 5
    // cut to a byte is 0xF8, which keeps the top five. At 0 the row ends on a byte boundary and
    // has no padding.
    const uint32_t used = (width * depth) % 8;
    if (used)
        for (size_t at = rowBytes - 1; at < rows.size(); at += rowBytes)
            rows[at] &= uint8_t(0xFF00 >> used);
    return rows;
}

std::vector<Rgb> grayRamp(uint32_t depth) {
    const uint32_t n = 1u << depth;
    std::vector<Rgb> ramp(n);
    for (uint32_t i = 0; i < n; ++i) {
        // Dividing by n - 1 makes the last entry exactly 255: depth 2 gives 0, 85, 170 and 255.
        // The depth must be at least 1, or the divisor is 0.
        const uint8_t g = uint8_t(255 * i / (n - 1));
        ramp[i] = {g, g, g};
    }
    return ramp;
}

uint32_t indexAt(const Bytes& rows, size_t rowStart, uint32_t x, uint32_t depth) {
    uint32_t value = 0;
    for (uint32_t b = 0; b < depth; ++b) {
        // Collects the index bit by bit, highest first, because it may cross a byte: at depth 5,
        // pixel 1 takes bits 5 to 9 and so ends in the second byte.
        const size_t bit = size_t(x) * depth + b;
        value = value << 1 | ((rows[rowStart + bit / 8] >> (7 - bit % 8)) & 1);
    }
    return value;
}

// What the file must hold for indexed rows: gray levels or RGB triples.
Bytes mapIndexed(const Bytes& rows, uint32_t width, uint32_t height, uint32_t depth,
                 const std::vector<Rgb>& palette, bool gray) {
    Bytes out;
    const size_t rowBytes = testkit::packedRowBytes(width, depth);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // The palette must have an entry for each index the rows can hold, which is why the
            // 4-bit case lists sixteen colours.
            const Rgb& c = palette[indexAt(rows, y * rowBytes, x, depth)];
            if (gray) {
                // One component is enough for gray, since red, green and blue are equal in those
                // palettes.
                out.push_back(c[0]);
            } else {
                out.insert(out.end(), c.begin(), c.end());
            }
        }
    return out;
}

// A source depth and palette, with the depth the file must then have and how its rows follow from
// the source rows.
struct DepthCase {
    const char* name;
    int32_t depth;
    std::vector<Rgb> palette;  // empty: none (24 bits)
    int32_t fileDepth;
    // Same keeps the rows, Inverted flips the bits, Gray and Colour replace each index by its
    // palette entry as one or three bytes.
    enum { Same, Inverted, Gray, Colour } expect;
};

// A 1-bit file has fixed colours, 0 for black and 1 for white. The swapped palette can therefore
// be served by flipping bits, but two other grays need 8 bits and two colours need 24.
const DepthCase kDepthCases[] = {
    {"1-bit black, white", 1, {{0, 0, 0}, {255, 255, 255}}, 1, DepthCase::Same},
    {"1-bit white, black", 1, {{255, 255, 255}, {0, 0, 0}}, 1, DepthCase::Inverted},
    {"1-bit two grays", 1, {{40, 40, 40}, {200, 200, 200}}, 8, DepthCase::Gray},
    {"1-bit red, blue", 1, {{255, 0, 0}, {0, 0, 255}}, 24, DepthCase::Colour},
    {"2-bit gray", 2, grayRamp(2), 8, DepthCase::Gray},
    {"4-bit colour", 4, {{1, 2, 3}, {250, 0, 7}, {9, 90, 190}, {0, 0, 0}, {5, 5, 5},
                          {255, 255, 255}, {7, 8, 9}, {10, 20, 30}, {100, 0, 100}, {33, 66, 99},
                          {1, 1, 1}, {2, 2, 2}, {200, 100, 0}, {0, 100, 200}, {77, 77, 78}, {3, 2, 1}},
     24, DepthCase::Colour},
    {"5-bit gray", 5, grayRamp(5), 8, DepthCase::Gray},
    {"8-bit gray", 8, grayRamp(8), 8, DepthCase::Gray},
    {"24-bit", 24, {}, 24, DepthCase::Same},
};

TEST_F(PrivateSave, EveryDepthIsWrittenInTheFormatsOwnDepthsAndReadsBack) {
    // An odd width, so that packed rows end inside a byte.
    constexpr int32_t w = 45, h = 7;
    for (const DepthCase& c : kDepthCases) {
        SCOPED_TRACE(c.name);
        // The rows are compared as whole bytes further down, so the bits past pixel 45 need a
        // known value and not a random one.
        const Bytes rows = clearPadding(randomBytes(testkit::packedRowBytes(w, c.depth) * h, 3),
                                        w, uint32_t(c.depth));
        HostPicture picture(w, h, c.depth, rows, c.palette);
        ASSERT_TRUE(picture.ready());
        picture.bitmap().xResolution = 300;
        picture.bitmap().yResolution = 150;
        testkit::TempFile file("page.qxp");
        SaveCall call(file.path(), picture.bitmap(), c.depth, 140);
        ASSERT_EQ(save_(call.request()), FLT_OK);
        EXPECT_EQ(call.begins(), 1u);
        EXPECT_EQ(call.ends(), 1u);
        // The host is asked for the bitmap's own depth even where the file's differs, so turning
        // indices into gray or colour is the sibling's work.
        EXPECT_EQ(call.depthAsked(), c.depth);

        const Bytes stored = file.read();
        ASSERT_GE(stored.size(), kHeaderSize);
        // The header holds the depth at offset 16 and the coding at 18, both as little-endian
        // 16-bit values.
        EXPECT_EQ(le16(stored, 16), c.fileDepth);
        EXPECT_EQ(le16(stored, 18), 1) << "run-length coded";
        Bytes expected;
        switch (c.expect) {
        case DepthCase::Same: expected = rows; break;
        case DepthCase::Inverted:
            // Flipping whole bytes also sets the padding that was zero, so it has to be cleared
            // once more before comparing.
            for (uint8_t b : rows) expected.push_back(uint8_t(~b));
            expected = clearPadding(expected, w, 1);
            break;
        case DepthCase::Gray: expected = mapIndexed(rows, w, h, c.depth, c.palette, true); break;
        case DepthCase::Colour: expected = mapIndexed(rows, w, h, c.depth, c.palette, false); break;
        }
        EXPECT_EQ(loadBack(file.path(), w, h, c.fileDepth), expected);
    }
}

// Depths the format does not hold are asked of the host at 24 bits.
TEST_F(PrivateSave, DeeperDepthsAreAskedOfTheHostAt24Bits) {
    constexpr int32_t w = 20, h = 5;
    const Bytes rgb = randomBytes(size_t(w) * 3 * h, 8);
    // The deep bitmap is a flat 0x11 while the 24-bit one holds the real picture. Reading back the
    // picture proves that the rows came from the bitmap the host offered for 24 bits.
    HostPicture deep(w, h, 32, Bytes(size_t(w) * 4 * h, 0x11));
    HostPicture working(w, h, 24, rgb);
    ASSERT_TRUE(deep.ready() && working.ready());
    for (int32_t depth : {12, 16, 32, 48, 64}) {
        SCOPED_TRACE(depth);
        testkit::TempFile file("page.qxp");
        SaveCall call(file.path(), deep.bitmap(), depth, 140);
        call.workingFor(24, working.bitmap());
        ASSERT_EQ(save_(call.request()), FLT_OK);
        EXPECT_EQ(call.depthAsked(), 24);
        EXPECT_EQ(loadBack(file.path(), w, h, 24), rgb);
    }
    // Red, green, blue as the format stores them, whatever the flags ask.
    testkit::TempFile file("page.qxp");
    // CONV_BGR must change neither the order stored nor the rows read back.
    SaveCall call(file.path(), working.bitmap(), 24, 140);
    call.conversionFlags(CONV_BGR);
    ASSERT_EQ(save_(call.request()), FLT_OK);
    EXPECT_EQ(loadBack(file.path(), w, h, 24), rgb);
}

TEST_F(PrivateSave, ABottomUpBitmapIsWrittenLastStoredRowFirst) {
    constexpr int32_t w = 9, h = 6;
    const Bytes rows = randomBytes(size_t(w) * h, 5);
    HostPicture picture(w, h, 8, rows, grayRamp(8));
    ASSERT_TRUE(picture.ready());
    // With this value the first stored row is the bottom of the picture. The sibling has to fetch
    // from row 5 down to row 0 so that the file starts with the top.
    picture.bitmap().viewPerspective = 2;
    testkit::TempFile file("page.qxp");
    SaveCall call(file.path(), picture.bitmap(), 8, 140);
    ASSERT_EQ(save_(call.request()), FLT_OK);
    EXPECT_EQ(call.rowsFetched(), (std::vector<int32_t>{5, 4, 3, 2, 1, 0}));
    Bytes flipped;
    for (int32_t y = h - 1; y >= 0; --y)
        flipped.insert(flipped.end(), rows.begin() + y * w, rows.begin() + (y + 1) * w);
    EXPECT_EQ(loadBack(file.path(), w, h, 8), flipped);
}

TEST_F(PrivateSave, RequestsItCannotServeAreRefusedAndCallbackAnswersReturned) {
    HostPicture picture(16, 4, 8, randomBytes(64, 1), grayRamp(8));
    ASSERT_TRUE(picture.ready());
    testkit::TempFile file("page.qxp");
    EXPECT_EQ(save_(nullptr), FLT_ERR_PARAMETER);
    {
        SaveCall call(file.path(), picture.bitmap(), 8, 140);
        // The request is spoilt one field at a time. The bitmap is put back before getRow is
        // cleared, so that each status has a single cause.
        call.request()->bitmap = nullptr;
        EXPECT_EQ(save_(call.request()), FLT_ERR_NO_BITMAP);
        call.request()->bitmap = &picture.bitmap();
        call.request()->getRow = nullptr;
        EXPECT_EQ(save_(call.request()), FLT_ERR_PARAMETER);
        EXPECT_EQ(call.begins(), 0u);
    }
    // 9, 13, 25 and 65 each lie one above a depth that is served. The refusal comes before
    // beginRows, so there is nothing to end.
    for (int32_t depth : {0, 9, 13, 25, 65}) {
        SaveCall call(file.path(), picture.bitmap(), depth, 140);
        EXPECT_EQ(save_(call.request()), FLT_ERR_BITS_PER_PIXEL) << depth;
        EXPECT_EQ(call.begins(), 0u);
    }
    for (int32_t answer : {0, -1, -77}) {
        SaveCall call(file.path(), picture.bitmap(), 8, 140);
        // The host's answer comes back unchanged as the status, 0 included, so a caller can tell
        // its own code from an error of the sibling.
        call.beginAnswer(answer);
        EXPECT_EQ(save_(call.request()), answer);
        EXPECT_EQ(call.ends(), 1u) << "endRows follows a failed beginRows too";
    }
    for (int32_t answer : {0, -5, 2}) {
        SaveCall call(file.path(), picture.bitmap(), 8, 140);
        // The third fetch gives the answer, and the fourth row must not be asked for. Even the
        // positive 2 ends the save.
        call.rowAnswerAt(3, answer);
        EXPECT_EQ(save_(call.request()), answer);
        EXPECT_EQ(call.rowsFetched().size(), 3u);
        EXPECT_EQ(call.ends(), 1u);
    }
    // The folder does not exist, so creating the file fails. That happens before beginRows, and
    // the host sees no callbacks.
    testkit::TempDir missing;
    SaveCall call(missing.file("no/such/folder.qxp"), picture.bitmap(), 8, 140);
    EXPECT_EQ(save_(call.request()), FLT_ERR_CREATE);
    EXPECT_EQ(call.begins(), 0u);
}

TEST_F(PrivateSave, AWidthBeyondTheFormatIsOutOfRange) {
    // One pixel more than the 2^24 the format allows; a 1-bit bitmap keeps the row near 2 MB.
    HostPicture wide((1 << 24) + 1, 1, 1, {});
    ASSERT_TRUE(wide.ready());
    testkit::TempFile file("page.qxp");
    SaveCall call(file.path(), wide.bitmap(), 1, 140);
    EXPECT_EQ(save_(call.request()), FLT_ERR_RANGE);
    // This refusal comes after beginRows, unlike the depth check, so endRows is still owed.
    EXPECT_EQ(call.ends(), 1u);
}

// Where the TIFF module puts it: after the page's IFD, through a strip view
// without a length. The strip is exactly the private file, the bytes
// before it are untouched, and the page round-trips through the module.
TEST_F(PrivateSave, AStripWrittenThroughAStripViewRoundTripsThroughTheModule) {
    constexpr int32_t w = 301, h = 23;  // rows longer than a run
    const Bytes rows = randomBytes(size_t(w) * 3 * h, 11);
    HostPicture picture(w, h, 24, rows);
    ASSERT_TRUE(picture.ready());
    testkit::TempFile file("strip.bin");
    // An odd number of bytes in front puts the strip at an uneven offset, and any write that takes
    // a position as absolute would damage the prefix.
    const Bytes prefix = testkit::patternBytes(777, 4);
    testkit::StripFile strip(file.path(), prefix);
    ASSERT_TRUE(strip.ready());
    // The view supplies the open file, so the name in the request must play no part.
    SaveCall call("ignored by the view", picture.bitmap(), 24, 140);
    ASSERT_EQ(strip.save(save_, call.request()), FLT_OK);
    EXPECT_TRUE(strip.prefixKept());
    const Bytes written = strip.strip();

    testkit::PrivateImage image;
    image.width = w;
    image.height = h;
    image.bitsPerPixel = 24;
    image.rows = rows;
    // Only the header of this file serves for comparison. Two encoders may cut the same rows into
    // different runs, so the row bytes are judged by loading them.
    const Bytes header = testkit::privateFile(image, testkit::PrivateRows::RunLength);
    ASSERT_GT(written.size(), kHeaderSize);
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + kHeaderSize, header.begin()));
    for (uint16_t compression : {uint16_t(33001), uint16_t(34710)}) {
        SCOPED_TRACE(compression);
        testkit::TiffBuilder builder;
        // The bytes the sibling wrote become the page's strip as they are, under each of the two
        // compression codes in turn.
        testkit::addPrivatePage(builder, image, written, compression);
        testkit::TempFile tiff(builder.build());
        testkit::LoadCall load(tiff.path(), w, h, 24);
        ASSERT_EQ(fltLoad(load.request()), FLT_OK);
        EXPECT_EQ(load.rows().problems(), "");
        EXPECT_EQ(load.rows().packedRows(size_t(w) * 3), rows);
    }
}

TEST_F(PrivateSave, FaultsReleaseEverythingAndReport) {
    // Rows larger than the output block, so that saving writes several times.
    constexpr int32_t w = 9000, h = 12;
    HostPicture picture(w, h, 24, randomBytes(size_t(w) * 3 * h, 2));
    ASSERT_TRUE(picture.ready());
    testkit::TempFile file("page.qxp");
    SaveCall call(file.path(), picture.bitmap(), 24, 140);
    // The results come in the order of the fault list at the end of the call: allocation, open,
    // write, seek. The indices below depend on it.
    const std::vector<testkit::SweepResult> sweeps = testkit::faultSweepAll(
        [&] {
            // The sweep runs this body many times, so the counters must start afresh for beginRows
            // and endRows to be compared.
            call.reset();
            const Status status = save_(call.request());
            // Checked on each faulted run too: once beginRows was called, endRows has to follow
            // whatever failed. ADD_FAILURE is used because the lambda returns a status.
            if (call.begins() != call.ends()) ADD_FAILURE() << "beginRows without endRows";
            return status;
        },
        {FLT_OK, FLT_ERR_NOMEM, FLT_ERR_CREATE, FLT_ERR_WRITE, FLT_ERR_SEEK}, "fltSave",
        {KERNEL_FAULT_ALLOC, KERNEL_FAULT_OPEN, KERNEL_FAULT_WRITE, KERNEL_FAULT_SEEK});
    // The plan, the output block, the row and its coded form.
    EXPECT_EQ(sweeps[0].statuses, std::vector<Status>(4, FLT_ERR_NOMEM));
    EXPECT_EQ(sweeps[1].statuses, std::vector<Status>{FLT_ERR_CREATE});
    // At least two writes prove that the picture did overflow the output block, so that a fault
    // after the first write is covered as well.
    ASSERT_GE(sweeps[2].faults(), 2u);
    EXPECT_EQ(sweeps[2].statuses, std::vector<Status>(sweeps[2].faults(), FLT_ERR_WRITE));
    // The seek to the start, and one before each write.
    EXPECT_EQ(sweeps[3].faults(), sweeps[2].faults() + 1);
    EXPECT_EQ(sweeps[3].statuses, std::vector<Status>(sweeps[3].faults(), FLT_ERR_SEEK));
}

}  // namespace
