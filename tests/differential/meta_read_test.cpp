// libtiff writes pages full of metadata (text tags, arrays of every type,
// Exif and GPS directories, both byte orders, uncompressed and LZW); every
// comment through fltComment and every tag through fltGetTag must give what
// libtiff reads from the same page.
#include <gtest/gtest.h>

#include "meta/comment_catalogue.h"
#include "reference/recorder.h"
#include "support/host_rig.h"
#include "support/meta_calls.h"
#include "support_libtiff/libtiff_metadata.h"
#include "tiff/tiff_codes.h"

namespace testkit {
namespace {

using reference::expectCommentAs;
using reference::expectTagAs;
using reference::MetaReading;
using reference::numbersOf;
using reference::textOf;

// Walks the ids up to and including the last one and drops those that belong to no directory, so
// gaps in the numbering are not asked for as comments.
std::vector<uint32_t> validCommentIds() {
    std::vector<uint32_t> ids;
    for (uint32_t id = 0; id <= kLastCommentId; ++id)
        if (commentDirectory(id) != CommentDirectory::None) ids.push_back(id);
    return ids;
}

// The default covers comments kept in the page's own directory. An id without a directory does not
// get here, because validCommentIds() has already dropped it.
LibtiffDirectory libtiffDirectoryOf(uint32_t id) {
    switch (commentDirectory(id)) {
    case CommentDirectory::Exif: return LibtiffDirectory::Exif;
    case CommentDirectory::Gps: return LibtiffDirectory::Gps;
    default: return LibtiffDirectory::Page;
    }
}

// libtiff's field in the terms of the module's value: a text, or the
// numbers of the type the value is laid out in.
MetaReading readingOf(const LibtiffField& field, uint16_t type) {
    // The type comes from the caller because the field holds its numbers as doubles, whatever type
    // they were stored in. The initialisers follow the order of MetaReading's members, so a change
    // of that order must be made here too.
    return MetaReading{field.present, field.text, field.chars, type, field.numbers};
}

void expectCommentAsLibtiff(const std::string& path, LibtiffFieldReader& reader, int page,
                            uint32_t id, const std::string& what) {
    uint32_t tag = 0;
    ASSERT_TRUE(commentTag(id, tag));
    LibtiffField theirs;
    // If the page lacks the directory, theirs stays as constructed, and the module is then
    // expected to find no comment either.
    if (reader.select(page, libtiffDirectoryOf(id))) theirs = reader.field(tag);
    const CommentRecord* record = commentRecord(id);
    const CommentKind kind = record ? commentKind(*record) : CommentKind::Bytes;
    // BYTE stands for the kinds that neither branch below handles, among them an id without a
    // record, which counts as Bytes.
    uint16_t type = tiff::kByte;
    if (kind == CommentKind::Rationals) {
        type = uint16_t(record->type);
        const bool focalPlane = id == CMT_EXIF_FOCAL_PLANE_XRES || id == CMT_EXIF_FOCAL_PLANE_YRES;
        // Read from the directory that select() has just made current, so it must come after that
        // call. Tag 41488 is the unit of the focal plane resolutions, and its value 3 means
        // centimetres. A resolution of 100 per centimetre is thus expected as 100 * 2.54 = 254 per
        // inch.
        const LibtiffField unit = focalPlane ? reader.field(41488) : LibtiffField{};
        if (unit.present && unit.numbers.at(0) == 3)
            for (double& v : theirs.numbers) v *= 2.54;  // returned per inch
    } else if (kind == CommentKind::OneShort || kind == CommentKind::ShortArray) {
        type = tiff::kShort;
    }
    const MetaReading reading = readingOf(theirs, type);
    // What is recorded is libtiff's reading, not the module's answer, so a wrong answer does not
    // find its way into the record.
    reference::recordComment(path, page, id, reading);
    expectCommentAs(readCommentValue(path, id, page), reading, what);
}

void expectTagAsLibtiff(const std::string& path, LibtiffFieldReader& reader, int page,
                        uint16_t tag, uint16_t type, const std::string& what) {
    // Reads from whichever directory the reader has selected, so the caller must have selected the
    // page's own directory first.
    const MetaReading reading = readingOf(reader.field(tag), type);
    reference::recordTag(path, page, tag, reading);
    expectTagAs(readTagValue(path, tag, page), reading, what + " tag " + std::to_string(tag));
}

void expectArrayTagsAsLibtiff(const std::string& path, LibtiffFieldReader& reader, int page,
                              const std::string& what) {
    // The comments checked before this call can leave the reader on the Exif or GPS directory, so
    // the page directory has to be selected again.
    ASSERT_TRUE(reader.select(page, LibtiffDirectory::Page));
    for (uint16_t type = 1; type <= 12; ++type)
        if (type != tiff::kAscii)
            expectTagAsLibtiff(path, reader, page, uint16_t(kArrayTagBase + type), type, what);
    // Artist covers the ASCII type, which the loop over the arrays leaves out.
    expectTagAsLibtiff(path, reader, page, tiff::kArtist, tiff::kAscii, what);
    // Tags libtiff keeps for itself, read raw.
    const TagValue width = readTagValue(path, tiff::kImageWidth, page);
    EXPECT_EQ(numbersOf(width.type, width.bytes), std::vector<double>{kMetadataPageWidth}) << what;
    const TagValue pageNumber = readTagValue(path, tiff::kPageNumber, page);
    EXPECT_EQ(pageNumber.type, tiff::kShort) << what;
    // The first number counts from zero and the second is the total, so page 2 gives 1, 3. The 3
    // assumes that the layout writes three pages.
    EXPECT_EQ(numbersOf(pageNumber.type, pageNumber.bytes),
              (std::vector<double>{double(page - 1), 3})) << what;
    const TagValue offsets = readTagValue(path, tiff::kStripOffsets, page);
    EXPECT_EQ(offsets.count, 3u) << what;  // 9 rows in strips of 4
}

TEST(MetadataAgainstLibtiff, EveryCommentAndTagReadsAsLibtiffReadsIt) {
    const std::vector<uint32_t> ids = validCommentIds();
    for (bool big : {false, true}) {
        for (uint16_t compression : {uint16_t(1), uint16_t(5)}) {
            TempFile file;
            MetadataFileLayout layout;
            layout.bigEndian = big;
            layout.compression = compression;
            std::string error;
            ASSERT_TRUE(writeMetadataFile(file.path(), layout, &error)) << error;
            LibtiffFieldReader reader(file.path());
            ASSERT_TRUE(reader.opened());
            ASSERT_EQ(reader.pageCount(), layout.pages);
            for (int page = 1; page <= layout.pages; ++page) {
                const std::string where = std::string(big ? "MM" : "II") + " compression " +
                                          std::to_string(compression) + " page " +
                                          std::to_string(page);
                for (uint32_t id : ids)
                    expectCommentAsLibtiff(file.path(), reader, page, id,
                                           where + " " + commentName(id));
                expectArrayTagsAsLibtiff(file.path(), reader, page, where);
            }
            // Checked once per file after its last page, so a message raised while reading any of
            // the fields or directories fails the test.
            EXPECT_EQ(reader.messages(), "");
        }
    }
}

TEST(MetadataAgainstLibtiff, PagesWithoutSubDirectoriesHaveNoExifOrGpsComment) {
    TempFile file;
    MetadataFileLayout layout;
    layout.exif = false;
    layout.pages = 2;
    ASSERT_TRUE(writeMetadataFile(file.path(), layout));
    for (uint32_t id : validCommentIds()) {
        // Comments of the page's own directory exist with or without Exif, so they are passed
        // over. Each remaining one must read as absent, which is what an empty MetaReading says.
        if (commentDirectory(id) == CommentDirectory::PageIfd) continue;
        reference::recordComment(file.path(), 2, id, MetaReading{});
        expectCommentAs(readCommentValue(file.path(), id, 2), MetaReading{}, commentName(id));
    }
}

}  // namespace
}  // namespace testkit
