// The page IFD as fltSave writes it, read back byte for byte: which
// entries, in which order, with which values, and where the values lie.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/format_codes.h"
#include "host/records.h"
#include "meta/comment_catalogue.h"
#include "support/host_rig.h"
#include "support/ifd_dump.h"
#include "support/save_rig.h"
#include "tiff/tiff_codes.h"

namespace testkit {
namespace {

using namespace tiff;

// Saves the picture as a new file (or as page 2 of `base`) and reads its
// last IFD.
struct Saved {
    // The saved file as raw bytes, kept beside its parsed form because several tests check what
    // lies at a file offset, not only what an entry says.
    std::vector<uint8_t> bytes;
    DumpedFile file;
    // The last IFD is the page just saved, whether the file was new or already had one. It needs
    // at least one parsed IFD, as back() on an empty list is undefined.
    const DumpedIfd& ifd() const { return file.ifds.back(); }
    // Reads the i-th number of an entry's values. A missing tag gives 0xDEADBEEF, which no test
    // here expects, so the comparison fails with a visible value instead of going through a null
    // pointer.
    uint32_t number(uint16_t tag, size_t i = 0) const {
        const DumpedEntry* e = ifd().find(tag);
        return e ? e->number(i) : 0xDEADBEEF;
    }
};

// An empty base means a new file and page 1; anything else is written to disk first and the
// picture is saved as page 2. The status is checked with EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value. After a failed save the dump is still made,
// and the caller's own checks go on from there.
Saved save(const RowPicture& picture, int32_t format, uint32_t options = 0,
           const CommentStore* comments = nullptr, TagNode* extras = nullptr,
           const std::vector<uint8_t>& base = {}) {
    TempFile file(base, "page.tif");
    SaveRig call(file.path(), picture, format);
    call.optionFlags(options).comments(comments).extraTags(extras).page(base.empty() ? 1 : 2);
    Saved saved;
    EXPECT_EQ(call.run(), FLT_OK);
    saved.bytes = file.read();
    saved.file = dumpFile(saved.bytes);
    return saved;
}

TEST(PageIfd, AnEightBitPalettePageHasSeventeenEntriesInTagOrder) {
    const Saved s = save(makePalettePicture(10, 4, 8), FMT_TIF);
    ASSERT_EQ(s.file.ifds.size(), 1u);
    // TIFF wants the entries in ascending tag order, so comparing the whole list checks the order
    // as well as the set.
    EXPECT_EQ(s.ifd().tags(), (std::vector<uint16_t>{254, 256, 257, 258, 259, 262, 273, 274, 277,
                                                     278, 279, 282, 283, 284, 296, 297, 320}));
    EXPECT_EQ(s.number(kNewSubfileType), 2u);
    EXPECT_EQ(s.number(kPhotometricInterpretation), 3u);
    // Three tables of 256 entries each, for red, green and blue: 3 * 256 = 768.
    EXPECT_EQ(s.ifd().find(kColorMap)->count, 768u);
    // PageNumber holds two numbers: the page counted from zero, then the total. The only page of a
    // new file is therefore 0 of 1.
    EXPECT_EQ(s.number(kPageNumber, 0), 0u);
    EXPECT_EQ(s.number(kPageNumber, 1), 1u);
    EXPECT_EQ(s.number(kResolutionUnit), 2u);
    EXPECT_EQ(s.number(kXResolution, 0), 72u);
    EXPECT_EQ(s.number(kXResolution, 1), 1u);
    // The values follow the IFD: the resolutions first, the ColorMap last.
    const uint32_t afterIfd = 8 + 2 + 17 * 12 + 4;
    // Header 8, entry count 2, 17 entries of 12 bytes and the link of 4 end at 218. Each
    // resolution is a rational of 8 bytes, so the values begin at 218, 226 and 234. A further
    // entry moves all three by 12.
    EXPECT_EQ(s.ifd().find(kXResolution)->field, afterIfd);
    EXPECT_EQ(s.ifd().find(kYResolution)->field, afterIfd + 8);
    EXPECT_EQ(s.ifd().find(kColorMap)->field, afterIfd + 16);
}

// The three options take away tags 254, 297 and 320, which leaves 14 of the 17 entries. Without
// its ColorMap the gray page must also change its photometric value from 3 (palette) to 1 (black
// is zero).
TEST(PageIfd, OptionsDropNewSubfileTypeAndPageNumber) {
    const Saved s = save(makePicture(10, 4, 8), FMT_TIF,
                         OPT_NO_NEW_SUBFILE_TYPE | OPT_NO_PAGE_NUMBERS | OPT_GRAY_WITHOUT_COLORMAP);
    EXPECT_EQ(s.ifd().tags(), (std::vector<uint16_t>{256, 257, 258, 259, 262, 273, 274, 277, 278,
                                                     279, 282, 283, 284, 296}));
    EXPECT_EQ(s.number(kPhotometricInterpretation), 1u);
}

// The bits per sample describe what is stored, not what the host hands over: a 24-bit picture
// saved as CMYK has four samples of 8 bits, and a 32-bit one has five, the fourth host channel
// following the inks. ExtraSamples is expected just where such a channel is left over.
TEST(PageIfd, SamplesAndPhotometricByDepthAndGroup) {
    struct Case {
        int32_t format, depth;
        std::vector<uint32_t> bits;
        uint32_t samples, photometric;
        bool extraSamples;
    } cases[] = {
        {FMT_TIF, 24, {8, 8, 8}, 3, 2, false},
        {FMT_TIF, 32, {8, 8, 8, 8}, 4, 2, true},
        {FMT_TIF, 48, {16, 16, 16}, 3, 2, false},
        {FMT_TIF, 64, {16, 16, 16, 16}, 4, 2, true},
        {FMT_TIF, 12, {12}, 1, 1, false},
        {FMT_TIF, 16, {16}, 1, 1, false},
        {FMT_TIF_CMYK, 24, {8, 8, 8, 8}, 4, 5, false},
        {FMT_TIF_CMYK, 32, {8, 8, 8, 8, 8}, 5, 5, true},
        {FMT_TIF_CMYK, 64, {16, 16, 16, 16, 16}, 5, 5, true},
        {FMT_TIF_YCC, 24, {8, 8, 8}, 3, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(formatName(uint32_t(c.format))) + " " + std::to_string(c.depth));
        const Saved s = save(makePicture(10, 4, c.depth), c.format);
        const DumpedEntry* bits = s.ifd().find(kBitsPerSample);
        ASSERT_TRUE(bits);
        ASSERT_EQ(bits->count, c.bits.size());
        for (size_t i = 0; i < c.bits.size(); ++i) EXPECT_EQ(bits->number(i), c.bits[i]);
        // A single 16-bit number fits in the entry's own four-byte field. The lists of three to
        // five take 6 to 10 bytes, so they lie outside, and they come first, directly behind the
        // IFD's link.
        if (c.bits.size() > 1) {
            EXPECT_EQ(bits->field, 8u + 2 + 12 * s.ifd().entries.size() + 4);
        }
        EXPECT_EQ(s.number(kSamplesPerPixel), c.samples);
        EXPECT_EQ(s.number(kPhotometricInterpretation), c.photometric);
        EXPECT_EQ(s.ifd().find(kExtraSamples) != nullptr, c.extraSamples);
        if (c.extraSamples) {
            // Zero is TIFF's code for an extra sample of unspecified meaning.
            EXPECT_EQ(s.number(kExtraSamples), 0u);
        }
    }
}

TEST(PageIfd, YcbcrPagesSaySoInFull) {
    const Saved s = save(makePicture(10, 4, 24), FMT_TIF_YCC);
    const DumpedEntry* sub = s.ifd().find(kYcbcrSubsampling);
    ASSERT_TRUE(sub);
    // Two little-endian 16-bit numbers, 2 and 1: chroma is halved across the row and kept at full
    // height.
    EXPECT_EQ(sub->bytes, (std::vector<uint8_t>{2, 0, 1, 0}));
    EXPECT_EQ(s.number(kYcbcrPositioning), 2u);
    const DumpedEntry* rbw = s.ifd().find(kReferenceBlackWhite);
    ASSERT_TRUE(rbw);
    EXPECT_EQ(rbw->count, 6u);
    // Six rationals read as twelve numbers, numerator and denominator in turn: 0/1 and 255/1 for
    // luma, then 128/1 and 255/1 for each of the two chroma channels.
    const uint32_t expected[12] = {0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1};
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(rbw->number(i), expected[i]);
}

TEST(PageIfd, ShortCommentsSitInTheirEntryLongOnesArePaddedToEvenPlaces) {
    CommentStore store;
    // Zeroing clears the slots the test does not fill, so no stray pointer or length reaches the
    // save.
    std::memset(&store, 0, sizeof store);
    const uint8_t four[4] = {'a', 'b', 'c', 0};
    const uint8_t five[5] = {'A', 'r', 't', 's', 0};
    const uint8_t six[6] = {'h', 'o', 's', 't', 's', 0};
    store.data[CMT_DESCRIPTION] = four;
    store.length[CMT_DESCRIPTION] = 4;
    store.data[CMT_ARTIST] = five;
    store.length[CMT_ARTIST] = 5;
    store.data[CMT_HOSTCOMPUTER] = six;
    store.length[CMT_HOSTCOMPUTER] = 6;
    const Saved s = save(makePicture(10, 4, 8), FMT_TIF, OPT_GRAY_WITHOUT_COLORMAP, &store);
    const DumpedEntry* description = s.ifd().find(kImageDescription);
    ASSERT_TRUE(description);
    // Four bytes, terminator included, just fit in the entry, so the values begin at the field
    // itself and no offset is stored.
    EXPECT_EQ(description->fieldAt, description->valuesAt);
    EXPECT_EQ(description->bytes, std::vector<uint8_t>(four, four + 4));
    const DumpedEntry* artist = s.ifd().find(kArtist);
    const DumpedEntry* host = s.ifd().find(kHostComputer);
    ASSERT_TRUE(artist && host);
    EXPECT_EQ(artist->count, 5u);
    EXPECT_EQ(artist->field % 2, 0u);
    // The five bytes of the artist start at an even offset and end at an odd one. One zero byte is
    // added, which puts the next text at 5 + 1 = 6; the count stays 5, without the padding.
    EXPECT_EQ(host->field, artist->field + 6);
    EXPECT_EQ(s.bytes[artist->field + 5], 0);
    EXPECT_EQ(host->bytes, std::vector<uint8_t>(six, six + 6));
}

// The added zero counts as part of the value: six letters become seven bytes and move out of the
// entry, three become four and still fit. A slot with a pointer but length 0 is written too, as a
// lone zero.
TEST(PageIfd, ATextStoredWithoutItsTerminatingZeroGetsOne) {
    CommentStore store;
    std::memset(&store, 0, sizeof store);
    const uint8_t six[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    const uint8_t three[3] = {'x', 'y', 'z'};
    store.data[CMT_MAKE] = six;
    store.length[CMT_MAKE] = 6;
    store.data[CMT_MODEL] = three;
    store.length[CMT_MODEL] = 3;
    store.data[CMT_ARTIST] = three;  // present, of no bytes
    store.length[CMT_ARTIST] = 0;
    const Saved s = save(makePicture(10, 4, 8), FMT_TIF, OPT_GRAY_WITHOUT_COLORMAP, &store);
    const DumpedEntry* make = s.ifd().find(kMake);
    const DumpedEntry* model = s.ifd().find(kModel);
    const DumpedEntry* artist = s.ifd().find(kArtist);
    ASSERT_TRUE(make && model && artist);
    EXPECT_EQ(make->bytes, (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 0}));
    EXPECT_EQ(model->bytes, (std::vector<uint8_t>{'x', 'y', 'z', 0}));
    EXPECT_EQ(artist->bytes, (std::vector<uint8_t>{0}));
}

TEST(PageIfd, OneStripHoldsItsPlaceAndSizeInTheEntries) {
    const RowPicture picture = makePicture(12, 1, 8);
    const Saved s = save(picture, FMT_TIF, OPT_GRAY_WITHOUT_COLORMAP);
    const DumpedEntry* offsets = s.ifd().find(kStripOffsets);
    const DumpedEntry* counts = s.ifd().find(kStripByteCounts);
    ASSERT_TRUE(offsets && counts);
    EXPECT_EQ(offsets->count, 1u);
    EXPECT_EQ(counts->field, 12u);
    // With one strip the offsets field is itself the offset of the pixels, not of an array.
    // Reading from there to the end of the file also shows that nothing follows the strip.
    EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin() + offsets->field, s.bytes.end()), picture.rows);
}

