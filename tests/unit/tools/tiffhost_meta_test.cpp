// tiffhost's metadata commands as users run them: comment, comments, tag
// and stamp, their output lines and exit codes, and the help of every
// metadata and editing command.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/host_rig.h"
#include "support/tiff_builder.h"
#include "support/tool_run.h"

namespace testkit {
namespace {

// Two pages of 8-bit gray; the first with text tags, an Exif and a GPS
// directory and an extra tag.
std::vector<uint8_t> commentedFile() {
    TiffBuilder b(ByteOrder::Big);
    StripPage page;
    // Page 1 is 5 x 3 and page 2 is 7 x 3, both in a single strip, so the strips hold 15 and 21
    // bytes. The widths tell the pages apart in the tag and stamp tests.
    page.width = 5;
    page.height = 3;
    page.rowsPerStrip = 3;
    page.strips = {patternBytes(15, 1)};
    IfdBuilder& first = addStripPage(b, page);
    // Detached directories are reached through tags 34665 and 34853 of the first page and do not
    // count as pages: --page 2 is the second strip page.
    IfdBuilder& exif = b.addDetachedIfd();
    IfdBuilder& gps = b.addDetachedIfd();
    // The quotes in the description test escaping: the tag command prints them with backslashes,
    // the comment listing as they are.
    first.addAscii(270, "a \"quoted\" page")
        .addAscii(315, "Ann Artist")
        .add(700, Type::Byte, {1, 2, 0})
        .add(34665, Type::Long, {exif.offsetValue()})
        .add(34853, Type::Long, {gps.offsetValue()});
    // Rationals take two numbers each, so {1, 250} is one value. The signed type is needed for the
    // negative shutter speed.
    exif.add(33434, Type::Rational, {1, 250})
        .add(34855, Type::Short, {100, 200})
        .add(36864, Type::Undefined, {'0', '2', '3', '0'})
        .add(37377, Type::SRational, {-3, 2});
    gps.add(0, Type::Byte, {2, 2, 0, 0}).add(1, Type::Ascii, {'N', 0}).add(2, Type::Rational, {51, 1, 30, 1, 125, 10});
    page.width = 7;
    page.strips = {patternBytes(21, 2)};
    addStripPage(b, page).addAscii(315, "Second Artist");
    return b.build();
}

TEST(TiffhostComments, OneCommentIsPrintedByItsKind) {
    TempFile file(commentedFile());
    // Fractions are printed as stored and not reduced: 125/10 stays so. exif_version is of type
    // Undefined and prints as characters, gps_version_id is of type Byte and prints as numbers.
    // Names match in any case, and 43 is a numeric code for the same comment as gps_latitude.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"artist"}, "Ann Artist\n"},
        {{"ARTIST", "--page", "2"}, "Second Artist\n"},
        {{"exif_exposure_time"}, "1/250\n"},
        {{"exif_shutter_speed"}, "-3/2\n"},
        {{"exif_iso_speed_ratings"}, "100 200\n"},
        {{"exif_version"}, "0230\n"},
        {{"gps_version_id"}, "2 2 0 0\n"},
        {{"gps_latitude"}, "51/1 30/1 125/10\n"},
        {{"43"}, "51/1 30/1 125/10\n"},
    };
    for (const auto& [words, expected] : cases) {
        std::vector<std::string> args = {"comment", file.path()};
        // The options of a case travel with its words, so the page can follow the comment's name.
        args.insert(args.end(), words.begin(), words.end());
        const ToolRun run = runTiffhost(args);
        EXPECT_EQ(run.exitCode, 0) << words[0] << ": " << run.err;
        EXPECT_EQ(run.out, expected) << words[0];
    }
}

TEST(TiffhostComments, EveryCommentIsListedTextThenExifThenGps) {
    TempFile file(commentedFile());
    const ToolRun run = runTiffhost({"comments", file.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The order within a group is not that of the tag numbers: artist (315) comes before
    // description (270), and exif_version (36864) before exif_exposure_time (33434). Tag 700 is no
    // comment and does not appear.
    EXPECT_EQ(run.out,
              "artist: Ann Artist\n"
              "description: a \"quoted\" page\n"
              "exif_version: 0230\n"
              "exif_shutter_speed: -3/2\n"
              "exif_exposure_time: 1/250\n"
              "exif_iso_speed_ratings: 100 200\n"
              "gps_version_id: 2 2 0 0\n"
              "gps_latitude_ref: N\n"
              "gps_latitude: 51/1 30/1 125/10\n");
    // The joined form --page=2 means the same as --page 2.
    const ToolRun second = runTiffhost({"comments", file.path(), "--page=2"});
    EXPECT_EQ(second.out, "artist: Second Artist\n");
}

TEST(TiffhostComments, TagsArePrintedAsTheyAreStored) {
    TempFile file(commentedFile());
    // A tag may be given in hexadecimal: 0x100 is 256. The description counts 15 characters and a
    // NUL, so 16.
    const std::pair<std::string, std::string> cases[] = {
        {"256", "ImageWidth (256) SHORT (3) 1<5>\n"},
        {"0x100", "ImageWidth (256) SHORT (3) 1<5>\n"},
        {"270", "ImageDescription (270) ASCII (2) 16<\"a \\\"quoted\\\" page\\0\">\n"},
        {"700", "XMP (700) BYTE (1) 3<0x1 0x2 00>\n"},
        {"34665", "ExifIFD (34665) LONG (4) 1<"},
    };
    for (const auto& [number, expected] : cases) {
        const ToolRun run = runTiffhost({"tag", file.path(), number});
        EXPECT_EQ(run.exitCode, 0) << number << ": " << run.err;
        // Compares just as many characters as are expected. The ExifIFD case stops before its
        // value, an offset that depends on how the builder lays out the file.
        EXPECT_EQ(run.out.substr(0, expected.size()), expected) << number;
    }
    const ToolRun second = runTiffhost({"tag", file.path(), "256", "--page", "2"});
    EXPECT_EQ(second.out, "ImageWidth (256) SHORT (3) 1<7>\n");
}

TEST(TiffhostComments, FailuresSayWhatAndExitNonZero) {
    TempFile file(commentedFile());
    TempDir empty;
    const std::string missing = empty.file("missing.tif");
    // Code 1 covers what the file or a name does not supply, 2 a command line of the wrong shape.
    // "make" is a known comment that this page lacks, while "shoe_size" is not known at all, and
    // the messages differ. 70000 is a number but exceeds 65535, the largest tag.
    expectFailingRuns({
        {{"comment", file.path(), "make"}, 1, ": page 1 has no comment make"},
        {{"comment", file.path(), "shoe_size"}, 1, "unknown comment shoe_size"},
        {{"comment", file.path(), "10"}, 1, "unknown comment 10"},
        {{"comment", missing, "artist"}, 1, "cannot open '" + missing + "': no such file (FLT_ERR_OPEN)"},
        {{"comment", file.path()}, 2, "usage: tiffhost comment"},
        {{"comment", file.path(), "artist", "--page", "0"}, 2, "--page needs a page number"},
        {{"comment", file.path(), "artist", "extra"}, 2, "too many arguments"},
        {{"comments", missing}, 1, "cannot open '" + missing + "': no such file (FLT_ERR_OPEN)"},
        {{"comments"}, 2, "usage: tiffhost comments"},
        {{"tag", file.path(), "320"}, 1, ": page 1 has no tag 320"},
        {{"tag", file.path(), "width"}, 1, "width is no tag number"},
        {{"tag", file.path(), "70000"}, 1, "70000 is no tag number"},
        {{"tag", missing, "256"}, 1, "no such file (FLT_ERR_OPEN)"},
        {{"tag", file.path(), "256", "--colour"}, 2, "unknown option --colour"},
    });
}

TEST(TiffhostComments, HelpOnEveryCommand) {
    std::vector<std::string> commands = {"comment", "comments", "tag",
                                         "set-tag", "set-comment", "delete"};
#if defined(TIFFHOST_HAVE_PNG)
    // The stamp command writes a PNG, so its help is expected only in builds with PNG support.
    commands.push_back("stamp");
#endif
    const ToolRun overview = runTiffhost({"--help"});
    for (const std::string& command : commands) {
        // The spaces around the name matter: without them "comment" would be found in "comments"
        // and "tag" in "set-tag".
        EXPECT_TRUE(overview.outHas("  " + command + " ")) << command;
        const ToolRun run = runTiffhost({command, "--help"});
        EXPECT_EQ(run.exitCode, 0) << command;
        EXPECT_TRUE(run.outHas("usage: tiffhost " + command + " ")) << command;
        // Help that was asked for goes to standard output, with nothing on the error stream.
        EXPECT_EQ(run.err, "") << command;
    }
}

#if defined(TIFFHOST_HAVE_PNG)
TEST(TiffhostComments, TheStampIsTheSecondPage) {
    TempFile file(commentedFile());
    TempDir out;
    const std::string png = out.file("stamp.png");
    const ToolRun run = runTiffhost({"stamp", file.path(), "-o", png});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // 7 x 3 is the size of page 2. Page 1 would have given 5 x 3.
    EXPECT_TRUE(run.outHas("(7 x 3, 8 bits per pixel)")) << run.out;
    EXPECT_TRUE(std::filesystem::exists(png));

    // A file with one page has no stamp. That is a failure of the file, so the exit code is 1 and
    // no PNG is left behind, whereas leaving out -o is a usage error with code 2.
    TempFile single(minimalStripFile(ByteOrder::Little, 4, 4, 8, 1, 1));
    const std::string none = out.file("none.png");
    const ToolRun lonely = runTiffhost({"stamp", single.path(), "-o", none});
    EXPECT_EQ(lonely.exitCode, 1);
    EXPECT_TRUE(lonely.errHas(single.path() + ": no second page to serve as a stamp (FLT_ERR_NO_STAMP)")) << lonely.err;
    EXPECT_FALSE(std::filesystem::exists(none));
    EXPECT_EQ(runTiffhost({"stamp", single.path()}).exitCode, 2);
}
#endif

}  // namespace
}  // namespace testkit
