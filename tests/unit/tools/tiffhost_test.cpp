// tiffhost as its users run it: the built binary, its output lines and its
// exit codes, on the demo's files and on files that fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include "support/host_rig.h"
#include "support/private_format.h"
#include "support/tiff_builder.h"

namespace {

#if defined(_WIN32)
const std::string kBinary = std::string(TEST_BIN_DIR) + "/tiffhost.exe";
// A module that loads but has no entry point at ordinal 100.
const std::string kModuleWithoutInfo = std::string(TEST_BIN_DIR) + "/QXPRV27R.DLL";
#else
const std::string kBinary = std::string(TEST_BIN_DIR) + "/tiffhost";
// A module that loads but exports no fltInfo.
const std::string kModuleWithoutInfo = std::string(TEST_BIN_DIR) + "/QXKRN27R.so";
#endif

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;

    bool outHas(const std::string& line) const { return out.find(line) != std::string::npos; }
    bool errHas(const std::string& text) const { return err.find(text) != std::string::npos; }
};

// The tool's output with Windows line ends made plain.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::erase(text, '\r');
    return text;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

ToolRun runTiffhost(const std::vector<std::string>& args) {
    testkit::TempDir scratch;
    const std::string outPath = scratch.file("out.txt");
    const std::string errPath = scratch.file("err.txt");
    std::string command = quoted(kBinary);
    for (const std::string& arg : args) {
        command += ' ';
        command += quoted(arg);
    }
    command += " >";
    command += quoted(outPath);
    command += " 2>";
    command += quoted(errPath);
#if defined(_WIN32)
    // cmd.exe drops the outer pair of quotes of a line that starts with one.
    command = "\"" + command + "\"";
#endif
    ToolRun run;
    const int status = std::system(command.c_str());
#if defined(_WIN32)
    run.exitCode = status;
#else
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    run.out = readText(outPath);
    run.err = readText(errPath);
    return run;
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The demo's files, written once for the whole suite.
class TiffhostDemo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testkit::TempDir;
        demo_ = new ToolRun(runTiffhost({"demo", folder_->path().string()}));
    }
    static void TearDownTestSuite() {
        delete demo_;
        delete folder_;
        demo_ = nullptr;
        folder_ = nullptr;
    }
    static std::string file(const std::string& name) { return folder_->file(name); }

    static testkit::TempDir* folder_;
    static ToolRun* demo_;
};

testkit::TempDir* TiffhostDemo::folder_ = nullptr;
ToolRun* TiffhostDemo::demo_ = nullptr;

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
    EXPECT_EQ(countOf(demo_->out, "Total Pages: 1\n"), 5u);
    EXPECT_EQ(countOf(demo_->out, "Total Pages: 3\n"), 1u);
}

struct SampleCase {
    const char* file;
    std::vector<std::string> lines;
};

TEST_F(TiffhostDemo, InfoShowsTheRecordOfEachSample) {
    ASSERT_EQ(demo_->exitCode, 0) << demo_->err;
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
        const ToolRun run = runTiffhost({"info", file(c.file)});
        EXPECT_EQ(run.exitCode, 0) << c.file << ": " << run.err;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(run.outHas(line)) << c.file << " lacks: " << line << "\n" << run.out;
    }
}

