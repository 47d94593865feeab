// What a save writes beside the pixels, read back through libtiff: text
// comments, the Exif and GPS directories (through libtiff's own Exif and
// GPS directory reading), the caller's extra tags, and the second page of
// an Exif save.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/format_codes.h"
#include "host/records.h"
#include "meta/comment_catalogue.h"
#include "support/comment_values.h"
#include "support/host_rig.h"
#include "support/save_rig.h"
#include "support_libtiff/saved_file.h"

namespace testkit {
namespace {

// The tests build a comment store or a list of extra tags, hand it to SaveRig, run the save and
// read the file back through libtiff. Setters on the rig must come before run(), and the reading
// starts only once run() has returned FLT_OK. Page tags and samples come from readSavedFile, while
// the Exif and GPS directories are read by calls of their own. The tests share this one picture,
// built on first use and never changed, so its rows also serve as the expected samples.
const RowPicture& picture() {
    static const RowPicture p = makePicture(21, 9, 24, 3);
    return p;
}

// Any libtiff message fails the test, even when the values read back are right. The failure is not
// fatal, so the whole list is shown and the later checks still run.
void expectNoMessages(const std::vector<std::string>& messages) {
    for (const std::string& m : messages) ADD_FAILURE() << "libtiff: " << m;
}

TEST(SaveMetadata, TextCommentsAreThePagesAsciiTags) {
    CommentValues c;
    // With its closing zero "abc" takes 4 bytes and just fits the value field of a TIFF entry;
    // "host" takes 5 and is the shortest text here that has to be stored at an offset.
    c.ascii(CMT_ARTIST, "An Artist").ascii(CMT_COPYRIGHT, "(c) 2024").ascii(CMT_DATETIME, "2024:01:02 03:04:05")
        .ascii(CMT_DESCRIPTION, "abc").ascii(CMT_HOSTCOMPUTER, "host").ascii(CMT_MAKE, "Make")
        .text(CMT_MODEL, "Model 5").ascii(CMT_DOCUMENTNAME, "doc").ascii(CMT_PAGENAME, "p")
        .ascii(CMT_SOFTWARE, "tiffhost");
    // Both formats must put these texts in the page's own directory, so an Exif save may not move
    // them elsewhere.
    for (int32_t format : {int32_t(FMT_TIF), int32_t(FMT_TIF_EXIF)}) {
        TempFile file("text.tif");
        SaveRig call(file.path(), picture(), format);
        call.comments(c.store());
        ASSERT_EQ(call.run(), FLT_OK);
        const SavedFile saved = readSavedFile(file.path());
        expectNoMessages(saved.messages);
        ASSERT_EQ(saved.pages.size(), 1u);
        const auto& texts = saved.pages[0].texts;
        // at() throws for a missing tag, so a comment that was dropped fails the test just as a
        // wrong text does.
        EXPECT_EQ(texts.at(TIFFTAG_ARTIST), "An Artist");
        EXPECT_EQ(texts.at(TIFFTAG_COPYRIGHT), "(c) 2024");
        EXPECT_EQ(texts.at(TIFFTAG_DATETIME), "2024:01:02 03:04:05");
        EXPECT_EQ(texts.at(TIFFTAG_IMAGEDESCRIPTION), "abc");  // 4 bytes: in the entry
        EXPECT_EQ(texts.at(TIFFTAG_HOSTCOMPUTER), "host");
        EXPECT_EQ(texts.at(TIFFTAG_MAKE), "Make");
        EXPECT_EQ(texts.at(TIFFTAG_MODEL), "Model 5");  // stored without its zero
        EXPECT_EQ(texts.at(TIFFTAG_DOCUMENTNAME), "doc");
        EXPECT_EQ(texts.at(TIFFTAG_PAGENAME), "p");
        EXPECT_EQ(texts.at(TIFFTAG_SOFTWARE), "tiffhost");
        EXPECT_EQ(saved.pages[0].samples, picture().rows);
    }
}

TEST(SaveMetadata, ExifAndGpsValuesReadBackThroughLibtiff) {
    // Rationals are given as numerator, denominator pairs. uint32_t(-3) over 2 carries the bits of
    // a signed value and must come back as -1.5. The GPS references are built with length 2 to
    // take in the literal's closing zero. Two values have the wrong size on purpose: a date of 17
    // bytes where Exif has 20, and a DOP of three 32-bit numbers where one rational takes 8 bytes.
    CommentValues c;
    c.rationals(CMT_EXIF_EXPOSURE_TIME, {1, 250})
        .rationals(CMT_EXIF_FNUMBER, {28, 10})
        .shorts(CMT_EXIF_ISO_SPEED_RATINGS, {100, 200, 400})
        .ascii(CMT_EXIF_DATETIME_ORIGINAL, "2021:03:04 05:06:07")
        .ascii(CMT_EXIF_DATETIME_DIGITIZED, "2021:03:04 05:06")  // 17 bytes: left out
        .rationals(CMT_EXIF_SHUTTER_SPEED, {uint32_t(-3), 2})
        .shorts(CMT_EXIF_FLASH, {1})
        .rationals(CMT_EXIF_FOCAL_PLANE_XRES, {3000, 1})
        .shorts(CMT_EXIF_SUBJECT_LOCATION, {12, 34})
        .bytes(CMT_EXIF_SCENE_TYPE, {1})
        .bytes(CMT_EXIF_USER_COMMENT, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'x'})
        .shorts(CMT_EXIF_COLOR_SPACE, {0xFFFF})  // replaced by the fixed value
        .text(CMT_GPS_LATITUDE_REF, std::string("N", 2))
        .rationals(CMT_GPS_LATITUDE, {48, 1, 51, 1, 2400, 100})
        .text(CMT_GPS_LONGITUDE_REF, std::string("E", 2))
        .rationals(CMT_GPS_LONGITUDE, {2, 1, 21, 1, 0, 1})
        .bytes(CMT_GPS_ALTITUDE_REF, {0})
        .rationals(CMT_GPS_ALTITUDE, {35, 1})
        .ascii(CMT_GPS_MAP_DATUM, "WGS-84")
        .rationals(CMT_GPS_DOP, {1, 2, 3});  // 12 bytes: left out
    TempFile file("exif.tif");
    SaveRig call(file.path(), picture(), FMT_TIF_EXIF);
    call.comments(c.store());
    ASSERT_EQ(call.run(), FLT_OK);