// Strips hold whole rows: 81 rows of 100 bytes make 8100, and the 9 rows left make 900.
TEST(PageIfd, SeveralStripsArraysThenStripsBackToBack) {
    const RowPicture picture = makePicture(100, 90, 8);
    const Saved s = save(picture, FMT_TIF, OPT_GRAY_WITHOUT_COLORMAP);
    const DumpedEntry* offsets = s.ifd().find(kStripOffsets);
    const DumpedEntry* counts = s.ifd().find(kStripByteCounts);
    ASSERT_TRUE(offsets && counts);
    ASSERT_EQ(offsets->count, 2u);
    // Each array has two 4-byte numbers, so the counts start 8 bytes after the offsets and the
    // first strip 16 bytes after them.
    EXPECT_EQ(counts->field, offsets->field + 8);
    EXPECT_EQ(offsets->number(0), offsets->field + 16);
    EXPECT_EQ(counts->number(0), 8100u);
    EXPECT_EQ(offsets->number(1), offsets->field + 16 + 8100);
    EXPECT_EQ(counts->number(1), 900u);
    EXPECT_EQ(s.bytes.size(), offsets->field + 16 + 9000u);
}

TEST(PageIfd, BottomUpBitmapsAreWrittenTopRowFirstAndOrientationFollowsThePerspective) {
    const int32_t perspectives[] = {0, 1, 2, 3, 4, 6, 8};
    const uint32_t orientations[] = {1, 2, 1, 3, 6, 1, 8};
    for (size_t i = 0; i < 7; ++i) {
        RowPicture picture = makePicture(6, 3, 8);
        picture.viewPerspective = perspectives[i];
        const Saved s = save(picture, FMT_TIF, OPT_GRAY_WITHOUT_COLORMAP);
        EXPECT_EQ(s.number(kOrientation), orientations[i]) << perspectives[i];
        std::vector<uint8_t> stored;
        for (int32_t y = 0; y < 3; ++y) {
            // Perspective 2 is the one case whose rows are turned over, which is why its
            // orientation is 1. The others keep the row order and leave any turning to the reader
            // through the tag.
            const int32_t source = perspectives[i] == 2 ? 2 - y : y;
            stored.insert(stored.end(), picture.row(source), picture.row(source) + 6);
        }
        // Three rows of six bytes are the last 18 bytes of the file, as the strip is written last.
        EXPECT_EQ(std::vector<uint8_t>(s.bytes.end() - 18, s.bytes.end()), stored);
    }
}

