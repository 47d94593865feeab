// libtiff writes pages full of metadata (text tags, arrays of every type,
// Exif and GPS directories, both byte orders, uncompressed and LZW); after
// fltSetTag, fltSetComment and fltDeletePage libtiff must read every page
// that remains with its pixels, the new values where they were written,
// everything else as it was, the PageNumber values renumbered, and give no
// warning.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "meta/comment_catalogue.h"
#include "reference/recorder.h"
#include "support/host_rig.h"
#include "support/meta_calls.h"
#include "support_libtiff/libtiff_metadata.h"
#include "support_libtiff/saved_file.h"
#include "tiff/tiff_codes.h"

namespace testkit {
namespace {

using reference::Edit;
using reference::recordedEdit;

// The page fields the tests follow: the ten texts, the arrays of every
// type, and tags the edits add.
std::vector<uint32_t> followedTags() {
    // Tags 700, 318 and 319 are here because the SetTag test adds them. differences() looks at
    // nothing outside the maps this list fills, so a tag that a new test writes must be added here
    // or its value goes unchecked.
    std::vector<uint32_t> tags = {269, 270, 271, 272, 285, 305, 306, 315, 316, 33432, 700, 318, 319};
    for (uint32_t type = 1; type <= 12; ++type)
        if (type != tiff::kAscii) tags.push_back(kArrayTagBase + type);
    return tags;
}

// One page as libtiff reads it.
struct PageState {
    // Holds an entry for each followed tag, with present false where the page lacks it. A tag that
    // an edit adds or loses therefore shows as a difference.
    std::map<uint32_t, LibtiffField> fields;
    ExifFields exif;
    ExifFields gps;
    std::vector<uint8_t> samples;
    // Kept apart from the fields because deleting a page rewrites them on the pages that stay.
    // differences() leaves them out, so a test that cares about them compares them itself.
    uint16_t pageNumber = 0;
    uint16_t pageTotal = 0;
};

// Serves both as the failure message and as the measure of equality in differences(). Texts are
// quoted, so a text reading (absent) is not taken for a missing field. std::to_string writes six
// decimals, so 0.3127 becomes 0.312700 and a smaller deviation does not show.
std::string describeField(const LibtiffField& f) {
    if (!f.present) return "(absent)";
    if (f.text) return "\"" + f.chars + "\"";
    std::string out;
    for (double n : f.numbers) out += std::to_string(n) + " ";
    return out;
}

// Compares the read flag too, so a directory that could not be read differs from one that was
// read, even if both hold no values.
bool sameExif(const ExifFields& a, const ExifFields& b) {
    return a.read == b.read && a.numbers == b.numbers && a.arrays == b.arrays && a.texts == b.texts;
}

// Every page of the file as libtiff reads it; libtiff's messages must be
// none.
std::vector<PageState> readPages(const std::string& path) {
    // The saved reading decides how many pages there are, and the field reader then fills in each
    // one. The checks are EXPECT because gtest's ASSERT needs a function returning void. Callers
    // therefore check the number of pages before they index the result.
    const SavedFile saved = readSavedFile(path);
    EXPECT_TRUE(saved.messages.empty()) << (saved.messages.empty() ? "" : saved.messages.front());
    LibtiffFieldReader reader(path);
    EXPECT_EQ(reader.messages(), "");
    std::vector<PageState> pages(saved.pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        // The readers count pages from one and the vectors from zero, so page 2 is pages[1] here
        // and before[1] or after[1] in the tests.
        const int page = int(i) + 1;
        PageState& p = pages[i];
        if (reader.select(page, LibtiffDirectory::Page))
            for (uint32_t tag : followedTags()) p.fields[tag] = reader.field(tag);
        p.exif = readExifFields(path, page);
        p.gps = readGpsFields(path, page);
        p.samples = saved.pages[i].samples;
        p.pageNumber = saved.pages[i].pageNumber;
        p.pageTotal = saved.pages[i].pageTotal;
    }
    return pages;
}

// What differs between two readings of a page, but for PageNumber; empty
// when nothing does.
std::string differences(const PageState& a, const PageState& b) {
    // Walks the tags of a and looks each one up in b, where at() throws if the tag is missing.
    // Both states must come from readPages() or be copies of such a state, so that they hold the
    // same tags. The result has one line per differing tag, which gtest prints when it is compared
    // with an empty string.
    std::string out;
    for (const auto& [tag, field] : a.fields) {
        const LibtiffField& other = b.fields.at(tag);
        if (describeField(field) != describeField(other))
            out += "tag " + std::to_string(tag) + ": " + describeField(field) + " / " +
                   describeField(other) + "\n";
    }
    if (!sameExif(a.exif, b.exif)) out += "Exif differs\n";
    if (!sameExif(a.gps, b.gps)) out += "GPS differs\n";
    if (a.samples != b.samples) out += "pixels differ\n";
    return out;
}

// Builds an expected value in the form the reader returns, so that a state edited by hand can go
// through differences() like one read from a file.
LibtiffField numbersField(const std::vector<double>& numbers) {
    LibtiffField f;
    f.present = true;
    f.numbers = numbers;
    return f;
}

LibtiffField textField(const std::string& text) {
    LibtiffField f;
    f.present = true;
    f.text = true;
    f.chars = text;
    return f;
}

struct Variant {
    bool bigEndian;
    uint16_t compression;
    std::string name() const {
        // A compression other than 5 is named uncompressed, which fits the values 1 and 5 in
        // kVariants. A further compression there needs its own name here, or the failure traces
        // would mislead.
        return std::string(bigEndian ? "MM" : "II") + (compression == 5 ? " LZW" : " uncompressed");
    }
};
const Variant kVariants[] = {{false, 1}, {true, 1}, {false, 5}, {true, 5}};

void writeFile(const TempFile& file, const Variant& v) {
    MetadataFileLayout layout;
    layout.bigEndian = v.bigEndian;
    layout.compression = v.compression;
    std::string error;
    ASSERT_TRUE(writeMetadataFile(file.path(), layout, &error)) << error;
}

TEST(EditingAgainstLibtiff, SetTagReplacesAndAddsValuesAndKeepsEverythingElse) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name());
        TempFile file;
        writeFile(file, v);
        // Read before the edit, since the edit changes the file in place. The expected state of
        // page 2 starts as a copy of this reading, so whatever the test does not set must come
        // back unchanged.
        const std::vector<PageState> before = readPages(file.path());
        ASSERT_EQ(before.size(), 3u);

