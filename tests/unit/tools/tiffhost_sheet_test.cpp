// tiffhost sheet: every page a thumbnail in its cell of the grid, of the
// page's colours and proportions, with its label under it; thin detail
// averaged to gray rather than dropped; command lines it cannot follow
// refused.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#if defined(TIFFHOST_HAVE_PNG)
#include <png.h>

#include "qxtif/format_codes.h"
#include "support/host_rig.h"
#include "support/save_rig.h"
#include "support/tool_run.h"

namespace testkit {
namespace {

// The sheet's layout: cells of 176 x 210 pixels, the thumbnail centred in
// the 160-pixel square at (8, 8) of its cell, the label 4 pixels below it.
constexpr int kCellWidth = 176, kCellHeight = 210, kBox = 160, kPadding = 8;
constexpr std::array<uint8_t, 3> kInk = {30, 30, 30};

struct Sheet {
    png_image image{};
    std::vector<uint8_t> rgb;

    explicit Sheet(const std::string& path) {
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) return;
        image.format = PNG_FORMAT_RGB;
        rgb.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) rgb.clear();
    }
    std::array<uint8_t, 3> at(uint32_t x, uint32_t y) const {
        const uint8_t* p = &rgb[(size_t(y) * image.width + x) * 3];
        return {p[0], p[1], p[2]};
    }
    // Pixels of the label's colour under the thumbnail of cell `cell`.
    size_t inkInLabel(int cell, int columns) const {
        const uint32_t left = uint32_t((cell % columns) * kCellWidth + kPadding);
        const uint32_t top = uint32_t((cell / columns) * kCellHeight + kPadding + kBox + 4);
        size_t ink = 0;
        for (uint32_t y = top; y < top + 30; ++y)
            for (uint32_t x = left; x < left + kBox; ++x) ink += at(x, y) == kInk;
        return ink;
    }
    // The pixel at the middle of the thumbnail square of cell `cell`.
    std::array<uint8_t, 3> middle(int cell, int columns) const {
        return at(uint32_t((cell % columns) * kCellWidth + kPadding + kBox / 2),
                  uint32_t((cell / columns) * kCellHeight + kPadding + kBox / 2));
    }
};

// A 24-bit page of one colour, or of columns alternating black and white.
RowPicture solidPicture(int32_t width, int32_t height, std::array<uint8_t, 3> colour) {
    RowPicture picture = makePicture(width, height, 24);
    for (size_t i = 0; i < picture.rows.size(); ++i) picture.rows[i] = colour[i % 3];
    return picture;
}
RowPicture stripedPicture(int32_t width, int32_t height) {
    RowPicture picture = makePicture(width, height, 24);
    for (size_t i = 0; i < picture.rows.size(); ++i)
        picture.rows[i] = ((i / 3) % size_t(width)) % 2 ? 255 : 0;
    return picture;
}

TEST(TiffhostSheet, EveryPageIsAThumbnailInItsCellWithItsLabel) {
    TempDir dir;
    const std::string tiff = dir.file("pages.tif");
    const std::vector<std::array<uint8_t, 3>> colours = {
        {200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {250, 200, 0}, {0, 0, 0}};
    // Wide, tall, tiny (not enlarged) and large pages.
    const int32_t sizes[][2] = {{320, 100}, {30, 400}, {9, 9}, {600, 600}, {161, 160}};
    for (size_t i = 0; i < colours.size(); ++i) {
        const RowPicture picture = solidPicture(sizes[i][0], sizes[i][1], colours[i]);
        SaveRig save(tiff, picture, FMT_TIF_LZW);
        save.page(int32_t(i) + 1);
        ASSERT_EQ(save.run(), FLT_OK);
    }
    const std::string png = dir.file("sheet.png");
    const ToolRun run = runTiffhost({"sheet", tiff, "-o", png, "--columns", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.outHas("Wrote a sheet of 5 pages")) << run.out;
    const Sheet sheet(png);
    ASSERT_FALSE(sheet.rgb.empty()) << png;
    EXPECT_EQ(sheet.image.width, 2u * kCellWidth);
    EXPECT_EQ(sheet.image.height, 3u * kCellHeight);
    for (int cell = 0; cell < 5; ++cell) {
        EXPECT_EQ(sheet.middle(cell, 2), colours[size_t(cell)]) << "page " << cell + 1;
        EXPECT_GT(sheet.inkInLabel(cell, 2), 40u) << "page " << cell + 1 << " has its label";
    }
    EXPECT_EQ(sheet.inkInLabel(5, 2), 0u) << "the cell after the last page is empty";
}

TEST(TiffhostSheet, DetailFinerThanAThumbnailPixelIsAveraged) {
    TempDir dir;
    const std::string tiff = dir.file("stripes.tif");
    SaveRig save(tiff, stripedPicture(640, 320), FMT_TIF);
    ASSERT_EQ(save.run(), FLT_OK);
    const std::string png = dir.file("sheet.png");
    const ToolRun run = runTiffhost({"sheet", tiff, "-o", png});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Sheet sheet(png);
    ASSERT_FALSE(sheet.rgb.empty());
    // Four source columns, two black and two white, in each thumbnail pixel.
    for (uint8_t level : sheet.middle(0, 1)) EXPECT_NEAR(level, 128, 1);
}

TEST(TiffhostSheet, CommandLinesItCannotFollowAreRefused) {
    TempDir dir;
    const std::string tiff = dir.file("one.tif");
    SaveRig save(tiff, solidPicture(8, 8, {1, 2, 3}), FMT_TIF);
    ASSERT_EQ(save.run(), FLT_OK);
    const std::string png = dir.file("sheet.png");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"sheet", tiff},
             {"sheet", tiff, "-o"},
             {"sheet", tiff, "--output"},
             {"sheet", tiff, "-o", png, "--columns", "0"},
             {"sheet", tiff, "-o", png, "--columns", "65"},
             {"sheet", tiff, tiff, "-o", png},
             {"sheet", tiff, "-o", png, "--rows", "2"}}) {
        const ToolRun run = runTiffhost(args);
        EXPECT_EQ(run.exitCode, 2) << args.back() << ": " << run.err;
    }
    const ToolRun missing = runTiffhost({"sheet", dir.file("none.tif"), "-o", png});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.errHas("(FLT_ERR_OPEN)")) << missing.err;
}

}  // namespace
}  // namespace testkit

#endif  // TIFFHOST_HAVE_PNG