TEST(PageIfd, AnExifPageWithoutGpsValuesHasNoGpsEntry) {
    const Saved s = save(makePicture(6, 3, 24), FMT_TIF_EXIF);
    EXPECT_TRUE(s.ifd().find(kExifIfd));
    EXPECT_FALSE(s.ifd().find(kGpsIfd));
    EXPECT_FALSE(s.ifd().find(kNewSubfileType));
    // The entry's value is the file offset of a separate directory, which is not in the chain of
    // pages, so it is parsed on its own. Its link must be zero.
    const DumpedIfd exif = dumpIfdAt(s.bytes, s.number(kExifIfd), false);
    EXPECT_EQ(exif.tags(), (std::vector<uint16_t>{36864, 40960, 40961}));
    EXPECT_EQ(exif.next, 0u);
}

TEST(PageIfd, ExtraTagValuesComeAfterTheSubDirectoriesAndBeforeTheColorMap) {
    std::vector<uint8_t> xmp(10, 'x');
    // Tag 700, type 1 (bytes), ten values and no further node. Ten bytes are too many for the
    // entry and already even, so the ColorMap follows without padding.
    TagNode tag{700, 1, 10, xmp.data(), nullptr};
    const Saved s = save(makePalettePicture(6, 3, 4), FMT_TIF, 0, nullptr, &tag);
    const DumpedEntry* extra = s.ifd().find(700);
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->bytes, xmp);
    EXPECT_EQ(s.ifd().find(kColorMap)->field, extra->field + 10);
    const std::vector<uint16_t> tags = s.ifd().tags();
    EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
}

