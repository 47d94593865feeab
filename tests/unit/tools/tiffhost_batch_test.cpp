// tiffhost convert over many files at once (-o DIR, --jobs N): every output
// has the bytes a single thread writes, whatever the number of threads; a
// file that fails is named and the others are still converted; command
// lines it cannot follow are refused before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qxtif/format_codes.h"
#include "support/host_rig.h"
#include "support/save_rig.h"
#include "support/tiff_builder.h"
#include "support/tool_run.h"

namespace testkit {
namespace {

// Files of one to three pages of several depths, named in0.tif, in1.tif...
std::vector<std::string> writeInputs(const TempDir& dir, int count) {
    // Indexed by (i + page) % 4, so in0 has one page of 8 bits, in1 has 24 and 1, and in2 has 1, 4
    // and 8.
    const int32_t depths[] = {8, 24, 1, 4};
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(dir.file("in" + std::to_string(i) + ".tif"));
        for (int page = 0; page <= i % 3; ++page) {
            // The seed i * 3 + page + 1 differs for every page of every file, since page stays
            // below 3. Pixels that end up in the wrong output therefore show.
            const RowPicture picture = makePicture(40 + 13 * i, 20 + 7 * page, depths[(i + page) % 4],
                                                   uint32_t(i * 3 + page + 1));
            // Each page is a save of its own into the same file, in rising order, so each new page
            // number is one past the pages already there.
            SaveRig save(files.back(), picture, FMT_TIF);
            save.page(page + 1);
            EXPECT_EQ(save.run(), FLT_OK) << files.back() << " page " << page + 1;
        }
    }
    return files;
}

bool makeDirectory(const std::string& path) {
    // With an error_code the call reports failure by returning false instead of throwing. It also
    // returns false when the directory already exists.
    std::error_code error;
    return std::filesystem::create_directory(path, error);
}

ToolRun convertInto(const std::vector<std::string>& ins, const std::string& dir, const char* format,
                    const char* jobs) {
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), ins.begin(), ins.end());
    // The words are copied into strings, so the pointers need to last only for this loop.
    for (const char* word : {"-o", dir.c_str(), "--format", format, "--jobs", jobs})
        args.push_back(word);
    return runTiffhost(args);
}

TEST(TiffhostConvertBatch, EightJobsWriteTheBytesOfOne) {
    TempDir dir;
    // 24 files for 8 jobs give each thread several files on average, with sizes growing from 40 to
    // 339 pixels wide.
    const std::vector<std::string> ins = writeInputs(dir, 24);
    for (const char* format : {"lzw", "packbits"}) {
        const std::string one = dir.file(std::string("one_") + format);
        const std::string eight = dir.file(std::string("eight_") + format);
        ASSERT_TRUE(makeDirectory(one) && makeDirectory(eight));
        const ToolRun serial = convertInto(ins, one, format, "1");
        ASSERT_EQ(serial.exitCode, 0) << serial.err;
        const ToolRun parallel = convertInto(ins, eight, format, "8");
        ASSERT_EQ(parallel.exitCode, 0) << parallel.err;
        std::string lines = parallel.out;  // in input order, as the serial run's
        // The printed lines name the output directory, the one thing that may differ between the
        // runs. The loop ends because the replacement path does not contain the path searched for.
        for (size_t at; (at = lines.find(eight)) != std::string::npos;) lines.replace(at, eight.size(), one);
        EXPECT_EQ(lines, serial.out);
        for (size_t i = 0; i < ins.size(); ++i) {
            const std::string name = "/in" + std::to_string(i) + ".tif";
            const std::vector<uint8_t> bytes = readFileBytes(one + name);
            // Two empty results would compare equal below, so the serial output must hold
            // something first.
            EXPECT_FALSE(bytes.empty()) << name;
            EXPECT_EQ(readFileBytes(eight + name), bytes) << format << name;
        }
    }
}

TEST(TiffhostConvertBatch, AFailingFileIsNamedAndTheOthersAreConverted) {
    TempDir dir;
    std::vector<std::string> ins = writeInputs(dir, 2);
    // The missing file goes between the good ones: it becomes ins[1] and in1.tif moves to ins[2].
    // A run that stopped at the failure could leave in1.tif unconverted.
    ins.insert(ins.begin() + 1, dir.file("missing.tif"));
    const std::string out = dir.file("out");
    ASSERT_TRUE(makeDirectory(out));
    const ToolRun run = convertInto(ins, out, "lzw", "3");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot open '" + ins[1] + "'"), std::string::npos) << run.err;
    EXPECT_FALSE(readFileBytes(out + "/in0.tif").empty());
    EXPECT_FALSE(readFileBytes(out + "/in1.tif").empty());
}

TEST(TiffhostConvertBatch, CommandLinesItCannotFollowAreRefused) {
    TempDir dir;
    const std::vector<std::string> ins = writeInputs(dir, 1);
    const std::string out = dir.file("out");
    ASSERT_TRUE(makeDirectory(out));
    // Exit code 2 marks a command line that is refused, against 1 for a file that fails. Besides
    // bad job counts, the list has both spellings of the output option without a value, two inputs
    // with one target, and no format.
    const std::vector<std::vector<std::string>> refused = {
        {"convert", ins[0], "-o", out, "--format", "lzw", "--jobs", "0"},
        {"convert", ins[0], "-o", out, "--format", "lzw", "--jobs", "many"},
        {"convert", ins[0], "--format", "lzw", "-o"},
        {"convert", ins[0], "--format", "lzw", "--output"},
        {"convert", ins[0], ins[0], "-o", out, "--format", "lzw"},  // both to out/in0.tif
        {"convert", ins[0], "-o", out},
    };
    for (const std::vector<std::string>& args : refused) {
        const ToolRun run = runTiffhost(args);
        EXPECT_EQ(run.exitCode, 2) << args.back() << ": " << run.err;
    }
    // Every command above takes ins[0], so in0.tif is the output any of them would have made, and
    // one check after the loop covers them all.
    EXPECT_TRUE(readFileBytes(out + "/in0.tif").empty()) << "nothing written";
}

}  // namespace
}  // namespace testkit
