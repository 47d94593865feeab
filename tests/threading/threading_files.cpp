/*
 * Writes a set of TIFF files to a temporary folder on first use and hands every later caller the
 * same list. testFiles() runs writeFiles() once, which writes a file for each usable layout and
 * one in the private coding, and testFile() searches that list by name. A file that fails to write
 * is reported as a test failure but keeps its place in the list.
 */
#include "threading_files.h"

#include <gtest/gtest.h>

#include <map>

#include "qxtif/format_codes.h"
#include "support/host_rig.h"
#include "support/private_format.h"
#include "support_libtiff/libtiff_layouts.h"

namespace threading {
namespace {

// libtiff's layouts, each made 384 x 256 pixels.
const char* const kLayouts[] = {
    "gray8_ii",           "gray16_lzw_pred_mm",   "rgb8_lzw_pred_mm",     "rgb8_packbits_mm",
    "palette4_packbits_ii", "palette8_lzw_mm",    "cmyk8_lzw_mm",         "ycbcr22_ii",
    "rgb8_planar_lzw_mm", "rgb8_tiled_planar_mm", "gray8_tiled_lzw_mm",   "ccitt_rle_ii",
    "g3_2d_mm",           "g4_2pages_ii",         "jbig_ii",              "rgb8_lzw_5pages_mm",
};
constexpr uint32_t kWidth = 384;
constexpr uint32_t kHeight = 256;

// The bilevel layouts' pages are saved through the fax library's coders
// and the JBIG sibling, the others as LZW.
int32_t saveFormatOf(const std::string& name) {
    static const std::map<std::string, int32_t> bilevel = {
        {"ccitt_rle_ii", FMT_TIF_MH},
        {"g3_2d_mm", FMT_TIF_G3_2D},
        {"g4_2pages_ii", FMT_TIF_G4},
        {"jbig_ii", FMT_TIF_JBIG},
    };
    const auto found = bilevel.find(name);
    // A name outside the table is no error: "g4_2pages_ii" gives FMT_TIF_G4, while "gray8_ii"
    // falls through to LZW.
    return found == bilevel.end() ? int32_t(FMT_TIF_LZW) : found->second;
}

std::vector<TestFile> writeFiles(const testkit::TempDir& folder) {
    std::vector<TestFile> files;
    for (const char* name : kLayouts) {
        // This is a copy, so the new size stays local to this file. The lookup result is
        // dereferenced unchecked, so each name in kLayouts must be one findLayout knows.
        testkit::Layout layout = *testkit::findLayout(name);
        if (!layout.available()) continue;  // this libtiff lacks the codec
        layout.p.width = kWidth;
        layout.p.height = kHeight;
        const std::string path = folder.file(std::string(name) + ".tif");
        std::string error;
        if (!layout.write(path, &error)) ADD_FAILURE() << name << ": " << error;
        files.push_back({name, path, layout.p.pages, saveFormatOf(name)});
    }
    // The private sibling's coding, run-length rows of 8 bits.
    const testkit::PrivateImage image = testkit::privatePicture(kWidth, kHeight, 8);
    testkit::TiffBuilder builder;
    testkit::addPrivatePage(builder, image,
                            testkit::privateFile(image, testkit::PrivateRows::RunLength));
    const std::string path = folder.file("private8.tif");
    if (!builder.writeTo(path)) ADD_FAILURE() << path << ": not written";
    files.push_back({"private8", path, 1, int32_t(FMT_TIF_PRIVATE)});
    return files;
}

}  // namespace

const std::vector<TestFile>& testFiles() {
    // The folder must be declared before the list: writeFiles() needs it, and statics are
    // destroyed in reverse order. Threads that make the first call together wait for one
    // initialisation.
    static const testkit::TempDir folder;
    static const std::vector<TestFile> files = writeFiles(folder);
    return files;
}

const TestFile& testFile(const std::string& name) {
    for (const TestFile& file : testFiles())
        if (file.name == name) return file;
    // ADD_FAILURE does not end the test, so a valid reference is still needed. The list has a
    // first element even without any layout, because private8 is added unconditionally.
    ADD_FAILURE() << "no test file " << name;
    return testFiles().front();
}

}  // namespace threading
