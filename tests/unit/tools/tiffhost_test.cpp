// tiffhost as its users run it: the built binary, its output lines and its
// exit codes, on the demo's files and on files that fail.
#include <gtest/gtest.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// Builds with libpng have the load command, and the demo loads its pages.
#if defined(TIFFHOST_HAVE_PNG)
#include <png.h>
#endif

#include "support/host_rig.h"
#include "support/private_format.h"
#include "support/tiff_builder.h"
#include "support/tool_run.h"

namespace {

#if defined(_WIN32)
// A module that loads but has no entry point at ordinal 100.
const std::string kModuleWithoutInfo = std::string(TEST_BIN_DIR) + "/QXPRV27R.DLL";
// A module that describes a page of any file but cannot count pages.
const std::string kCountFailingModule = std::string(TEST_BIN_DIR) + "/COUNTFAIL.DLL";
#else
// A module that loads but exports no fltInfo.
const std::string kModuleWithoutInfo = std::string(TEST_BIN_DIR) + "/QXKRN27R.so";
// Given with --module in InfoSaysWhyThePagesWereNotCounted, where describing the page succeeds and
// the count ends with FLT_ERR_NOMEM.
const std::string kCountFailingModule = std::string(TEST_BIN_DIR) + "/COUNTFAIL.so";
#endif

using testkit::countOf;
using testkit::runTiffhost;
using testkit::ToolRun;

// The demo's files, written once for the whole suite.
class TiffhostDemo : public ::testing::Test {
protected:
    // Runs the demo one time before the first test of the suite. The folder has to exist first,
    // because its path is the demo's argument. The exit code is not looked at here: the tests that
    // read demo_ assert it themselves, so a failed demo shows up in them with its error text.
    static void SetUpTestSuite() {
        folder_ = new testkit::TempDir;
        demo_ = new ToolRun(runTiffhost({"demo", folder_->path().string()}));
    }
    // Setting the pointers back to null leaves no dangling state between two runs of the suite in
    // one process, as with gtest's repeat option, where SetUpTestSuite allocates both again.
    static void TearDownTestSuite() {
        delete demo_;
        delete folder_;
        demo_ = nullptr;
        folder_ = nullptr;
    }
    // Path of a file in the shared demo folder. Tests that load pages themselves write their PNG
    // into a TempDir of their own, so the folder stays as the demo left it and the order of the
    // tests does not matter.
    static std::string file(const std::string& name) { return folder_->file(name); }