    const SavedFile saved = readSavedFile(file.path());
    expectNoMessages(saved.messages);
    ASSERT_EQ(saved.pages.size(), 1u);
    EXPECT_TRUE(saved.pages[0].hasExif);
    EXPECT_TRUE(saved.pages[0].hasGps);

    const ExifFields exif = readExifFields(file.path());
    expectNoMessages(exif.messages);
    ASSERT_TRUE(exif.read);
    // 1/250 and 2.8 have no exact binary form, hence the comparison with float tolerance.
    EXPECT_FLOAT_EQ(float(exif.numbers.at(EXIFTAG_EXPOSURETIME)), 1.0f / 250);
    EXPECT_FLOAT_EQ(float(exif.numbers.at(EXIFTAG_FNUMBER)), 2.8f);
    EXPECT_EQ(exif.arrays.at(EXIFTAG_ISOSPEEDRATINGS), (std::vector<double>{100, 200, 400}));
    EXPECT_EQ(exif.texts.at(EXIFTAG_DATETIMEORIGINAL), "2021:03:04 05:06:07");
    EXPECT_EQ(exif.texts.count(EXIFTAG_DATETIMEDIGITIZED), 0u);
    EXPECT_DOUBLE_EQ(exif.numbers.at(EXIFTAG_SHUTTERSPEEDVALUE), -1.5);
    EXPECT_EQ(exif.numbers.at(EXIFTAG_FLASH), 1);
    EXPECT_DOUBLE_EQ(exif.numbers.at(EXIFTAG_FOCALPLANEXRESOLUTION), 3000);
    // The store holds no resolution unit: the save adds the value 2 beside the X resolution. It
    // does not make up the Y resolution that is missing too.
    EXPECT_EQ(exif.numbers.at(EXIFTAG_FOCALPLANERESOLUTIONUNIT), 2);
    EXPECT_EQ(exif.numbers.count(EXIFTAG_FOCALPLANEYRESOLUTION), 0u);
    EXPECT_EQ(exif.arrays.at(EXIFTAG_SUBJECTLOCATION), (std::vector<double>{12, 34}));
    EXPECT_EQ(exif.numbers.at(EXIFTAG_COLORSPACE), 1);
    // Neither version is in the store; the save writes both itself, as four ASCII digits without a
    // closing zero.
    EXPECT_EQ(exif.arrays.at(EXIFTAG_EXIFVERSION), (std::vector<double>{'0', '2', '0', '0'}));
    EXPECT_EQ(exif.arrays.at(EXIFTAG_FLASHPIXVERSION), (std::vector<double>{'0', '1', '0', '0'}));
    // Eight bytes of character code and one of text: the zeros inside must not cut the value
    // short.
    EXPECT_EQ(exif.arrays.at(EXIFTAG_USERCOMMENT).size(), 9u);