        // Every array replaced, longer for the even types and by one value
        // for the odd ones; three tags libtiff knows added; Artist replaced.
        std::vector<TagToSet> tags;
        PageState expected = before[1];
        for (uint16_t type = 1; type <= 12; ++type) {
            if (type == tiff::kAscii) continue;
            const bool rational = type == tiff::kRational || type == tiff::kSRational;
            // Four values more than before need more room than the old array had, so they cannot
            // simply overwrite it. A single value may instead shrink to fit inside the directory
            // entry: one SHORT takes 2 of its 4 bytes, while one RATIONAL takes 8 and still lies
            // outside.
            const size_t n = type % 2 == 0 ? before[1].fields.at(kArrayTagBase + type).numbers.size() + 4 : 1;
            std::vector<double> values, raw;
            for (size_t i = 0; i < n; ++i) {
                // SBYTE and SSHORT count down from -1, so a reader that dropped the sign would
                // give a different number. The other types count up from 2.
                const double value = type == tiff::kSByte || type == tiff::kSShort ? -double(i + 1)
                                                                                   : double(i + 2);
                values.push_back(value);
                raw.push_back(value);
                // A rational is written as numerator and denominator. The values 2, 3 thus go out
                // as 2, 1, 3, 1 in raw, while values keeps the 2, 3 that libtiff should report.
                if (rational) raw.push_back(1);
            }
            tags.push_back(tagToSet(uint16_t(kArrayTagBase + type), type, raw));
            expected.fields[kArrayTagBase + type] = numbersField(values);
        }
        tags.push_back(tagToSet(700, tiff::kByte, std::vector<double>(30, 60)));
        tags.push_back(tagToSet(318, tiff::kRational, {3127, 10000, 329, 1000}));
        tags.push_back(tagToSet(319, tiff::kRational, {64, 100, 33, 100, 3, 10, 6, 10, 15, 100, 6, 100}));
        tags.push_back(asciiToSet(tiff::kArtist, "an artist replaced by a longer one"));
        expected.fields[700] = numbersField(std::vector<double>(30, 60));
        // The raw numbers above are pairs: 3127/10000 gives 0.3127 and 329/1000 gives 0.329. The
        // twelve numbers of tag 319 likewise make six values, from 64/100 = 0.64 to 6/100 = 0.06.
        expected.fields[318] = numbersField({0.3127, 0.329});
        expected.fields[319] = numbersField({0.64, 0.33, 0.3, 0.6, 0.15, 0.06});
        expected.fields[tiff::kArtist] = textField("an artist replaced by a longer one");
        ASSERT_EQ(recordedEdit(file.path(), {Edit::SetTags, 2, 0, tags, {}}), FLT_OK);