    // Owned by the suite, not by a test: made in SetUpTestSuite and deleted in TearDownTestSuite.
    // A test may read through them but must not replace or delete them.
    static testkit::TempDir* folder_;
    static ToolRun* demo_;
};

testkit::TempDir* TiffhostDemo::folder_ = nullptr;
ToolRun* TiffhostDemo::demo_ = nullptr;

// Asserts on the exit code before looking at the output, so that a demo that failed is reported
// once with its stderr and not as a long list of absent lines.
TEST_F(TiffhostDemo, WritesAndDescribesEverySample) {
    ASSERT_EQ(demo_->exitCode, 0) << demo_->err;
    EXPECT_EQ(demo_->err, "");
    for (const char* name : {"bilevel.tif", "gray-be.tif", "palette.tif", "rgb-be.tif",
                             "rgb-tiled-be.tif", "three-pages.tif"}) {
        EXPECT_TRUE(demo_->outHas("Wrote " + file(name))) << name;
        EXPECT_TRUE(demo_->outHas("File " + file(name) + ":")) << name;
    }
    // Five one-page files and one of three pages.
    EXPECT_EQ(countOf(demo_->out, "TIFF Directory "), 8u);
    // The newline right after the number matters: the record line of a page goes on with "
    // (counted)" or a like remark, so just the closing total of a file matches.
    EXPECT_EQ(countOf(demo_->out, "Total Pages: 1\n"), 5u);
    EXPECT_EQ(countOf(demo_->out, "Total Pages: 3\n"), 1u);
}

// One demo file and the pieces of text that info must print for it. Each piece is searched for
// anywhere in the output, so their order in the list is not checked.
struct SampleCase {
    const char* file;
    std::vector<std::string> lines;
};

TEST_F(TiffhostDemo, InfoShowsTheRecordOfEachSample) {
    ASSERT_EQ(demo_->exitCode, 0) << demo_->err;
    // The image sizes count rows padded to a multiple of 4 bytes. For bilevel.tif 100 one-bit
    // pixels take 13 bytes, padded to 16, and 16 x 60 rows gives 960. For rgb-be.tif 64 x 3 is 192
    // bytes, which needs no padding, and 192 x 40 gives 7680.
    const SampleCase cases[] = {
        {"bilevel.tif",
         {"TIFF Directory 1\n", "  Image Width: 100 Image Length: 60\n", "  Bits/Pixel: 1\n",
          "  Compression Scheme: None\n", "  Format: FMT_TIF (3)\n",
          "  Resolution: 200, 200 pixels/inch\n", "  Image Size: 960 bytes\n",
          "  Color Order: 1 (", "  Info Flags: 0x0 (none)\n",
          "  Page Number: 1, Total Pages: 1 (counted)\n", "Total Pages: 1\n"}},
        {"gray-be.tif",
         {"  Image Width: 64 Image Length: 48\n", "  Bits/Pixel: 8\n",
          "  Info Flags: 0x80 (gray without colour map)\n", "  Image Size: 3072 bytes\n"}},
        {"palette.tif",
         {"  Image Width: 40 Image Length: 30\n", "  Bits/Pixel: 8\n",
          "  Info Flags: 0x0 (none)\n", "  Resolution: 96, 96 pixels/inch\n"}},
        {"rgb-be.tif",
         {"  Image Width: 64 Image Length: 40\n", "  Bits/Pixel: 24\n",
          "  Color Order: 0 (more than 16 bits per pixel)\n",
          "  Resolution: 300, 150 pixels/inch\n", "  Image Size: 7680 bytes\n",
          "  Orientation: row 0 top, col 0 lhs (view perspective 0)\n"}},
        // 40 pixels of 24 bits: 120 bytes a row, already a multiple of 4.
        {"rgb-tiled-be.tif",
         {"  Image Width: 40 Image Length: 24\n", "  Image Size: 2880 bytes\n"}},
    };
    for (const SampleCase& c : cases) {
        // A fresh run on one file, not a search in the demo's output, where a line of one sample
        // could stand in for the same line missing from another.
        const ToolRun run = runTiffhost({"info", file(c.file)});
        EXPECT_EQ(run.exitCode, 0) << c.file << ": " << run.err;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(run.outHas(line)) << c.file << " lacks: " << line << "\n" << run.out;
    }
}

// Follows edited.tif through the demo: written with three pages, edited in page 1, then page 2
// deleted. The former third page is then page 2, and its PageNumber reads 1 2, since the tag
// counts from 0: the second page of two. The lines printed on the way are checked first, then the
// finished file is read back by separate runs.
TEST_F(TiffhostDemo, TheEditingStepWritesReadsEditsAndDeletes) {
    ASSERT_EQ(demo_->exitCode, 0) << demo_->err;
    const std::string edited = file("edited.tif");
    for (const std::string& line :
         {"Wrote " + edited + " (3 pages", std::string("  page 1: exif_exposure_time: 1/250\n"),
          std::string("  page 1: gps_latitude: 48/1 51/1 2400/100\n"),
          std::string("  page 1: XMP (700) BYTE (1) 3<0x3c 0x78 0xb4>\n"),
          std::string("  page 3: copyright: (c) the demo\n"),
          std::string("  page 1: artist: Demo Artist, edited in place\n"),
          "Deleted page 2 (the stamp) of " + edited,
          std::string("  page 2: PageNumber (297) SHORT (3) 2<1 2>\n")})
        EXPECT_TRUE(demo_->outHas(line)) << line;
    // What the demo printed is what the file holds.
    EXPECT_EQ(runTiffhost({"comment", edited, "software", "--page", "2"}).out, "tiffhost demo\n");
    EXPECT_EQ(runTiffhost({"comment", edited, "gps_longitude"}).out, "2/1 21/1 300/100\n");
    // Two pages after the deletion, as counted by a separate run of info on the file itself.
    EXPECT_TRUE(runTiffhost({"info", edited}).outHas("Total Pages: 2\n"));
}

TEST_F(TiffhostDemo, InfoWalksEveryPageOfAMultiPageFile) {
    const ToolRun run = runTiffhost({"info", file("three-pages.tif")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The places of the three headings divide the output into one section a page; the checks below
    // compare the place of each page's geometry with them. The assertions come first because npos
    // is the largest size_t and would make the comparisons meaningless.
    const size_t first = run.out.find("TIFF Directory 1\n");
    const size_t second = run.out.find("TIFF Directory 2\n");
    const size_t third = run.out.find("TIFF Directory 3\n");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(third, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    // Each page in its own geometry, in order.
    EXPECT_LT(run.out.find("Image Width: 80 Image Length: 40"), second);
    EXPECT_GT(run.out.find("Image Width: 32 Image Length: 32"), second);
    EXPECT_GT(run.out.find("Image Width: 48 Image Length: 24"), third);
    // The count is made along with the first page described. Page 3 shows the same total of 3 but
    // marks it as not counted, so a walk over many pages does not count them again at each page.
    EXPECT_TRUE(run.outHas("  Page Number: 1, Total Pages: 3 (counted)\n"));
    EXPECT_TRUE(run.outHas("  Page Number: 3, Total Pages: 3 (not counted)\n"));
    EXPECT_TRUE(run.outHas("Total Pages: 3\n"));
}

TEST_F(TiffhostDemo, InfoPageDescribesOnlyThatPage) {
    // The option stands after the file here and before it in the run with --page=9 below, so both
    // places and both spellings, with a space and with an equals sign, are covered.
    const ToolRun run = runTiffhost({"info", file("three-pages.tif"), "--page", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Exactly one heading, so neither page 1 nor page 3 slips into the output; page 2 is the first
    // page described in this run and so carries the count.
    EXPECT_EQ(countOf(run.out, "TIFF Directory "), 1u);
    EXPECT_TRUE(run.outHas("TIFF Directory 2\n"));
    EXPECT_TRUE(run.outHas("  Image Width: 32 Image Length: 32\n"));
    EXPECT_TRUE(run.outHas("  Page Number: 2, Total Pages: 3 (counted)\n"));

    // Beyond the last page the last one is described, and the user is told;
    // the module does not count from beyond the last page.
    const ToolRun beyond = runTiffhost({"info", "--page=9", file("three-pages.tif")});
    // A page number past the end is no failure: the exit code is 0, the description goes to stdout
    // and the remark about page 9 goes to stderr, where it does not disturb a reader of the
    // output.
    ASSERT_EQ(beyond.exitCode, 0) << beyond.err;
    EXPECT_TRUE(beyond.outHas("TIFF Directory 3\n"));
    EXPECT_TRUE(beyond.outHas("  Page Number: 3, Total Pages: 3 (not counted: the page asked for "
                              "is beyond the last page)\n"))
        << beyond.out;
    EXPECT_TRUE(beyond.errHas("page 9 is beyond the last page; described page 3"));
}

// A file of many pages: one count, then the first pages listed and the
// rest said to be there; --all lists them all.
TEST(Tiffhost, InfoListsABoundedNumberOfPagesUnlessAskedForAll) {
    // More than twice the 100 pages that info lists by default, so the remainder is 250 - 100 =
    // 150, from page 101 to page 250.
    constexpr uint32_t kPages = 250;
    testkit::TiffBuilder builder;
    for (uint32_t i = 0; i < kPages; ++i) {
        testkit::StripPage page;
        // Each page is as wide as its own number, so a width in the output tells which page was
        // described: page 1 is 1 wide, page 250 is 250 wide.
        page.width = 1 + i;
        page.height = 2;
        // One byte for each pixel of the two rows, so the strip grows with the width; the index is
        // passed on as the second argument of patternBytes.
        page.strips = {testkit::patternBytes(size_t{2} * page.width, i)};
        testkit::addStripPage(builder, page);
    }
    testkit::TempFile tiff(builder.build(), "many.tif");

    const ToolRun bounded = runTiffhost({"info", tiff.path()});
    ASSERT_EQ(bounded.exitCode, 0) << bounded.err;
    EXPECT_EQ(countOf(bounded.out, "TIFF Directory "), 100u);
    // Width 100 present and width 101 absent pin the limit to the exact page. The heading count
    // alone would also pass if a different set of 100 pages were listed.
    EXPECT_TRUE(bounded.outHas("  Image Width: 100 Image Length: 2\n"));
    EXPECT_FALSE(bounded.outHas("  Image Width: 101 "));
    // The total of 250 comes from the count and not from the pages listed, so it is already
    // complete on the record of page 1.
    EXPECT_TRUE(bounded.outHas("  Page Number: 1, Total Pages: 250 (counted)\n"));
    EXPECT_TRUE(bounded.outHas("150 more pages not listed (pages 101 to 250; --all lists every "
                               "page)\nTotal Pages: 250\n"))
        << bounded.out;

    const ToolRun all = runTiffhost({"info", tiff.path(), "--all"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    // With --all the heading count is that of the file, the last page is present by its width and
    // the remark about pages left out is gone.
    EXPECT_EQ(countOf(all.out, "TIFF Directory "), size_t{kPages});
    EXPECT_TRUE(all.outHas("  Image Width: 250 Image Length: 2\n"));
    EXPECT_FALSE(all.outHas("not listed"));
    EXPECT_TRUE(all.outHas("Total Pages: 250\n"));
}

// A count that fails while the page can be described: the page is shown,
// its total says why it was not counted, and the failure is reported.
TEST(Tiffhost, InfoSaysWhyThePagesWereNotCounted) {
    // A page of 8 x 8 pixels with one bit each, valid in itself, so that the failing count is the
    // one thing wrong in this run.
    testkit::TempFile tiff(testkit::minimalStripFile(testkit::ByteOrder::Little, 8, 8, 1, 1, 0),
                           "page.tif");
    const ToolRun run = runTiffhost({"--module", kCountFailingModule, "info", tiff.path()});
    // The page is printed and still the exit code is 1, so a script notices that the total is not
    // to be relied on. A change that returned success as soon as a page is described would break
    // this.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.outHas("  Image Width: 8 Image Length: 8\n")) << run.out;
    EXPECT_TRUE(run.outHas("  Page Number: 1, Total Pages: 1 (not counted: out of memory "
                           "(FLT_ERR_NOMEM))\n"))
        << run.out;
    // The closing total is left out when there is no count. The record line holds "Total Pages: 1"
    // too, but followed by " (not counted", so the newline in the text searched for keeps the two
    // apart.
    EXPECT_FALSE(run.outHas("Total Pages: 1\n"));
    // Compared for equality, so the failure is reported in one line and nothing else reaches
    // stderr.
    EXPECT_EQ(run.err,
              "tiffhost info: " + tiff.path() + ": counting the pages: out of memory (FLT_ERR_NOMEM)\n");
}

// Each entry of the table holds the arguments, the exit code and text of the error. Code 1 stands
// for work that failed on a file or a module, 2 for a command line that cannot be followed. Lines
// that contain the path are given whole or from the colon after it.
TEST(Tiffhost, FailuresNameTheStatusAndExitNonZero) {
    testkit::TempFile text(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'}, "notes.txt");
    // TIFF files with a page the module does not describe (JPEG) and one it
    // describes but does not load (Deflate).
    const auto pageIn = [](uint16_t compression) {
        // The two files differ in nothing but the compression tag, so the different outcomes below
        // come from that value: 7 is refused at the description, 8 at the load.
        testkit::TiffBuilder builder;
        testkit::StripPage page;
        page.compression = compression;
        page.strips = {testkit::patternBytes(64, 1)};
        testkit::addStripPage(builder, page);
        return builder.build();
    };
    testkit::TempFile notDescribed(pageIn(7), "jpeg.tif");
    testkit::TempFile unloadable(pageIn(8), "deflate.tif");
    // Nothing is put into this folder, so its paths serve both as files that do not exist and as
    // the PNG that a failed load must not create.
    testkit::TempDir empty;
    const std::string missing = empty.file("missing.tif");
    testkit::expectFailingRuns({
        {{"info", missing}, 1, "tiffhost info: cannot open '" + missing + "': no such file (FLT_ERR_OPEN)\n"},
        {{"info", text.path()}, 1, ": page 1: not a TIFF file (FLT_NOT_RECOGNISED)\n"},
        {{"info", notDescribed.path()}, 1,
         ": page 1: a page the module does not describe: a compression it does not take, or an "
         "IFD it cannot interpret (FLT_NOT_RECOGNISED)\n"},
        {{"info", text.path(), "--module", empty.file("nowhere.so")}, 1, "cannot load module"},
        {{"--module", kModuleWithoutInfo, "info", text.path()}, 1,
         "has no entry point fltInfo (ordinal 100)"},
        {{"info"}, 2, "usage: tiffhost info"},
        {{"info", text.path(), "--page", "0"}, 2, "--page needs a page number"},
        {{"info", text.path(), "--page"}, 2, "--page needs a page number"},
        {{"info", text.path(), "--colour"}, 2, "unknown option --colour"},
        {{"info", text.path(), text.path()}, 2, "one file at a time"},
        {{"info", text.path(), "--all", "--page", "2"}, 2, "--page and --all exclude each other"},
        {{"demo"}, 2, "usage: tiffhost demo"},
#if defined(TIFFHOST_HAVE_PNG)
        {{"load", missing, "-o", empty.file("out.png")}, 1,
         "tiffhost load: cannot open '" + missing + "': no such file (FLT_ERR_OPEN)\n"},
        {{"load", text.path(), "-o", empty.file("out.png")}, 1,
         ": page 1: not a TIFF file (FLT_NOT_RECOGNISED)\n"},
        {{"load", unloadable.path(), "-o", empty.file("out.png")}, 1,
         ": page 1: a compression the module does not take (FLT_ERR_COMPRESSION)\n"},
        {{"load", text.path(), "-o", empty.file("out.png"), "--module", kModuleWithoutInfo}, 1,
         "has no entry point fltInfo"},
        {{"load"}, 2, "usage: tiffhost load"},
        {{"load", text.path()}, 2, "-o OUT.png is needed"},
        {{"load", text.path(), "-o"}, 2, "-o needs the PNG file"},
        {{"load", text.path(), "-o", empty.file("out.png"), "--clip", "1,2,0,4"}, 2,
         "--clip needs X,Y,W,H"},
        {{"load", text.path(), "-o", empty.file("out.png"), "--clip=1,2,3"}, 2,
         "--clip needs X,Y,W,H"},
        {{"load", text.path(), "-o", empty.file("out.png"), "--page", "x"}, 2,
         "--page needs a page number"},
#endif
        {{"frobnicate"}, 2, "unknown command frobnicate"},
        {{}, 2, "usage: tiffhost"},
    });
    // A load that failed leaves no PNG behind.
    EXPECT_FALSE(std::filesystem::exists(empty.file("out.png")));
}

TEST(Tiffhost, HelpOnEveryCommand) {
    // Help that was asked for goes to stdout with exit code 0. The same usage text after a wrong
    // command line is an error with exit code 2, as the table in
    // FailuresNameTheStatusAndExitNonZero shows.
    const ToolRun overview = runTiffhost({"--help"});
    EXPECT_EQ(overview.exitCode, 0);
    EXPECT_TRUE(overview.outHas("  info "));
    EXPECT_TRUE(overview.outHas("  demo "));
#if defined(TIFFHOST_HAVE_PNG)
    // Load is expected in builds with libpng and nowhere else; the list of commands follows the
    // same condition, so a build without it does not ask for help on a command it lacks.
    EXPECT_TRUE(overview.outHas("  load "));
    const std::vector<const char*> commands = {"info", "demo", "load"};
#else
    const std::vector<const char*> commands = {"info", "demo"};
#endif
    for (const char* command : commands) {
        const ToolRun run = runTiffhost({command, "--help"});
        EXPECT_EQ(run.exitCode, 0) << command;
        EXPECT_TRUE(run.outHas(std::string("usage: tiffhost ") + command)) << command;
        EXPECT_EQ(run.err, "") << command;
    }
}

// A page whose strip is a file of the private format is described by the
// private sibling, reached through the module's delegation.
TEST(Tiffhost, InfoDescribesAPrivatePageThroughTheSibling) {
    // Width 33 and height 7 are odd and unlike each other, so an exchange of the two would show in
    // the line checked below.
    const testkit::PrivateImage image = testkit::privatePicture(33, 7, 24, 4);
    testkit::TiffBuilder builder(testkit::ByteOrder::Big);
    testkit::addPrivatePage(builder, image, testkit::privateFile(image, testkit::PrivateRows::RunLength),
                            34710);
    testkit::TempFile tiff(builder.build(), "private.tif");
    const ToolRun run = runTiffhost({"info", tiff.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The demo's files report FMT_TIF (3). The other format name here shows that the description
    // came from the sibling and not from the module's own reading of the page.
    EXPECT_TRUE(run.outHas("  Format: FMT_TIF_PRIVATE (140)\n")) << run.out;
    EXPECT_TRUE(run.outHas("  Compression Scheme: Private RLE\n")) << run.out;
    EXPECT_TRUE(run.outHas("  Image Width: 33 Image Length: 7\n")) << run.out;
    EXPECT_TRUE(run.outHas("  Resolution: 154, 79 pixels/inch\n")) << run.out;
}

// Every real sample is described completely or refused with one line that
// names a status; the pages listed agree with the count reported.
TEST(Tiffhost, InfoOnTheCorpusDescribesOrRefusesCleanly) {
    // The folder is fixed when the tests are built. Without it the test is skipped, not failed, so
    // the suite also runs on a machine that has no samples.
    const std::filesystem::path corpus = TEST_CORPUS_DIR;
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    size_t described = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = entry.path().string();
        const ToolRun run = runTiffhost({"info", path});
        // Any other exit code, such as one from a crash or a usage error, ends the whole test,
        // since the arguments are the same for each file and just the sample varies.
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << path << " exit " << run.exitCode;
        if (run.exitCode == 1) {
            EXPECT_EQ(countOf(run.err, "\n"), 1u) << path << ": " << run.err;
            EXPECT_TRUE(run.errHas(" (FLT_")) << path << ": " << run.err;
            continue;
        }
        ++described;
        const size_t pages = countOf(run.out, "TIFF Directory ");
        EXPECT_TRUE(run.outHas("Total Pages: " + std::to_string(pages) + "\n")) << path;
    }
    // Without this a folder that is empty, or whose files are all refused, would pass.
    EXPECT_GT(described, 0u);
}

#if defined(TIFFHOST_HAVE_PNG)

// A PNG file as libpng reads it, without transformations.
struct PngFile {
    // Set from the result of readPngStream. While it is false the other fields may be partly
    // filled, as reading can stop at any chunk, so tests assert it before they use them.
    bool ok = false;
    std::string error;
    uint32_t width = 0;
    uint32_t height = 0;
    // -1 is no PNG colour type, so a file that was not read cannot match an expected one by
    // chance.
    int colorType = -1;
    int bitDepth = 0;
    int significantBits = 0;  // the sBIT chunk's gray or red value; 0 without one
    std::vector<std::array<uint8_t, 3>> palette;
    // The rows as stored, filter undone but samples still packed: a row of 100 one-bit pixels is
    // 13 bytes. sample() does the unpacking.
    std::vector<std::vector<uint8_t>> rows;

    // Samples in a pixel. The default covers gray and palette images, whose pixel is a single
    // level or index.
    int channels() const {
        switch (colorType) {
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        default: return 1;
        }
    }
    // Sample c of pixel (x, y): a packed value below 8 bits, a byte, or a
    // big-endian 16-bit value.
    uint32_t sample(uint32_t x, uint32_t y, int c = 0) const {
        const std::vector<uint8_t>& row = rows.at(y);
        // Samples below 8 bits are packed from the top bit down. With 4 bits and x = 3 the sample
        // starts at bit 12, which is bit 4 of byte 1, so the shift is 8 - 4 - 4 = 0 and the mask
        // 15. The channel is ignored, since PNG allows these depths just for images with one
        // channel.
        if (bitDepth < 8) {
            const uint32_t bit = x * static_cast<uint32_t>(bitDepth);
            return (row.at(bit / 8) >> (8 - bitDepth - bit % 8)) & ((1u << bitDepth) - 1);
        }
        // Samples of a pixel lie side by side. Sample 1 of pixel 2 in an RGB image is number 2 x 3
        // + 1 = 7, which is byte 7 at 8 bits and bytes 14 and 15 at 16 bits.
        const size_t i = size_t{x} * static_cast<size_t>(channels()) + static_cast<size_t>(c);
        if (bitDepth == 8) return row.at(i);
        return (uint32_t{row.at(2 * i)} << 8) | row.at(2 * i + 1);
    }
    // Looks at the stored bytes of all channels at once, which is enough to find a row that no
    // pixel was written to.
    bool rowIsZero(uint32_t y) const {
        for (uint8_t b : rows.at(y))
            if (b) return false;
        return true;
    }
};

// libpng requires that its error handler does not return. The text is copied first, into the
// string given to png_create_read_struct, and then control jumps to the setjmp in readPngStream,
// which releases the libpng structures and returns false.
void onReadError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message ? message : "libpng error";
    png_longjmp(png, 1);
}

// libpng's reading, with no object to destroy made after the setjmp.
bool readPngStream(std::FILE* file, PngFile& out, std::vector<png_bytep>& rowPointers) {
    // The address of out.error travels with the read structure; onReadError gets it back through
    // png_get_error_ptr, so the message reaches the caller without a global.
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &out.error, onReadError, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // One test covers both failures, since info is also null when png is.
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // The first pass returns 0 and goes on; a later error in libpng returns here with 1. The row
    // pointers belong to the caller because a longjmp must not skip the destructor of a vector
    // made in this function.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.colorType = png_get_color_type(png, info);
    out.bitDepth = png_get_bit_depth(png, info);
    png_color_8p significant = nullptr;
    // Gray images keep the value in a field of its own, colour images one a channel, of which red
    // stands for all. Without the chunk the call returns 0 and significantBits stays 0.
    if (png_get_sBIT(png, info, &significant))
        out.significantBits = out.colorType == PNG_COLOR_TYPE_GRAY ? significant->gray
                                                                   : significant->red;
    png_colorp colors = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colors, &count))
        for (int i = 0; i < count; ++i)
            out.palette.push_back({colors[i].red, colors[i].green, colors[i].blue});
    // The row size is known once png_read_info has read the header. All rows are allocated before
    // a pointer is taken, because later growth of the vector would be one more thing that could
    // move them.
    out.rows.assign(out.height, std::vector<uint8_t>(png_get_rowbytes(png, info)));
    rowPointers.resize(out.height);
    for (uint32_t y = 0; y < out.height; ++y) rowPointers[y] = out.rows[y].data();
    // Reads the whole image in one call, which also handles interlaced files, whose rows are
    // complete only after the last pass.
    png_read_image(png, rowPointers.data());
    // Reads on to the end of the file, so damage behind the pixels also counts as an error. The
    // null says that the chunks found there are not wanted.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

PngFile readPng(const std::string& path) {
    PngFile png;
    // A file that cannot be opened is reported in the returned value, not by a test failure here,
    // so each caller can add its own context to the assertion.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        png.error = "cannot open " + path;
        return png;
    }
    std::vector<png_bytep> rowPointers;
    png.ok = readPngStream(file, png, rowPointers);
    // Reached after success and failure alike, because an error inside libpng ends within
    // readPngStream and does not jump past this call.
    std::fclose(file);
    return png;
}

// The demo writer's patterns, pixel by pixel.
bool bilevelBlack(uint32_t x, uint32_t y) {
    // A chessboard of squares of 8 pixels. (0, 0) gives 0 and is black, (8, 0) gives 1 and is
    // white, (8, 8) gives 2 and is black again.
    return ((x / 8) + (y / 8)) % 2 == 0;
}
uint32_t grayLevel(uint32_t x, uint32_t width) {
    // A ramp from 0 in the first column to 255 in the last, rounded down: at width 64 column 32
    // gives 8160 / 63 = 129. The width must be at least 2, or the division is by zero.
    return x * 255 / (width - 1);
}
std::array<uint32_t, 3> rgbPixel(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    // Red grows along the row, green down the column, and blue falls with half of red. The last
    // pixel of a 64 x 40 page is (255, 255, 128), since 255 / 2 is 127. Three different courses
    // make swapped channels or axes visible. Both sizes must be at least 2.
    const uint32_t red = x * 255 / (width - 1);
    return {red, y * 255 / (height - 1), 255 - red / 2};
}

// Counts the pixels of the image that differ from expected(x, y, channel).
template <typename Expected>
size_t mismatches(const PngFile& png, Expected expected) {
    // Counts instead of expecting at each sample, so a wrong image gives one failure and not
    // thousands. An image of size 0 has no mismatches, which is why the callers compare width and
    // height as well.
    size_t wrong = 0;
    for (uint32_t y = 0; y < png.height; ++y)
        for (uint32_t x = 0; x < png.width; ++x)
            for (int c = 0; c < png.channels(); ++c)
                wrong += png.sample(x, y, c) != expected(x, y, c);
    return wrong;
}

void expectBilevel(const std::string& path, uint32_t width, uint32_t height) {
    const PngFile png = readPng(path);
    // An assertion in a helper leaves just the helper; the calling test goes on to its next file.
    // The path in the message tells which of them failed.
    ASSERT_TRUE(png.ok) << path << ": " << png.error;
    EXPECT_EQ(png.width, width);
    EXPECT_EQ(png.height, height);
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.bitDepth, 1);
    // WhiteIsZero: index 0 white, 1 black.
    using Color = std::array<uint8_t, 3>;
    // The number of entries is compared too: two colours exactly, white first. The expected
    // samples below are therefore indices, 1 for black, and not gray levels.
    EXPECT_EQ(png.palette, (std::vector<Color>{{255, 255, 255}, {0, 0, 0}}));
    EXPECT_EQ(
        mismatches(png, [](uint32_t x, uint32_t y, int) { return bilevelBlack(x, y) ? 1u : 0u; }),
        0u)
        << path;
}

// The ramp is computed from the width passed in, so the expected picture does not depend on the
// size found in the PNG.
void expectGray(const std::string& path, uint32_t width, uint32_t height) {
    const PngFile png = readPng(path);
    ASSERT_TRUE(png.ok) << path << ": " << png.error;
    EXPECT_EQ(png.width, width);
    EXPECT_EQ(png.height, height);
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(mismatches(png, [&](uint32_t x, uint32_t, int) { return grayLevel(x, width); }), 0u)
        << path;
}

// The pattern depends on both sizes, so a page loaded with the geometry of another one fails in
// its pixels as well as in its size.
void expectRgb(const std::string& path, uint32_t width, uint32_t height) {
    const PngFile png = readPng(path);
    ASSERT_TRUE(png.ok) << path << ": " << png.error;
    EXPECT_EQ(png.width, width);
    EXPECT_EQ(png.height, height);
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(mismatches(png, [&](uint32_t x, uint32_t y,
                                  int c) { return rgbPixel(x, y, width, height)[size_t(c)]; }),
              0u)
        << path;
}

TEST_F(TiffhostDemo, LoadsEveryPageBackToPng) {
    ASSERT_EQ(demo_->exitCode, 0) << demo_->err;
    // The sample files' pages (the saved ones are checked with the save command).
    EXPECT_EQ(countOf(demo_->out, "Loaded ") - countOf(demo_->out, "Loaded " + file("formats.tif")) -
                  countOf(demo_->out, "Loaded " + file("exif.tif")) -
                  countOf(demo_->out, "Loaded " + file("fax.tif")) -
                  countOf(demo_->out, "Loaded " + file("private.tif")),
              8u)
        << demo_->out;
    // Every bilevel format, the Group 4 variant (page 5) included, loads
    // back at one bit.
    for (int page = 1; page <= 5; ++page)
        EXPECT_TRUE(demo_->outHas("Loaded " + file("fax.tif") + ": page " + std::to_string(page) +
                                  " (96 x 64, 1 bit per pixel)"))
            << demo_->out;
    EXPECT_TRUE(demo_->outHas("Loaded " + file("private.tif") + ": page 1 (96 x 64, 24 bits per pixel)"))
        << demo_->out;
    // Checks the full line once: page number, size, depth, the PNG's name, made from the file's
    // name and the page number, and the kind of PNG.
    EXPECT_TRUE(demo_->outHas("Loaded " + file("three-pages.tif") +
                              ": page 2 (32 x 32, 8 bits per pixel) into " +
                              file("three-pages-2.png") + " (8-bit gray PNG)\n"))
        << demo_->out;

    expectBilevel(file("bilevel-1.png"), 100, 60);
    expectGray(file("gray-be-1.png"), 64, 48);
    expectRgb(file("rgb-be-1.png"), 64, 40);
    expectRgb(file("rgb-tiled-be-1.png"), 40, 24);
    // The three pages differ in kind as well as in size, bilevel, gray and RGB, so a page written
    // under the number of another cannot pass.
    expectBilevel(file("three-pages-1.png"), 80, 40);
    expectGray(file("three-pages-2.png"), 32, 32);
    expectRgb(file("three-pages-3.png"), 48, 24);

    // The palette page: its indices, and the colour map's high bytes.
    const PngFile palette = readPng(file("palette-1.png"));
    ASSERT_TRUE(palette.ok) << palette.error;
    EXPECT_EQ(palette.width, 40u);
    EXPECT_EQ(palette.height, 30u);
    EXPECT_EQ(palette.colorType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(palette.bitDepth, 8);
    ASSERT_EQ(palette.palette.size(), 256u);
    // The entry holds 3 bits of red, 3 of green and 2 of blue from its own index, each moved to
    // the top of its byte. Index 0xB6 is 101 101 10 in binary and gives red 0xA0, green 0xA0 and
    // blue 0x80.
    for (uint32_t i = 0; i < 256; ++i) {
        const std::array<uint8_t, 3> color = {uint8_t(i & 0xE0), uint8_t((i << 3) & 0xE0),
                                              uint8_t((i << 6) & 0xC0)};
        EXPECT_EQ(palette.palette[i], color) << "entry " << i;
    }
    // The indices are compared as they stand, not the colours they lead to. They wrap at 256: the
    // last pixel (39, 29) gives 273 + 87 = 360, which becomes 104.
    EXPECT_EQ(
        mismatches(palette, [](uint32_t x, uint32_t y, int) { return (x * 7 + y * 3) & 0xFFu; }),
        0u);
}

// The clip asks for rows 10 to 14 only: they arrive whole, the rest of the
// bitmap stays 0.
TEST_F(TiffhostDemo, LoadClipDeliversOnlyTheClipRows) {
    testkit::TempDir out;
    const std::string png = out.file("clip.png");
    // The four numbers are X, Y, W and H. X = 3 and W = 20 have no effect on what is delivered:
    // the checks below expect all 64 columns of each row touched by the clip.
    const ToolRun run = runTiffhost({"load", file("rgb-be.tif"), "--clip", "3,10,20,5", "-o", png});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.outHas(", clip 3,10,20,5) into " + png)) << run.out;
    const PngFile image = readPng(png);
    ASSERT_TRUE(image.ok) << image.error;
    // The PNG keeps the height of the page, not that of the clip. This is asserted because the
    // loop takes its bounds from the image.
    ASSERT_EQ(image.height, 40u);
    for (uint32_t y = 0; y < image.height; ++y) {
        // Y = 10 and H = 5 give the half-open range from 10 to 15, so row 14 is the last with
        // pixels and row 15 must be zero again.
        if (y >= 10 && y < 15) {
            for (uint32_t x = 0; x < image.width; ++x)
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(image.sample(x, y, c), rgbPixel(x, y, 64, 40)[size_t(c)])
                        << x << "," << y;
        } else {
            EXPECT_TRUE(image.rowIsZero(y)) << "row " << y;
        }
    }
}

TEST_F(TiffhostDemo, LoadPageBeyondTheLastLoadsTheLast) {
    testkit::TempDir out;
    const ToolRun run =
        runTiffhost({"load", file("three-pages.tif"), "--page=7", "-o", out.file("last.png")});
    // As with info, a page past the end is replaced by the last page with a remark on stderr, and
    // the run succeeds. The picture proves which page was loaded: 48 x 24 is the size of page 3.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.errHas("page 7 is beyond the last page; loading page 3")) << run.err;
    expectRgb(out.file("last.png"), 48, 24);
}

// Pages in the layouts the demo does not write: each PNG row holds the
// stored row's bytes, with 16-bit samples most significant byte first
// whatever the file's byte order.
TEST(TiffhostLoad, DeepAndAlphaPagesKeepTheirSamples) {
    // One page layout and the PNG expected from it. The two RGBA cases use different ExtraSamples
    // values, 2 and 1, and both must arrive as an alpha channel.
    struct Case {
        const char* name;
        testkit::ByteOrder order;
        uint16_t bitsPerSample;
        uint16_t samplesPerPixel;
        uint16_t photometric;
        int extraSample;  // ExtraSamples value, -1 for none
        int colorType;
        int bitDepth;
    } cases[] = {
        {"16-bit gray, big-endian", testkit::ByteOrder::Big, 16, 1, 1, -1, PNG_COLOR_TYPE_GRAY, 16},
        {"16-bit gray, little-endian", testkit::ByteOrder::Little, 16, 1, 1, -1,
         PNG_COLOR_TYPE_GRAY, 16},
        {"8-bit RGB", testkit::ByteOrder::Little, 8, 3, 2, -1, PNG_COLOR_TYPE_RGB, 8},
        {"16-bit RGB, little-endian", testkit::ByteOrder::Little, 16, 3, 2, -1, PNG_COLOR_TYPE_RGB,
         16},
        {"8-bit RGBA", testkit::ByteOrder::Little, 8, 4, 2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {"16-bit RGBA, big-endian", testkit::ByteOrder::Big, 16, 4, 2, 1, PNG_COLOR_TYPE_RGB_ALPHA,
         16},
        {"4-bit gray", testkit::ByteOrder::Little, 4, 1, 1, -1, PNG_COLOR_TYPE_GRAY, 4},
    };
    // An odd width makes the 4-bit row end inside a byte: 7 x 4 = 28 bits, so the last of its 4
    // bytes is half used.
    const uint32_t width = 7;
    const uint32_t height = 5;
    for (const Case& c : cases) {
        // Rounded up to whole bytes, as each row of a strip starts on a byte: (28 + 7) / 8 = 4 for
        // 4-bit gray, and (448 + 7) / 8 = 56 for 16-bit RGBA.
        const size_t rowBytes = (size_t{width} * c.bitsPerSample * c.samplesPerPixel + 7) / 8;
        const std::vector<uint8_t> strip = testkit::patternBytes(rowBytes * height, 7);
        testkit::TiffBuilder builder(c.order);
        testkit::StripPage page;
        page.width = width;
        page.height = height;
        page.bitsPerSample = c.bitsPerSample;
        page.samplesPerPixel = c.samplesPerPixel;
        page.photometric = c.photometric;
        page.strips = {strip};
        testkit::IfdBuilder& ifd = testkit::addStripPage(builder, page);
        // 338 is ExtraSamples. It is added just for pages with a fourth sample, and before
        // builder.build() turns the directory into bytes.
        if (c.extraSample >= 0) ifd.add(338, testkit::Type::Short, {c.extraSample});
        testkit::TempFile tiff(builder.build(), "page.tif");
        testkit::TempDir out;
        const ToolRun run = runTiffhost({"load", tiff.path(), "-o", out.file("page.png")});
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        const PngFile png = readPng(out.file("page.png"));
        ASSERT_TRUE(png.ok) << c.name << ": " << png.error;
        EXPECT_EQ(png.width, width) << c.name;
        EXPECT_EQ(png.height, height) << c.name;
        EXPECT_EQ(png.colorType, c.colorType) << c.name;
        EXPECT_EQ(png.bitDepth, c.bitDepth) << c.name;
        // PNG stores 16-bit samples with the high byte first. A big-endian page already has them
        // so, while each pair of bytes of a little-endian page must arrive exchanged.
        const bool swapped = c.bitsPerSample == 16 && c.order == testkit::ByteOrder::Little;
        // The bits past the last pixel of a packed row are no one's.
        const uint32_t usedBits = width * c.bitsPerSample * c.samplesPerPixel % 8;
        // With 4 bits used in the last byte the mask is 0xF0. When the row fills its last byte the
        // remainder is 0 and the mask keeps the whole byte.
        const uint8_t lastMask = usedBits ? uint8_t(0xFF << (8 - usedBits)) : 0xFF;
        // Bounded by both heights, so an image that is too short fails at the height check above
        // and does not make this loop read rows that are absent.
        for (uint32_t y = 0; y < height && y < png.height; ++y) {
            std::vector<uint8_t> expected(strip.begin() + ptrdiff_t(y * rowBytes),
                                          strip.begin() + ptrdiff_t((y + 1) * rowBytes));
            if (swapped)
                for (size_t i = 0; i + 1 < expected.size(); i += 2)
                    std::swap(expected[i], expected[i + 1]);
            std::vector<uint8_t> got = png.rows[y];
            // The mask is applied to both sides, after the exchange of bytes, so the comparison
            // covers all bits that belong to a pixel and no others.
            expected.back() &= lastMask;
            if (!got.empty()) got.back() &= lastMask;
            EXPECT_EQ(got, expected) << c.name << ", row " << y;
        }
    }
}

// Samples as a TIFF strip holds them, each row starting on a byte: whole
// samples of 16 to 64 bits in the file's byte order, any other depth packed
// most significant bit first.
std::vector<uint8_t> packSamples(const std::vector<uint64_t>& samples, size_t perRow, int bits,
                                 testkit::ByteOrder order) {
    std::vector<uint8_t> strip;
    // One row at a time. The number of samples must be a multiple of perRow, since the inner loop
    // reads a full row from each start.
    for (size_t start = 0; start < samples.size(); start += perRow) {
        // Starts as zeros, which the packed branch needs because it sets bits with OR and never
        // clears them. Seven 10-bit samples take 70 bits, so (70 + 7) / 8 = 9 bytes, the last 2
        // bits staying 0.
        std::vector<uint8_t> row((perRow * size_t(bits) + 7) / 8);
        for (size_t i = 0; i < perRow; ++i) {
            const uint64_t v = samples[start + i];
            if (bits % 8 == 0 && bits >= 16) {
                const size_t n = size_t(bits) / 8;
                for (size_t k = 0; k < n; ++k) {
                    // k counts from the most significant byte. The 24-bit value 0x123456 becomes
                    // 12 34 56 in a big-endian file and 56 34 12 in a little-endian one.
                    const size_t at = order == testkit::ByteOrder::Big ? k : n - 1 - k;
                    row[i * n + at] = uint8_t(v >> (8 * (n - 1 - k)));
                }
                continue;
            }
            // Writes the sample bit by bit from its top. The second 10-bit sample starts at bit 10
            // of the row, that is in byte 1 with the mask 0x80 >> 2 = 0x20. The byte order plays
            // no part here.
            for (int b = 0; b < bits; ++b) {
                const size_t bit = i * size_t(bits) + size_t(b);
                if ((v >> (bits - 1 - b)) & 1) row[bit / 8] |= uint8_t(0x80 >> (bit % 8));
            }
        }
        strip.insert(strip.end(), row.begin(), row.end());
    }
    return strip;
}

// Sample values of `bits` bits that include 0 and the largest.
std::vector<uint64_t> sampleValues(size_t count, int bits, uint64_t seed) {
    // 64 bits need their own case, since shifting a 64-bit value by 64 is undefined. For 10 bits
    // the result is 1023.
    const uint64_t top = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    std::vector<uint64_t> values(count);
    // A xorshift generator with a fixed start, so each run sees the same values. From the state 0
    // it would yield zeros for ever; the + 1 keeps a seed of 0 from starting there.
    uint64_t x = seed * 0x9E3779B97F4A7C15u + 1;
    for (size_t i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The two extremes come first, at known places, so a test can look at them directly. The
        // others are the low bits of the generator's state.
        values[i] = i == 0 ? 0 : i == 1 ? top : x & top;
    }
    return values;
}

// Loads a one-strip page of the given samples through tiffhost; the PNG.
PngFile loadThroughTiffhost(testkit::TiffBuilder& builder, ToolRun& run) {
    // The file and the folder live until the function returns, and the PNG is read before that, so
    // the result does not depend on them. The run is handed out through the parameter for the
    // caller to check first: after a failed load the PNG has ok false.
    testkit::TempFile tiff(builder.build(), "page.tif");
    testkit::TempDir out;
    run = runTiffhost({"load", tiff.path(), "-o", out.file("page.png")});
    return readPng(out.file("page.png"));
}

// Pages deeper than 8 bits a sample: each PNG sample holds the page's
// sample in its top bits (all of it, with sBIT saying how many, up to 16
// bits; its top 16 bits beyond), whatever the file's byte order.
TEST(TiffhostLoad, DeepSamplesKeepTheirTopBits) {
    using testkit::ByteOrder;
    const struct Case {
        const char* name;
        ByteOrder order;
        int bits;
        uint16_t samplesPerPixel;
    } cases[] = {
        {"10-bit gray, big-endian", ByteOrder::Big, 10, 1},
        {"10-bit gray, little-endian", ByteOrder::Little, 10, 1},
        {"12-bit gray", ByteOrder::Big, 12, 1},
        {"14-bit gray", ByteOrder::Little, 14, 1},
        {"24-bit gray, big-endian", ByteOrder::Big, 24, 1},
        {"24-bit gray, little-endian", ByteOrder::Little, 24, 1},
        {"32-bit gray, big-endian", ByteOrder::Big, 32, 1},
        {"32-bit gray, little-endian", ByteOrder::Little, 32, 1},
        {"64-bit gray, big-endian", ByteOrder::Big, 64, 1},
        {"64-bit gray, little-endian", ByteOrder::Little, 64, 1},
        {"30-bit RGB", ByteOrder::Big, 10, 3},
        {"36-bit RGB", ByteOrder::Little, 12, 3},
        {"42-bit RGB", ByteOrder::Big, 14, 3},
        {"63-bit RGB", ByteOrder::Little, 21, 3},
    };
    // Seven pixels a row make most of the packed depths end inside a byte, so a row that did not
    // start on a new byte would shift the samples after it.
    const uint32_t width = 7;
    const uint32_t height = 3;
    for (const Case& c : cases) {
        const size_t perRow = size_t{width} * c.samplesPerPixel;
        // Gray pages get 21 samples and RGB pages 63. The second one, the largest value, falls on
        // pixel 1 of a gray page and on the green sample of pixel 0 of an RGB page.
        const std::vector<uint64_t> samples = sampleValues(perRow * height, c.bits, 3);
        testkit::TiffBuilder builder(c.order);
        testkit::StripPage page;
        page.width = width;
        page.height = height;
        page.bitsPerSample = uint16_t(c.bits);
        page.samplesPerPixel = c.samplesPerPixel;
        page.photometric = c.samplesPerPixel == 3 ? 2 : 1;
        page.strips = {packSamples(samples, perRow, c.bits, c.order)};
        testkit::addStripPage(builder, page);
        ToolRun run;
        const PngFile png = loadThroughTiffhost(builder, run);
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        ASSERT_TRUE(png.ok) << c.name << ": " << png.error;
        EXPECT_EQ(png.colorType, c.samplesPerPixel == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY)
            << c.name;
        EXPECT_EQ(png.bitDepth, 16) << c.name;
        // The chunk is expected below 16 bits alone, where the PNG sample has more bits than the
        // page's. From 16 bits upward all bits of the PNG sample are significant.
        EXPECT_EQ(png.significantBits, c.bits < 16 ? c.bits : 0) << c.name;
        size_t wrong = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                for (int k = 0; k < c.samplesPerPixel; ++k) {
                    // The samples are ordered by row, then pixel, then channel, the same order in
                    // which packSamples wrote them.
                    const uint64_t v = samples[y * perRow + x * c.samplesPerPixel + size_t(k)];
                    const uint32_t got = png.sample(x, y, k);
                    // Below 16 bits the sample must sit in the top bits: at 10 bits the value 1023
                    // has to be the result of got >> 6. The low bits may be filled in any way,
                    // except that 0 must give exactly 0 and nothing else may. Deeper samples lose
                    // their low bits: 24 bits are shifted by 8, 21 bits by 5.
                    if (c.bits < 16)
                        wrong += (got >> (16 - c.bits)) != v || (v == 0) != (got == 0);
                    else
                        wrong += got != (v >> (c.bits - 16));
                }
        EXPECT_EQ(wrong, 0u) << c.name;
        // The largest value stays the largest (the second sample of the page).
        EXPECT_EQ(png.sample(1 / c.samplesPerPixel, 0, 1 % c.samplesPerPixel), 0xFFFFu) << c.name;
    }
}

// Whether the filter module beside the tests exports an entry point.
bool moduleExports(const char* name) {
#if defined(_WIN32)
    // Loads the module into the test process just to ask for the name. A module that cannot be
    // loaded gives the same false as one without the entry point.
    HMODULE module = LoadLibraryA((std::string(TEST_BIN_DIR) + "/QXTIF27R.DLL").c_str());
    const bool found = module && GetProcAddress(module, name);
    if (module) FreeLibrary(module);
#else
    void* module = dlopen((std::string(TEST_BIN_DIR) + "/QXTIF27R.so").c_str(), RTLD_NOW);
    // The name is looked up while the module is open, and a plain bool is kept, so nothing points
    // into the module after it is closed.
    const bool found = module && dlsym(module, name);
    if (module) dlclose(module);
#endif
    return found;
}

// A module without fltGetTag cannot give the ColorMap that tells what a
// colour page of 16 bits holds: the page is refused, saying so. True then.
bool refusedWithoutTagReading(const ToolRun& run) {
    // False means that tag reading is available and the caller goes on with its own checks.
    // Otherwise the refusal is checked here and the caller ends. It has to be called before the
    // caller asserts exit code 0, which a refused page does not have.
    if (moduleExports("fltGetTag")) return false;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errHas("it lacks fltGetTag")) << run.err;
    return true;
}

// A page of 5-5-5 pixels (BitsPerSample 5, 5, 5 in 16-bit words): 8-bit
// RGB whose top 5 bits are the fields. A 16-bit palette page looks the same
// from the bitmap (its map of 65536 colours does not reach the host), so
// tiffhost needs fltGetTag to know there is no ColorMap.
TEST(TiffhostLoad, FiveFiveFivePixelsBecomeRgb) {
    const uint32_t width = 5;
    // Black, white, pure red, pure green and pure blue in the first row, then mixed values. In
    // 0x1234 the fields are 4, 17 and 20.
    const std::vector<uint16_t> words = {0x0000, 0x7FFF, 0x7C00, 0x03E0, 0x001F,
                                         0x1234, 0x4321, 0x0421, 0x2108, 0x5AD6};
    testkit::TiffBuilder builder;
    testkit::StripPage page;
    page.width = width;
    page.height = 2;
    page.bitsPerSample = 5;
    page.samplesPerPixel = 3;
    page.photometric = 2;
    page.strips = {testkit::encodeShorts(testkit::ByteOrder::Little, words)};
    // Tag 258 is BitsPerSample. It is set to three values, one for each sample of the pixel.
    testkit::addStripPage(builder, page).set(258, testkit::Type::Short, {5, 5, 5});
    ToolRun run;
    const PngFile png = loadThroughTiffhost(builder, run);
    if (refusedWithoutTagReading(run)) return;
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.significantBits, 5);
    // Word i is pixel (i % 5, i / 5). The fields are taken with shifts of 10, 5 and 0 for red,
    // green and blue. The PNG sample is shifted down by 3, so its low 3 bits are left open.
    for (uint32_t i = 0; i < words.size(); ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(png.sample(i % width, i / width, c) >> 3, (words[i] >> (10 - 5 * c)) & 0x1Fu)
                << "pixel " << i << ", sample " << c;
}

// Pixels of 16 bits with colours: palette indices become RGB through the
// page's ColorMap, gray with a dropped alpha sample stays gray. Only the
// ColorMap tells them apart, and only fltGetTag reads it.
TEST(TiffhostLoad, WideIndicesBecomeRgbThroughTheColorMap) {
    const uint32_t width = 6;
    // 255 and 256 lie on both sides of the byte limit, so an index cut to its low or high byte
    // gives a wrong colour; 0 and 65535 are the ends of the map.
    const std::vector<uint16_t> pixels = {0, 1, 255, 256, 40000, 65535};
    // The map holds all reds, then all greens, then all blues, 65536 of each, not one triple a
    // colour.
    std::vector<uint16_t> map(3 * 65536);
    // Three different courses tell the channels apart. Index 40000 has red 40000, green 25535 and
    // blue 280000 cut to 16 bits, which is 17856; their high bytes, which the PNG must show, are
    // 156, 99 and 69.
    for (uint32_t i = 0; i < 65536; ++i) {
        map[i] = uint16_t(i);                       // red: the index
        map[65536 + i] = uint16_t(65535 - i);       // green: its complement
        map[2 * 65536 + i] = uint16_t(i * 7);       // blue
    }
    testkit::TiffBuilder palette(testkit::ByteOrder::Big);
    testkit::StripPage page;
    page.width = width;
    page.height = 1;
    page.bitsPerSample = 16;
    page.photometric = 3;
    page.strips = {testkit::encodeShorts(testkit::ByteOrder::Big, pixels)};
    testkit::addStripPage(palette, page)
        .add(320, testkit::Type::Short, std::vector<testkit::Value>(map.begin(), map.end()));
    ToolRun run;
    const PngFile png = loadThroughTiffhost(palette, run);
    // Must stand before the exit code is asserted. The gray page further down needs no such check,
    // as it is reached just when the module can read tags.
    if (refusedWithoutTagReading(run)) return;
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png.bitDepth, 8);
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t i = pixels[x];
        EXPECT_EQ(png.sample(x, 0, 0), map[i] >> 8) << x;
        EXPECT_EQ(png.sample(x, 0, 1), map[65536 + i] >> 8) << x;
        EXPECT_EQ(png.sample(x, 0, 2), map[2 * 65536 + i] >> 8) << x;
    }

    // The page description is used again with its width, height and depth; the changed fields turn
    // it into gray with alpha, and this time no ColorMap is added.
    testkit::TiffBuilder grayAlpha;
    page.samplesPerPixel = 2;
    page.photometric = 1;
    std::vector<uint16_t> twoSamples;
    // Each pixel is followed by its complement as alpha. No 16-bit value equals its complement, so
    // a reader that took the wrong sample of the pair would fail at each pixel.
    for (uint16_t p : pixels) twoSamples.insert(twoSamples.end(), {p, uint16_t(~p)});
    page.strips = {testkit::encodeShorts(testkit::ByteOrder::Little, twoSamples)};
    testkit::addStripPage(grayAlpha, page).add(338, testkit::Type::Short, {2});
    const PngFile gray = loadThroughTiffhost(grayAlpha, run);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(gray.ok) << gray.error;
    // Plain gray with one channel at 16 bits: the alpha sample is gone and the levels keep their
    // full depth, while the palette page above came out at 8 bits.
    EXPECT_EQ(gray.colorType, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(gray.bitDepth, 16);
    for (uint32_t x = 0; x < width; ++x) EXPECT_EQ(gray.sample(x, 0), pixels[x]) << x;
}

#if !defined(_WIN32)
// The peak resident memory of a tiffhost run, measured in a child process
// of its own so that no earlier run counts.
long peakKilobytesOf(const std::vector<std::string>& args) {
    // The child sends its figure back through this pipe. -1 stands for any failure: no pipe, a run
    // that did not end with 0, or a child that died before it wrote.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const ToolRun run = runTiffhost(args);
        rusage usage{};
        // RUSAGE_CHILDREN gives the largest peak among the children this process has waited for.
        // In the forked child that is the one run above; in the test process it would include the
        // runs of earlier tests.
        getrusage(RUSAGE_CHILDREN, &usage);
        const long peak = run.exitCode == 0 ? usage.ru_maxrss : -1;
        // _exit ends the child without running exit handlers or flushing stdio buffers copied from
        // the parent, so the test program's own output does not appear twice.
        if (write(pipeEnds[1], &peak, sizeof peak) != sizeof peak) _exit(1);
        _exit(0);
    }
    // The parent gives up its write end before it reads. Otherwise a child that died without
    // writing would leave the read waiting for ever, as the pipe would still have a writer.
    close(pipeEnds[1]);
    long peak = -1;
    if (read(pipeEnds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
    close(pipeEnds[0]);
    // Collects the child after its figure is read, so that no zombie stays behind.
    waitpid(child, nullptr, 0);
    return peak;
}

// The PNG is written from the bitmap row by row: a page's load holds its
// bitmap and little more, not copies of the image.
TEST(TiffhostLoad, PeakMemoryIsTheBitmapAndAFewRows) {
    const auto rgbFile = [](uint32_t width, uint32_t height) {
        return testkit::minimalStripFile(testkit::ByteOrder::Little, width, height, 8, 3, 2);
    };
    // The small page measures what the process needs in any case, its code and libraries;
    // subtracting it leaves roughly what the large page adds.
    testkit::TempFile small(rgbFile(16, 16), "small.tif");
    testkit::TempFile large(rgbFile(2000, 3000), "large.tif");
    testkit::TempDir out;
    const long smallPeak = peakKilobytesOf({"load", small.path(), "-o", out.file("small.png")});
    const long largePeak = peakKilobytesOf({"load", large.path(), "-o", out.file("large.png")});
    ASSERT_GT(smallPeak, 0);
    ASSERT_GT(largePeak, 0);
    // 2000 x 3 x 3000 bytes is 17578 KB, and the limit of one and a half times that is 26367 KB. A
    // second copy of the image would bring the difference to about 35156 KB and fail, while row
    // buffers and noise have room.
    const long bitmapKilobytes = 2000L * 3 * 3000 / 1024;
    EXPECT_LT(largePeak - smallPeak, bitmapKilobytes * 3 / 2)
        << "peak " << largePeak << " KB against " << smallPeak << " KB for a bitmap of "
        << bitmapKilobytes << " KB";
}
#endif

// Every real sample's first page is written as a PNG of the page's size,
// or refused with one line.
TEST(TiffhostLoad, LoadOnTheCorpusWritesOrRefusesCleanly) {
    const std::filesystem::path corpus = TEST_CORPUS_DIR;
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    testkit::TempDir out;
    size_t written = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = entry.path().string();
        const std::string png = out.file("page.png");
        // All samples share one output name. Without the removal the PNG of the sample before
        // would still be there, and the check that a refused page leaves no file would fail for
        // the wrong reason.
        std::filesystem::remove(png);
        const ToolRun run = runTiffhost({"load", path, "-o", png});
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << path << " exit " << run.exitCode;
        if (run.exitCode == 1) {
            EXPECT_EQ(countOf(run.err, "\n"), 1u) << path << ": " << run.err;
            EXPECT_TRUE(run.errHas(" (FLT_")) << path << ": " << run.err;
            EXPECT_FALSE(std::filesystem::exists(png)) << path;
            continue;
        }
        ++written;
        const PngFile image = readPng(png);
        ASSERT_TRUE(image.ok) << path << ": " << image.error;
        // The size that tiffhost printed has to be that of the PNG it wrote, in the form "(96 x
        // 64, ". The opening bracket and the comma keep a part of a longer number from matching.
        const std::string size =
            "(" + std::to_string(image.width) + " x " + std::to_string(image.height) + ", ";
        EXPECT_TRUE(run.outHas(size)) << path << ": " << run.out;
    }
    // At least one sample must have been loaded, or the loop has proved nothing about writing.
    EXPECT_GT(written, 0u);
}

#endif  // TIFFHOST_HAVE_PNG

}  // namespace