TEST(PageIfd, APageAddedToABigEndianFileIsBigEndianThroughout) {
    // A big-endian file of one (minimal) IFD.
    const std::vector<uint8_t> base = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 1, 0, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0,
                                 0, 0, 0, 0};
    // Rows of 100 pixels at 6 bytes are 600 bytes. The first strip takes 13 of them, 7800 bytes,
    // which gives the numbers checked below.
    const RowPicture picture = makePicture(100, 90, 48);
    const Saved s = save(picture, FMT_TIF, 0, nullptr, nullptr, base);
    ASSERT_TRUE(s.file.bigEndian);
    ASSERT_EQ(s.file.ifds.size(), 2u);
    EXPECT_EQ(s.number(kImageWidth), 100u);
    EXPECT_EQ(s.number(kImageLength), 90u);
    EXPECT_EQ(s.number(kBitsPerSample, 2), 16u);
    // The added page is the second, so it is 1 of 2, counted from zero.
    EXPECT_EQ(s.number(kPageNumber, 0), 1u);
    EXPECT_EQ(s.number(kPageNumber, 1), 2u);
    const DumpedEntry* offsets = s.ifd().find(kStripOffsets);
    const DumpedEntry* counts = s.ifd().find(kStripByteCounts);
    ASSERT_TRUE(offsets && counts);
    EXPECT_EQ(counts->number(0), 13u * 600);
    EXPECT_EQ(offsets->number(1), offsets->number(0) + 13 * 600);
    // The first sample, big-endian in the file.
    EXPECT_EQ(s.bytes[offsets->number(0)], picture.rows[1]);
    // The two bytes of the sample stand in the opposite order to the host's row: the byte order of
    // the existing file governs the pixels as well as the directory.
    EXPECT_EQ(s.bytes[offsets->number(0) + 1], picture.rows[0]);
}

}  // namespace
}  // namespace testkit