        const std::vector<PageState> after = readPages(file.path());
        ASSERT_EQ(after.size(), 3u);
        EXPECT_EQ(differences(after[0], before[0]), "");
        EXPECT_EQ(differences(after[2], before[2]), "");
        // libtiff's floats of the rationals, within their precision.
        for (uint32_t tag : {318u, 319u}) {
            const std::vector<double>& got = after[1].fields.at(tag).numbers;
            ASSERT_EQ(got.size(), expected.fields.at(tag).numbers.size()) << tag;
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_NEAR(got[i], expected.fields.at(tag).numbers[i], 1e-6) << tag;
            // Once the values have passed the tolerance, libtiff's own floats replace the expected
            // ones. Otherwise differences() could report a rounding in the sixth decimal as a
            // changed tag.
            expected.fields[tag] = after[1].fields.at(tag);
        }
        EXPECT_EQ(differences(after[1], expected), "");
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(after[i].pageNumber, before[i].pageNumber);
            EXPECT_EQ(after[i].pageTotal, 3);
        }
    }
}

TEST(EditingAgainstLibtiff, SetCommentWritesTheTextsOfThePageBeyondTheLastAsTheLast) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name());
        TempFile file;
        writeFile(file, v);
        const std::vector<PageState> before = readPages(file.path());
        std::vector<std::pair<uint32_t, std::string>> texts;
        // The edit below names page 9 of a file with three pages, so its texts are expected on the
        // third page, index 2, and the first two must stay as they were.
        PageState expected = before[2];
        for (uint32_t id = 0; id < kTextCommentCount; ++id) {
            // Short and long texts, stored with and without their zero.
            const std::string text = std::string(id % 3 == 0 ? "c" : "a comment ") + std::to_string(id);
            // Odd ids pass a closing zero and even ids do not: id 0 passes c0, id 1 passes a
            // comment 1 and a zero. With its zero, c0 fits the 4 bytes of a directory entry, while
            // the longer text does not.
            texts.push_back({id, id % 2 ? text + '\0' : text});
            uint32_t tag = 0;
            ASSERT_TRUE(commentTag(id, tag));
            // The text is expected without its zero, whichever way it was passed. Its tag must be
            // among followedTags(), because the comparison walks the tags that were read from the
            // file.
            expected.fields[tag] = textField(text);
        }
        ASSERT_EQ(recordedEdit(file.path(), {Edit::SetComments, 9, 0, {}, texts}), FLT_OK);
        const std::vector<PageState> after = readPages(file.path());
        ASSERT_EQ(after.size(), 3u);
        EXPECT_EQ(differences(after[0], before[0]), "");
        EXPECT_EQ(differences(after[1], before[1]), "");
        EXPECT_EQ(differences(after[2], expected), "");
        for (const auto& [id, text] : texts) {
            const CommentValue back = readCommentValue(file.path(), id, 3);
            // Reading the comment back must give exactly one closing zero. A text passed without
            // it gains one, and a text passed with it does not gain a second.
            const std::string withZero = text.back() == '\0' ? text : text + '\0';
            EXPECT_EQ(std::string(back.bytes.begin(), back.bytes.end()), withZero) << id;
        }
    }
}

TEST(EditingAgainstLibtiff, DeletingAPageKeepsTheOthersAndRenumbersThem) {
    // Each case names the page to delete and the original pages that should remain, both counted
    // from one. kLastPage must act like page 3.
    const struct {
        uint32_t page;
        std::vector<int> remaining;
    } cases[] = {{1, {2, 3}}, {2, {1, 3}}, {3, {1, 2}}, {kLastPage, {1, 2}}};
    for (const Variant& v : kVariants) {
        TempFile original;
        writeFile(original, v);
        const std::vector<PageState> before = readPages(original.path());
        // The pages differ in every respect followed, so a page out of place shows.
        ASSERT_TRUE(before[0].exif.read && before[0].gps.read);
        for (const std::string& d : {differences(before[0], before[1]), differences(before[1], before[2])}) {
            EXPECT_NE(d.find("Exif differs"), std::string::npos);
            EXPECT_NE(d.find("GPS differs"), std::string::npos);
            EXPECT_NE(d.find("pixels differ"), std::string::npos);
            EXPECT_NE(d.find("tag 315"), std::string::npos);
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(v.name() + " page " + std::to_string(c.page));
            // Each case edits a fresh copy, since a deletion changes the file and the next case
            // again needs all three pages.
            TempFile file(original.read());
            ASSERT_EQ(recordedEdit(file.path(), {Edit::DeletePage, c.page, 0, {}, {}}), FLT_OK);
            const std::vector<PageState> after = readPages(file.path());
            ASSERT_EQ(after.size(), c.remaining.size());
            for (size_t i = 0; i < after.size(); ++i) {
                // After page 2 is deleted, remaining is 1, 3, so the new second page must equal
                // before[2].
                EXPECT_EQ(differences(after[i], before[size_t(c.remaining[i] - 1)]), "") << i;
                // PageNumber counts from zero. With page 1 gone, the old pages 2 and 3 must carry
                // 0 and 1, both with a total of 2.
                EXPECT_EQ(after[i].pageNumber, i);
                EXPECT_EQ(after[i].pageTotal, 2);
            }
        }
    }
}

}  // namespace
}  // namespace testkit