    const ExifFields gps = readGpsFields(file.path());
    expectNoMessages(gps.messages);
    ASSERT_TRUE(gps.read);
    EXPECT_EQ(gps.texts.at(GPSTAG_LATITUDEREF), "N");
    // The seconds were given as 2400/100, so the third value is 24.
    EXPECT_EQ(gps.arrays.at(GPSTAG_LATITUDE), (std::vector<double>{48, 51, 24}));
    EXPECT_EQ(gps.texts.at(GPSTAG_LONGITUDEREF), "E");
    EXPECT_EQ(gps.arrays.at(GPSTAG_LONGITUDE), (std::vector<double>{2, 21, 0}));
    EXPECT_EQ(gps.numbers.at(GPSTAG_ALTITUDE), 35);
    // Only the six characters of the name are compared, so anything that follows them in the
    // returned text is ignored.
    EXPECT_EQ(gps.texts.at(GPSTAG_MAPDATUM).substr(0, 6), "WGS-84");
    EXPECT_EQ(gps.numbers.count(GPSTAG_DOP), 0u);
}

TEST(SaveMetadata, AnEmptyStoreGivesTheThreeFixedExifEntriesAndNoGps) {
    // A save with no store at all and one whose only comment is unusable must give the same
    // result.
    for (const bool withStore : {false, true}) {
        CommentValues c;
        c.rationals(CMT_GPS_DOP, {1, 2, 3});  // the wrong length alone: no GPS directory
        TempFile file("exif.tif");
        SaveRig call(file.path(), picture(), FMT_TIF_EXIF);
        if (withStore) call.comments(c.store());
        ASSERT_EQ(call.run(), FLT_OK);
        const SavedFile saved = readSavedFile(file.path());
        expectNoMessages(saved.messages);
        EXPECT_FALSE(saved.pages[0].hasGps);
        const ExifFields exif = readExifFields(file.path());
        ASSERT_TRUE(exif.read);
        // The sum covers every kind of value the reader returns, so one entry too many of any kind
        // shows up. The test above shows the colour space and the two versions coming from the
        // save and not from the store.
        EXPECT_EQ(exif.numbers.size() + exif.arrays.size() + exif.texts.size(), 3u);
    }
}

TEST(SaveMetadata, ExifSaveWritesTheSecondBitmapAsPageTwo) {
    const RowPicture second = makePicture(8, 6, 24, 9);
    // The YCbCr option may affect page two only: page one must keep its exact samples in both
    // rounds.
    for (const uint32_t options : {0u, uint32_t(OPT_EXIF_YCBCR)}) {
        TempFile file("exif2.tif");
        TagNode xmp{TIFFTAG_XMLPACKET, TIFF_BYTE, 3, "<x>", nullptr};
        SaveRig call(file.path(), picture(), FMT_TIF_EXIF);
        call.second(&second).optionFlags(options).extraTags(&xmp);
        ASSERT_EQ(call.run(), FLT_OK);
        // The host's record is given back its own bitmap and tag list.
        HostBitmap* const bitmap = call.request()->bitmap;  // a packed field, read by value
        // EXPECT_EQ takes its arguments by reference, which cannot be bound to a packed field, so
        // the pointer is copied first.
        TagNode* const tags = call.request()->extraTags;
        EXPECT_EQ(bitmap, &call.bitmap());
        EXPECT_EQ(tags, &xmp);

        const SavedFile saved = readSavedFile(file.path(), true);
        expectNoMessages(saved.messages);
        ASSERT_EQ(saved.pages.size(), 2u);
        const SavedPage& p1 = saved.pages[0];
        const SavedPage& p2 = saved.pages[1];
        EXPECT_TRUE(p1.hasExif);
        EXPECT_FALSE(p2.hasExif);
        EXPECT_FALSE(p1.hasNewSubfileType);
        EXPECT_FALSE(p2.hasNewSubfileType);
        // PageNumber counts from 0, while the total is the plain number of pages.
        EXPECT_EQ(p1.pageNumber, 0);
        EXPECT_EQ(p2.pageNumber, 1);
        EXPECT_EQ(p1.pageTotal, 2);
        EXPECT_EQ(p2.pageTotal, 2);
        EXPECT_EQ(p1.samples, picture().rows);
        EXPECT_EQ(p2.photometric, options ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB);
        // The samples are compared only for RGB, since rounding in the YCbCr conversion keeps them
        // from coming back exactly.
        if (!options) {
            EXPECT_EQ(p2.samples, second.rows);
        }
    }
}

TEST(SaveMetadata, ExtraTagsAreWrittenSortedAndTheBuildersOwnAreRefused) {
    std::vector<uint8_t> xmpData(100, 'q');
    const uint32_t offsets[1] = {12345};
    const uint16_t pageNumber[2] = {7, 9};
    // The list is linked from its tail, so the save meets tags 700, 297, 273 and then 33723 twice.
    // TIFF wants entries in ascending order, so they cannot be written as they come. The two nodes
    // for 33723 are each unusable in their own way: one has data but a count of 0, the other a
    // count of 5 but no data.
    TagNode empty{33723, TIFF_BYTE, 0, xmpData.data(), nullptr};
    TagNode noData{33723, TIFF_BYTE, 5, nullptr, &empty};
    TagNode strips{TIFFTAG_STRIPOFFSETS, TIFF_LONG, 1, offsets, &noData};
    TagNode caller{TIFFTAG_PAGENUMBER, TIFF_SHORT, 2, pageNumber, &strips};
    TagNode xmp{TIFFTAG_XMLPACKET, TIFF_BYTE, 100, xmpData.data(), &caller};
    for (const bool bigEndian : {false, true}) {
        TempFile file("extra.tif");
        if (bigEndian) {
            // In libtiff's mode string the "b" asks for big-endian order, not for binary mode. The
            // new page then joins an MM file, and its two SHORT page numbers must be stored in
            // that order.
            TIFF* t = TIFFOpen(file.c_str(), "wb");
            ASSERT_TRUE(t);
            uint8_t pixel = 0;
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFWriteScanline(t, &pixel, 0, 0);
            // Closing writes the directory, so it has to happen before the save opens the file.
            TIFFClose(t);
        }
        SaveRig call(file.path(), picture(), FMT_TIF);
        // Page 2 goes behind the one-pixel page; page 1 starts a new file.
        call.extraTags(&xmp).page(bigEndian ? 2 : 1);
        ASSERT_EQ(call.run(), FLT_OK);
        const SavedFile saved = readSavedFile(file.path());
        expectNoMessages(saved.messages);
        const SavedPage& p = saved.pages.back();
        // Right samples also show that the caller's strip offset of 12345 was not used.
        EXPECT_EQ(p.samples, picture().rows);
        EXPECT_EQ(p.pageNumber, 7);  // the caller's, instead of the builder's
        EXPECT_EQ(p.pageTotal, 9);

        TIFF* t = TIFFOpen(file.c_str(), "r");
        ASSERT_TRUE(t);
        // Directories count from 0, and the new page is the last one in both rounds.
        ASSERT_TRUE(TIFFSetDirectory(t, tdir_t(saved.pages.size() - 1)));
        uint32_t count = 0;
        uint8_t* data = nullptr;
        ASSERT_TRUE(TIFFGetField(t, TIFFTAG_XMLPACKET, &count, &data));
        // The data pointer belongs to libtiff and is good only until TIFFClose, so the bytes are
        // copied before that.
        EXPECT_EQ(std::vector<uint8_t>(data, data + count), xmpData);
        EXPECT_FALSE(TIFFGetField(t, 33723, &count, &data));
        TIFFClose(t);
    }
}

}  // namespace
}  // namespace testkit
