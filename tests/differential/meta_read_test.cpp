// libtiff writes pages full of metadata (text tags, arrays of every type,
// Exif and GPS directories, both byte orders, uncompressed and LZW); every
// comment through fltComment and every tag through fltGetTag must give what
// libtiff reads from the same page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "meta/comment_catalogue.h"
#include "support/host_rig.h"
#include "support/meta_calls.h"
#include "support_libtiff/libtiff_metadata.h"
#include "tiff/tiff_codes.h"

namespace testkit {
namespace {

template <typename T>
T load(const std::vector<uint8_t>& bytes, size_t at) {
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

// Values of a field type, in host order, as numbers.
std::vector<double> numbersOf(uint16_t type, const std::vector<uint8_t>& bytes) {
    std::vector<double> out;
    const size_t size = tiff::fieldTypeSize(type);
    for (size_t at = 0; size != 0 && at + size <= bytes.size(); at += size) {
        switch (type) {
        case tiff::kByte:
        case tiff::kUndefined:
        case tiff::kAscii: out.push_back(bytes[at]); break;
        case tiff::kSByte: out.push_back(int8_t(bytes[at])); break;
        case tiff::kShort: out.push_back(load<uint16_t>(bytes, at)); break;
        case tiff::kSShort: out.push_back(load<int16_t>(bytes, at)); break;
        case tiff::kLong: out.push_back(load<uint32_t>(bytes, at)); break;
        case tiff::kSLong: out.push_back(load<int32_t>(bytes, at)); break;
        case tiff::kRational:
            out.push_back(double(load<uint32_t>(bytes, at)) / load<uint32_t>(bytes, at + 4));
            break;
        case tiff::kSRational:
            out.push_back(double(load<int32_t>(bytes, at)) / load<int32_t>(bytes, at + 4));
            break;
        case tiff::kFloat: out.push_back(load<float>(bytes, at)); break;
        case tiff::kDouble: out.push_back(load<double>(bytes, at)); break;
        }
    }
    return out;
}

// Equal numbers, rationals within the precision of libtiff's floats.
void expectNumbers(const std::vector<double>& ours, const std::vector<double>& theirs,
                   const std::string& what) {
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_NEAR(ours[i], theirs[i], 2e-6 * std::max(1.0, std::fabs(theirs[i]))) << what << " [" << i << "]";
}

std::string textOf(const std::vector<uint8_t>& bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
    return std::string(bytes.begin(), end);
}

std::vector<uint32_t> validCommentIds() {
    std::vector<uint32_t> ids;
    for (uint32_t id = 0; id <= kLastCommentId; ++id)
        if (commentDirectory(id) != CommentDirectory::None) ids.push_back(id);
    return ids;
}

LibtiffDirectory libtiffDirectoryOf(uint32_t id) {
    switch (commentDirectory(id)) {
    case CommentDirectory::Exif: return LibtiffDirectory::Exif;
    case CommentDirectory::Gps: return LibtiffDirectory::Gps;
    default: return LibtiffDirectory::Page;
    }
}

void expectCommentAsLibtiff(const std::string& path, LibtiffFieldReader& reader, int page,
                            uint32_t id, const std::string& what) {
    uint32_t tag = 0;
    ASSERT_TRUE(commentTag(id, tag));
    const CommentValue ours = readCommentValue(path, id, page);
    LibtiffField theirs;
    if (reader.select(page, libtiffDirectoryOf(id))) theirs = reader.field(tag);
    if (!theirs.present) {
        EXPECT_EQ(ours.status, 0) << what;
        return;
    }
    ASSERT_GT(ours.status, 0) << what;
    const CommentRecord* record = commentRecord(id);
    const CommentKind kind = record ? commentKind(*record) : CommentKind::Bytes;
    switch (kind) {
    case CommentKind::Bytes:
        if (theirs.text) EXPECT_EQ(textOf(ours.bytes), theirs.chars) << what;
        else expectNumbers(numbersOf(tiff::kByte, ours.bytes), theirs.numbers, what);
        break;
    case CommentKind::Rationals: {
        std::vector<double> expected = theirs.numbers;
        const bool focalPlane = id == CMT_EXIF_FOCAL_PLANE_XRES || id == CMT_EXIF_FOCAL_PLANE_YRES;
        const LibtiffField unit = focalPlane ? reader.field(41488) : LibtiffField{};
        if (unit.present && unit.numbers.at(0) == 3)
            for (double& v : expected) v *= 2.54;  // returned per inch
        expectNumbers(numbersOf(uint16_t(record->type), ours.bytes), expected, what);
        break;
    }
    case CommentKind::OneShort:
    case CommentKind::ShortArray:
        expectNumbers(numbersOf(tiff::kShort, ours.bytes), theirs.numbers, what);
        break;
    }
}

void expectArrayTagsAsLibtiff(const std::string& path, LibtiffFieldReader& reader, int page,
                              const std::string& what) {
    ASSERT_TRUE(reader.select(page, LibtiffDirectory::Page));
    for (uint16_t type = 1; type <= 12; ++type) {
        if (type == tiff::kAscii) continue;
        const uint16_t tag = uint16_t(kArrayTagBase + type);
        const TagValue ours = readTagValue(path, tag, page);
        const LibtiffField theirs = reader.field(tag);
        ASSERT_TRUE(theirs.present) << what << " tag " << tag;
        ASSERT_EQ(ours.status, FLT_OK) << what << " tag " << tag;
        EXPECT_EQ(ours.type, type) << what << " tag " << tag;
        EXPECT_EQ(ours.count, theirs.numbers.size()) << what << " tag " << tag;
        expectNumbers(numbersOf(type, ours.bytes), theirs.numbers, what + " tag " + std::to_string(tag));
    }
    // Tags libtiff keeps for itself, read raw.
    const TagValue width = readTagValue(path, tiff::kImageWidth, page);
    EXPECT_EQ(numbersOf(width.type, width.bytes), std::vector<double>{kMetadataPageWidth}) << what;
    const TagValue pageNumber = readTagValue(path, tiff::kPageNumber, page);
    EXPECT_EQ(pageNumber.type, tiff::kShort) << what;
    EXPECT_EQ(numbersOf(pageNumber.type, pageNumber.bytes),
              (std::vector<double>{double(page - 1), 3})) << what;
    const TagValue offsets = readTagValue(path, tiff::kStripOffsets, page);
    EXPECT_EQ(offsets.count, 3u) << what;  // 9 rows in strips of 4
    const TagValue artist = readTagValue(path, tiff::kArtist, page);
    EXPECT_EQ(textOf(artist.bytes), reader.field(tiff::kArtist).chars) << what;
}

TEST(MetadataAgainstLibtiff, EveryCommentAndTagReadsAsLibtiffReadsIt) {
    const std::vector<uint32_t> ids = validCommentIds();
    for (bool big : {false, true}) {
        for (uint16_t compression : {uint16_t(1), uint16_t(5)}) {
            TempFile file;
            MetadataFileSpec spec;
            spec.bigEndian = big;
            spec.compression = compression;
            std::string error;
            ASSERT_TRUE(writeMetadataFile(file.path(), spec, &error)) << error;
            LibtiffFieldReader reader(file.path());
            ASSERT_TRUE(reader.opened());
            ASSERT_EQ(reader.pageCount(), spec.pages);
            for (int page = 1; page <= spec.pages; ++page) {
                const std::string where = std::string(big ? "MM" : "II") + " compression " +
                                          std::to_string(compression) + " page " +
                                          std::to_string(page);
                for (uint32_t id : ids)
                    expectCommentAsLibtiff(file.path(), reader, page, id,
                                           where + " " + commentName(id));
                expectArrayTagsAsLibtiff(file.path(), reader, page, where);
            }
            EXPECT_EQ(reader.messages(), "");
        }
    }
}

TEST(MetadataAgainstLibtiff, PagesWithoutSubDirectoriesHaveNoExifOrGpsComment) {
    TempFile file;
    MetadataFileSpec spec;
    spec.exif = false;
    spec.pages = 2;
    ASSERT_TRUE(writeMetadataFile(file.path(), spec));
    for (uint32_t id : validCommentIds()) {
        if (commentDirectory(id) == CommentDirectory::PageIfd) continue;
        EXPECT_EQ(readCommentValue(file.path(), id, 2).status, 0) << commentName(id);
    }
}

}  // namespace
}  // namespace testkit
