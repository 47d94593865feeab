// Pages appended to, inserted into and replacing pages of a three-page file
// that libtiff wrote, in both byte orders: libtiff finds the pages in the
// order asked, each with its own pixels, and the PageNumber values that
// keep the file consistent.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <string>
#include <vector>

#include "host/format_codes.h"
#include "host/records.h"
#include "host/save_requests.h"
#include "support/host_rig.h"
#include "support/save_rig.h"
#include "support_libtiff/save_oracle.h"
#include "support_libtiff/saved_file.h"

namespace testkit {
namespace {

// The first test saves one new page into a three-page libtiff file for each placement and byte
// order, then compares the pages libtiff finds with the order listed in the case. The table drives
// it: the request fields go to SaveRig as they stand, and the remaining fields say what to expect.
// The SaveTarget tests cover what a save does with the file already there: replace it, create it,
// refuse it or extend it. In each test the target is prepared first, the save runs next, and the
// file is read last.
constexpr int kNew = 0;  // the new page in an expected order; 1..3 are the old pages

// The page, options and conversion fields are the request; order and renumbered are the expected
// outcome and never reach the save.
struct PageCase {
    std::string name;
    int32_t page;
    uint32_t options;
    uint32_t conversion;
    std::vector<int> order;  // the pages libtiff must find
    bool renumbered;         // the old pages' counts follow the new total
};

// googletest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

// An insert puts the new page before the page with the given number, so page 2 gives 1, new, 2, 3.
// A number beyond the end appends, for a replace as well. A true replace keeps the total at 3, so
// the old pages' numbers stay right and renumbered is false; replacing page 5 of 3 adds a page, so
// it is true.
std::vector<PageCase> pageCases() {
    return {
        {"AppendByPageNumber", 2, 0, 0, {1, 2, 3, kNew}, true},
        {"AppendByConversionFlag", 1, 0, CONV_APPEND, {1, 2, 3, kNew}, true},
        {"AppendFlagOverridesInsert", 1, OPT_INSERT_PAGE, CONV_APPEND, {1, 2, 3, kNew}, true},
        {"InsertFirst", 1, OPT_INSERT_PAGE, 0, {kNew, 1, 2, 3}, true},
        {"InsertSecond", 2, OPT_INSERT_PAGE, 0, {1, kNew, 2, 3}, true},
        {"InsertLast", 3, OPT_INSERT_PAGE, 0, {1, 2, kNew, 3}, true},
        {"InsertBeyondEnd", 10, OPT_INSERT_PAGE, 0, {1, 2, 3, kNew}, true},
        {"ReplaceFirst", 1, OPT_REPLACE_PAGE, 0, {kNew, 2, 3}, false},
        {"ReplaceSecond", 2, OPT_REPLACE_PAGE, 0, {1, kNew, 3}, false},
        {"ReplaceLast", 3, OPT_REPLACE_PAGE, 0, {1, 2, kNew}, false},
        {"ReplaceBeyondEndAdds", 5, OPT_REPLACE_PAGE, 0, {1, 2, 3, kNew}, true},
    };
}

class SavePages : public ::testing::TestWithParam<std::tuple<PageCase, bool>> {};

TEST_P(SavePages, LibtiffFindsThePagesInOrder) {
    const auto& [c, bigEndian] = GetParam();
    // The file is written afresh for each round, because the save changes it.
    for (bool numbered : {true, false}) {
        SCOPED_TRACE(numbered ? "with page numbers" : "without page-number maintenance");
        TempFile file("pages.tif");
        ASSERT_TRUE(writeLibtiffPages(file.path(), 3, bigEndian));
        const RowPicture picture = makePicture(29, 13, 8, 77);
        SaveRig call(file.path(), picture, FMT_TIF);
        call.page(c.page)
            .optionFlags(c.options | (numbered ? 0u : uint32_t(OPT_NO_PAGE_NUMBERS)))
            .conversionFlags(c.conversion);
        ASSERT_EQ(call.run(), FLT_OK);

        const SavedFile saved = readSavedFile(file.path());
        for (const std::string& m : saved.messages) ADD_FAILURE() << "libtiff: " << m;
        // The added page must follow the byte order of the file it joins.
        EXPECT_EQ(saved.bigEndian, bigEndian);
        ASSERT_EQ(saved.pages.size(), c.order.size());
        const uint16_t total = uint16_t(c.order.size());
        for (size_t i = 0; i < c.order.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            const SavedPage& p = saved.pages[i];
            const int which = c.order[i];
            if (which == kNew) {
                EXPECT_EQ(p.samples, picture.rows);
                // With OPT_NO_PAGE_NUMBERS the new page carries no PageNumber at all, rather than
                // a wrong one.
                EXPECT_EQ(p.hasPageNumber, numbered);
                if (numbered) {
                    EXPECT_EQ(p.pageNumber, i);
                    EXPECT_EQ(p.pageTotal, total);
                }
                continue;
            }
            EXPECT_EQ(p.samples, basePageRows(which));
            ASSERT_TRUE(p.hasPageNumber);
            // In InsertSecond, old page 2 ends up at index 2, so its PageNumber goes from 1 of 3
            // to 2 of 4. Without the maintenance it stays 1 of 3, although the file now has four
            // pages.
            if (numbered && c.renumbered) {
                EXPECT_EQ(p.pageNumber, i);
                EXPECT_EQ(p.pageTotal, total);
            } else {
                // Left as libtiff wrote it.
                EXPECT_EQ(p.pageNumber, which - 1);
                EXPECT_EQ(p.pageTotal, 3);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryPlacement, SavePages, ::testing::Combine(::testing::ValuesIn(pageCases()), ::testing::Bool()),
    [](const auto& info) {
        // Test names must be unique and may hold only letters, digits and underscores, so the byte
        // order becomes a suffix, as in InsertFirst_II.
        return std::get<0>(info.param).name + (std::get<1>(info.param) ? "_MM" : "_II");
    });

// What becomes of the file that is there before the save.
TEST(SaveTarget, PageOneMakesANewFileInPlaceOfTheOld) {
    TempFile file("pages.tif");
    ASSERT_TRUE(writeLibtiffPages(file.path(), 3, true));
    const RowPicture picture = makePicture(10, 10, 8);
    SaveRig call(file.path(), picture, FMT_TIF);
    ASSERT_EQ(call.run(), FLT_OK);
    const SavedFile saved = readSavedFile(file.path());
    ASSERT_EQ(saved.pages.size(), 1u);
    // The old file was big-endian; a little-endian result shows that nothing of its header was
    // taken over.
    EXPECT_FALSE(saved.bigEndian);
    EXPECT_EQ(saved.pages[0].pageNumber, 0);
    EXPECT_EQ(saved.pages[0].pageTotal, 1);
}

TEST(SaveTarget, AFileThatIsNotTiffIsReplaced) {
    // The four contents fail in different ways: text shorter than the 8-byte TIFF header, a long
    // file with no byte-order mark, a header with version 43 instead of 42, and an empty file.
    for (const std::vector<uint8_t>& old : {std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'},
                                            std::vector<uint8_t>(100, 'x'),
                                            std::vector<uint8_t>{'I', 'I', 43, 0, 8, 0, 0, 0},
                                            std::vector<uint8_t>{}}) {
        TempFile file(old, "old.bin");
        const RowPicture picture = makePicture(10, 10, 8);
        SaveRig call(file.path(), picture, FMT_TIF);
        // Page 2 would be an append to a TIFF file; here there is nothing to append to, so the
        // result has a single page.
        call.page(2);
        ASSERT_EQ(call.run(), FLT_OK);
        const SavedFile saved = readSavedFile(file.path());
        ASSERT_EQ(saved.pages.size(), 1u);
        EXPECT_EQ(saved.pages[0].samples, picture.rows);
    }
}

TEST(SaveTarget, AMissingFileIsCreatedForAnAppend) {
    TempFile file("missing.tif");
    const RowPicture picture = makePicture(10, 10, 8);
    SaveRig call(file.path(), picture, FMT_TIF);
    // Asking for page 3 of a missing file adds no blank pages before the new one.
    call.page(3).optionFlags(OPT_INSERT_PAGE);
    ASSERT_EQ(call.run(), FLT_OK);
    const SavedFile saved = readSavedFile(file.path());
    ASSERT_EQ(saved.pages.size(), 1u);
}

TEST(SaveTarget, ATiffWhoseFirstIfdIsOutOfReachIsLeftAlone) {
    // The second offset is 256 in a file of 8 bytes. The third IFD claims 5 entries, which take 2
    // + 5 * 12 + 4 = 66 bytes from offset 8, in a file of 15.
    const std::vector<std::vector<uint8_t>> files = {
        {'I', 'I', 42, 0, 0, 0, 0, 0},                        // no first IFD
        {'M', 'M', 0, 42, 0, 0, 1, 0},                        // past the end
        {'I', 'I', 42, 0, 8, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0},  // runs past the end
    };
    for (const std::vector<uint8_t>& old : files) {
        TempFile file(old, "broken.tif");
        const RowPicture picture = makePicture(10, 10, 8);
        SaveRig call(file.path(), picture, FMT_TIF);
        call.page(2);
        EXPECT_EQ(call.run(), FLT_ERR_FORMAT);
        // These count as TIFF files, unlike those in AFileThatIsNotTiffIsReplaced, so the save
        // refuses them without changing a byte.
        EXPECT_EQ(file.read(), old);
    }
}

TEST(SaveTarget, AnOddLengthFileGetsAPadByteAndTheNewIfdStartsEven) {
    TempFile file("odd.tif");
    ASSERT_TRUE(writeLibtiffPages(file.path(), 1, false));
    std::vector<uint8_t> bytes = file.read();
    // The length is made odd whatever libtiff wrote. The added byte is not zero, so it cannot be
    // taken for the pad byte.
    if (bytes.size() % 2 == 0) bytes.push_back(0xEE);
    ASSERT_TRUE(file.write(bytes));
    const RowPicture picture = makePicture(10, 10, 8);
    SaveRig call(file.path(), picture, FMT_TIF);
    call.page(2);
    ASSERT_EQ(call.run(), FLT_OK);

    const std::vector<uint8_t> after = file.read();
    EXPECT_EQ(after[bytes.size()], 0);  // the pad byte
    const SavedFile saved = readSavedFile(file.path());
    ASSERT_EQ(saved.pages.size(), 2u);
    EXPECT_EQ(saved.pages[1].samples, picture.rows);
    TIFF* t = TIFFOpen(file.c_str(), "r");
    ASSERT_TRUE(t);
    ASSERT_TRUE(TIFFSetDirectory(t, 1));
    // TIFF wants an IFD on an even offset: after 201 bytes, say, the pad byte is at 201 and the
    // new IFD at 202, directly behind it.
    EXPECT_EQ(TIFFCurrentDirOffset(t), bytes.size() + 1);
    TIFFClose(t);
}

}  // namespace
}  // namespace testkit
