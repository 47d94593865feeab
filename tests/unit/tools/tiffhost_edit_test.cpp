// tiffhost's editing commands as users run them: set-tag, set-comment and
// delete, what they print, what they change, and their refusals (one line,
// exit 1, the file untouched).
#include <gtest/gtest.h>

#include "support/host_rig.h"
#include "support/tiff_builder.h"
#include "support/tool_run.h"

namespace testkit {
namespace {

// Three pages of 8-bit gray, numbered with PageNumber.
std::vector<uint8_t> threePages() {
    // The widths are 4, 5 and 6, so a test can tell which page it has from ImageWidth even after
    // the pages are renumbered. PageNumber holds the zero-based index and the total, {0, 3} on the
    // first page.
    TiffBuilder b(ByteOrder::Big);
    for (int i = 0; i < 3; ++i) {
        StripPage page;
        page.width = 4 + uint32_t(i);
        page.height = 2;
        page.rowsPerStrip = 2;
        page.strips = {patternBytes(page.width * 2, uint8_t(i))};
        addStripPage(b, page).add(297, Type::Short, {i, 3});
    }
    return b.build();
}

TEST(TiffhostEdit, SetTagWritesValuesThatTagReadsBack) {
    TempFile file(threePages());
    // Values may be decimal or hexadecimal, and one run takes several tags. The ASCII text has 6
    // characters but is stored with its terminating NUL, hence the count of 7 below.
    const ToolRun run = runTiffhost({"set-tag", file.path(), "700:BYTE=1,2,0x10", "33432:ASCII=(c) me",
                                     "282:RATIONAL=300/1", "40000:SSHORT=-5", "--page", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Wrote 4 tags into page 2 of " + file.path() + "\n");
    const std::pair<std::string, std::string> cases[] = {
        {"700", "XMP (700) BYTE (1) 3<0x1 0x2 0x10>\n"},
        {"33432", "Copyright (33432) ASCII (2) 7<\"(c) me\\0\">\n"},
        {"282", "XResolution (282) RATIONAL (5) 1<300>\n"},
        {"40000", "40000 (0x9c40) SSHORT (8) 1<-5>\n"},
    };
    for (const auto& [number, expected] : cases) {
        const ToolRun tag = runTiffhost({"tag", file.path(), number, "--page", "2"});
        EXPECT_EQ(tag.out, expected) << number << tag.err;
    }
    // Without --page the command reads page 1, which has no tag 700: the write touched page 2
    // alone.
    EXPECT_EQ(runTiffhost({"tag", file.path(), "700"}).exitCode, 1);
}

TEST(TiffhostEdit, SetCommentWritesTextsThatCommentReadsBack) {
    TempFile file(threePages());
    // Page 9 does not exist in a file of three pages. The last page is taken instead, so the texts
    // turn up on page 3 and page 2 stays without comments.
    const ToolRun run = runTiffhost({"set-comment", file.path(), "artist=A. Artist", "software=tiffhost",
                                     "--page", "9"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(runTiffhost({"comments", file.path(), "--page", "3"}).out,
              "artist: A. Artist\nsoftware: tiffhost\n");
    EXPECT_EQ(runTiffhost({"comments", file.path(), "--page", "2"}).out, "");
}

TEST(TiffhostEdit, DeleteUnlinksAPageAndRenumbersTheOthers) {
    TempFile file(threePages());
    ToolRun run = runTiffhost({"delete", file.path(), "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Deleted page 1 of " + file.path() + "\n");
    // The old second page is now first: its PageNumber went from {1, 3} to {0, 2}, and its width
    // of 5 identifies it.
    EXPECT_EQ(runTiffhost({"tag", file.path(), "297"}).out, "PageNumber (297) SHORT (3) 2<0 2>\n");
    EXPECT_EQ(runTiffhost({"tag", file.path(), "256"}).out, "ImageWidth (256) SHORT (3) 1<5>\n");
    run = runTiffhost({"delete", file.path(), "last", "--keep-page-numbers"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // With --keep-page-numbers the remaining page still says it is the first of 2, although it is
    // now alone.
    EXPECT_EQ(runTiffhost({"tag", file.path(), "297"}).out, "PageNumber (297) SHORT (3) 2<0 2>\n");
    // A file must keep at least one page, so deleting the last one left is an error.
    run = runTiffhost({"delete", file.path(), "1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errHas("FLT_ERR_ONLY_PAGE")) << run.err;
}

TEST(TiffhostEdit, RefusalsAreOneLineAndLeaveTheFileAlone) {
    TempFile file(threePages());
    // Taken before the first run and compared after each one by the callback, so a partial write
    // shows at the command that caused it.
    const std::vector<uint8_t> before = file.read();
    TempDir empty;
    const std::string missing = empty.file("missing.tif");
    // Code 1 stands for a bad value, page or file, 2 for missing arguments or unknown options. 300
    // does not fit a BYTE and 70000 does not fit a 16-bit tag number. In the second case a valid
    // tag comes before the bad one and must not be written either.
    expectFailingRuns({
        {{"set-tag", file.path(), "700:BYTE=1,300"}, 1, "not BYTE values: 1,300"},
        {{"set-tag", file.path(), "700:BYTE=1", "300:SHORT=x"}, 1, "not SHORT values: x"},
        {{"set-tag", file.path(), "700:WORD=1"}, 1, "not a tag NUM:TYPE=VALUES"},
        {{"set-tag", file.path(), "70000:BYTE=1"}, 1, "70000:BYTE=1"},
        {{"set-tag", file.path(), "700=1"}, 1, "700=1"},
        {{"set-tag", missing, "700:BYTE=1"}, 1, "cannot open '" + missing + "': no such file"},
        {{"set-tag", file.path()}, 2, "usage: tiffhost set-tag"},
        {{"set-comment", file.path(), "shoe_size=9"}, 1, "not a comment NAME=TEXT"},
        {{"set-comment", file.path(), "exif_exposure_time=1/2"}, 1, "exif_exposure_time"},
        {{"set-comment", missing, "artist=x"}, 1, "no such file (FLT_ERR_OPEN)"},
        {{"delete", file.path(), "first"}, 1, "first is no page"},
        {{"delete", file.path(), "4"}, 1, "FLT_ERR_NO_PAGE"},
        {{"delete", file.path(), "0"}, 1, "0 is no page"},
        {{"delete", missing, "1"}, 1, "no such file"},
        {{"delete", file.path()}, 2, "usage: tiffhost delete"},
        {{"delete", file.path(), "1", "--all"}, 2, "unknown option --all"},
    }, [&](const std::string& line) { EXPECT_EQ(file.read(), before) << line; });
}

}  // namespace
}  // namespace testkit