TEST_F(TiffhostDemo, InfoWalksEveryPageOfAMultiPageFile) {
    const ToolRun run = runTiffhost({"info", file("three-pages.tif")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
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
    EXPECT_TRUE(run.outHas("  Page Number: 1, Total Pages: 3 (counted)\n"));
    EXPECT_TRUE(run.outHas("  Page Number: 3, Total Pages: 3 (not counted)\n"));
    EXPECT_TRUE(run.outHas("Total Pages: 3\n"));
}

TEST_F(TiffhostDemo, InfoPageDescribesOnlyThatPage) {
    const ToolRun run = runTiffhost({"info", file("three-pages.tif"), "--page", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(countOf(run.out, "TIFF Directory "), 1u);
    EXPECT_TRUE(run.outHas("TIFF Directory 2\n"));
    EXPECT_TRUE(run.outHas("  Image Width: 32 Image Length: 32\n"));
    EXPECT_TRUE(run.outHas("  Page Number: 2, Total Pages: 3 (counted)\n"));

    // Beyond the last page the last one is described, and the user is told.
    const ToolRun beyond = runTiffhost({"info", "--page=9", file("three-pages.tif")});
    ASSERT_EQ(beyond.exitCode, 0) << beyond.err;
    EXPECT_TRUE(beyond.outHas("TIFF Directory 3\n"));
    EXPECT_TRUE(beyond.errHas("page 9 is beyond the last page; described page 3"));
}

TEST(Tiffhost, FailuresNameTheStatusAndExitNonZero) {
    testkit::TempFile text(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'}, "notes.txt");
    testkit::TempDir empty;
    const std::string missing = empty.file("missing.tif");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string errorPart;
    } cases[] = {
        {{"info", missing}, 1, "tiffhost info: " + missing + ": FLT_ERR_OPEN (-10)"},
        {{"info", text.path()}, 1, ": page 1: FLT_NOT_RECOGNISED (0)"},
        {{"info", text.path(), "--module", empty.file("nowhere.so")}, 1, "cannot load module"},
        {{"--module", kModuleWithoutInfo, "info", text.path()}, 1,
         "has no entry point fltInfo (ordinal 100)"},
        {{"info"}, 2, "usage: tiffhost info"},
        {{"info", text.path(), "--page", "0"}, 2, "--page needs a page number"},
        {{"info", text.path(), "--page"}, 2, "--page needs a page number"},
        {{"info", text.path(), "--colour"}, 2, "unknown option --colour"},
        {{"info", text.path(), text.path()}, 2, "one file at a time"},
        {{"demo"}, 2, "usage: tiffhost demo"},
        {{"frobnicate"}, 2, "unknown command frobnicate"},
        {{}, 2, "usage: tiffhost"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += " " + a;
        const ToolRun run = runTiffhost(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << line << "\n" << run.err;
        EXPECT_TRUE(run.errHas(c.errorPart)) << line << "\nstderr: " << run.err;
        if (c.exitCode == 1) {
            EXPECT_EQ(countOf(run.err, "\n"), 1u) << line << ": " << run.err;
        }
    }
}

TEST(Tiffhost, HelpOnEveryCommand) {
    const ToolRun overview = runTiffhost({"--help"});
    EXPECT_EQ(overview.exitCode, 0);
    EXPECT_TRUE(overview.outHas("  info "));
    EXPECT_TRUE(overview.outHas("  demo "));
    for (const char* command : {"info", "demo"}) {
        const ToolRun run = runTiffhost({command, "--help"});
        EXPECT_EQ(run.exitCode, 0) << command;
        EXPECT_TRUE(run.outHas(std::string("usage: tiffhost ") + command)) << command;
        EXPECT_EQ(run.err, "") << command;
    }
}

// A page whose strip is a file of the private format is described by the
// private sibling, reached through the module's delegation.
TEST(Tiffhost, InfoDescribesAPrivatePageThroughTheSibling) {
    const testkit::PrivateImage image = testkit::privatePicture(33, 7, 24, 4);
    testkit::TiffBuilder builder(testkit::ByteOrder::Big);
    testkit::addPrivatePage(builder, image, testkit::privateFile(image, testkit::PrivateRows::RunLength),
                            34710);
    testkit::TempFile tiff(builder.build(), "private.tif");
    const ToolRun run = runTiffhost({"info", tiff.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.outHas("  Format: FMT_TIF_PRIVATE (140)\n")) << run.out;
    EXPECT_TRUE(run.outHas("  Compression Scheme: Private RLE\n")) << run.out;
    EXPECT_TRUE(run.outHas("  Image Width: 33 Image Length: 7\n")) << run.out;
    EXPECT_TRUE(run.outHas("  Resolution: 154, 79 pixels/inch\n")) << run.out;
}

// Every real sample is described completely or refused with one line that
// names a status; the pages listed agree with the count reported.
TEST(Tiffhost, InfoOnTheCorpusDescribesOrRefusesCleanly) {
    const std::filesystem::path corpus = TEST_CORPUS_DIR;
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    size_t described = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = entry.path().string();
        const ToolRun run = runTiffhost({"info", path});
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << path << " exit " << run.exitCode;
        if (run.exitCode == 1) {
            EXPECT_EQ(countOf(run.err, "\n"), 1u) << path << ": " << run.err;
            EXPECT_TRUE(run.errHas(": FLT_")) << path << ": " << run.err;
            continue;
        }
        ++described;
        const size_t pages = countOf(run.out, "TIFF Directory ");
        EXPECT_TRUE(run.outHas("Total Pages: " + std::to_string(pages) + "\n")) << path;
    }
    EXPECT_GT(described, 0u);
}

}  // namespace
