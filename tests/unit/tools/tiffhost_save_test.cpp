// tiffhost save and convert as users run them: PNGs of every kind saved and
// loaded back through the module with the same pixels, pages placed where
// asked, metadata from the command line in the file, refused combinations
// that leave the output alone, and convert keeping every page's pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#if defined(TIFFHOST_HAVE_PNG)
#include <png.h>
#endif

#include "frame/entry_points.h"
#include "host/format_codes.h"
#include "support/host_rig.h"
#include "support/ifd_dump.h"
#include "support/save_rig.h"
#include "support/tiff_builder.h"
#include "support/tool_run.h"
#include "tiff/tiff_codes.h"

namespace testkit {
namespace {

// The page's rows as fltLoad delivers them, packed.
std::vector<uint8_t> loadedRows(const std::string& path, int32_t page, int32_t width, int32_t height,
                                int32_t depth) {
    LoadCall call(path, width, height, depth);
    call.page(page);
    // A failed load gives an empty vector, which matches no picture, so the caller's comparison
    // fails and no separate status is needed.
    if (fltLoad(call.request()) != FLT_OK) return {};
    // Packing drops the padding at the end of the bitmap's lines, so the result can be compared
    // directly with RowPicture::rows.
    return call.rows().packedRows(packedRowBytes(width, depth));
}

uint32_t pageCount(const std::string& path) {
    InfoCall info(path);
    // The total has to be asked for before fltInfo runs. A result of 0 means that the call failed.
    info.countPages();
    return fltInfo(info.request()) == FLT_OK ? info.info().totalPages : 0;
}

TEST(TiffhostConvert, EveryPageKeepsItsPixels) {
    TempDir dir;
    const std::string in = dir.file("in.tif");
    // The three pages differ in size, depth and seed, so a page that is swapped, repeated or
    // converted with its neighbour's settings cannot pass.
    const std::vector<RowPicture> pages = {makePicture(30, 20, 8, 1), makePicture(17, 9, 24, 2),
                                            makePicture(40, 3, 1, 3)};
    for (size_t i = 0; i < pages.size(); ++i) {
        // One save per page, numbered from 1, builds up the input file.
        SaveRig call(in, pages[i], FMT_TIF);
        call.page(int32_t(i) + 1).optionFlags(OPT_GRAY_WITHOUT_COLORMAP);
        ASSERT_EQ(call.run(), FLT_OK);
    }
    const std::string out = dir.file("out.tif");
    const ToolRun all = runTiffhost({"convert", in, out, "--format", "tif"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_TRUE(all.outHas("Converted 3 pages")) << all.out;
    EXPECT_EQ(pageCount(out), 3u);
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(loadedRows(out, int32_t(i) + 1, pages[i].width, pages[i].height, pages[i].depth),
                  pages[i].rows)
            << "page " << i + 1;

    // CMYK from RGB and back is exact.
    const ToolRun one = runTiffhost({"convert", in, out, "--format", "cmyk", "--page", "2"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(pageCount(out), 1u);
    EXPECT_EQ(loadedRows(out, 1, 17, 9, 24), pages[1].rows);

    // A gray page saved as CMYK goes through a bitmap and the host's
    // conversion: three equal colour samples, all ink K.
    const ToolRun gray = runTiffhost({"convert", in, out, "--format", "cmyk_lzw", "--page", "1"});
    ASSERT_EQ(gray.exitCode, 0) << gray.err;
    // The 8-bit page is loaded at 24 bits: 30 x 20 = 600 gray bytes become 1800 colour bytes.
    const std::vector<uint8_t> rgb = loadedRows(out, 1, 30, 20, 24);
    // The size is checked first because a failed load gives no bytes, and the loop below indexes
    // up to three times the gray size.
    ASSERT_EQ(rgb.size(), pages[0].rows.size() * 3);
    for (size_t i = 0; i < pages[0].rows.size(); ++i)
        for (size_t c = 0; c < 3; ++c) ASSERT_EQ(rgb[3 * i + c], pages[0].rows[i]) << i;
}

// A page stored bottom row first (Orientation 4) loads as a bottom-up
// bitmap, which the save writes top row first: it goes through a bitmap of
// the page, and the picture stays the same.
TEST(TiffhostConvert, ABottomUpPageGoesThroughABitmap) {
    const RowPicture picture = makePicture(21, 13, 8, 4);
    StripPage page;
    page.width = 21;
    page.height = 13;
    // The rows are stored in picture order, but Orientation 4 makes the first stored row the
    // bottom one. Row 12 of the picture is thus the top of the page.
    page.strips = {picture.rows};
    TiffBuilder builder(ByteOrder::Little);
    addStripPage(builder, page).add(274, Type::Short, {4});
    TempDir dir;
    const std::string in = dir.file("bottom_up.tif");
    ASSERT_TRUE(writeFileBytes(in, builder.build()));
    const std::string out = dir.file("out.tif");
    const ToolRun run = runTiffhost({"convert", in, out, "--format", "packbits"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<uint8_t> flipped;
    // At 8 bits a row is 21 bytes. Going from row 12 down to row 0 gives the rows top first, as
    // the converted file must hold them.
    for (int32_t y = 12; y >= 0; --y) flipped.insert(flipped.end(), picture.row(y), picture.row(y) + 21);
    EXPECT_EQ(loadedRows(out, 1, 21, 13, 8), flipped);
}

TEST(TiffhostConvert, FailuresAndUsage) {
    TempDir dir;
    const ToolRun missing = runTiffhost({"convert", dir.file("none.tif"), dir.file("o.tif"), "--format", "tif"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.errHas("FLT_ERR_OPEN")) << missing.err;
    // Here the output name is missing, below the format or an option is unknown. Code 2 and not 1
    // is expected although a.tif is not created by this test, so the command line has to be judged
    // before the input is opened.
    EXPECT_EQ(runTiffhost({"convert", "a.tif", "--format", "tif"}).exitCode, 2);
    EXPECT_EQ(runTiffhost({"convert", "a.tif", "b.tif", "--format", "gif"}).exitCode, 2);
    EXPECT_EQ(runTiffhost({"convert", "a.tif", "b.tif", "--format", "tif", "--bogus"}).exitCode, 2);
}

#if defined(TIFFHOST_HAVE_PNG)

// A PNG of the colour type and depth written with libpng from host rows
// (the layout png_reader.h gives: 16-bit samples little-endian).
struct PngCase {
    const char* name;
    int colorType;
    // Bits per sample, as the PNG header states them.
    int bitDepth;
    // Bits per whole pixel in the host rows. 16-bit RGB has 3 x 16 = 48. Gray with alpha has 32
    // and not 16, since the host repeats the gray in three colour samples.
    int32_t hostDepth;
};

void writePngFile(const std::string& path, const PngCase& c, const RowPicture& picture) {
    FILE* file = std::fopen(path.c_str(), "wb");
    // ASSERT_TRUE needs a function that returns void. A failure leaves this function, not the test
    // that called it.
    ASSERT_TRUE(file);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, uint32_t(picture.width), uint32_t(picture.height), c.bitDepth, c.colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colors;
    // The palette is a flat list of red, green and blue bytes; i + 2 keeps the loop to whole
    // triples.
    for (size_t i = 0; i + 2 < picture.palette.size(); i += 3)
        colors.push_back({picture.palette[i], picture.palette[i + 1], picture.palette[i + 2]});
    if (c.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, colors.data(), int(colors.size()));
    // Writes the header chunks, the palette among them, so PLTE has to be set before this call.
    png_write_info(png, info);
    // The size of a packed row, rounded up to whole bytes: 23 pixels of 4 bits are 92 bits, so 12
    // bytes.
    const size_t pngRowBytes = png_get_rowbytes(png, info);
    std::vector<uint8_t> row(pngRowBytes);
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* host = picture.row(y);
        if (c.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
            for (int32_t x = 0; x < picture.width; ++x) {
                // The host has four bytes per pixel and the PNG two: byte 0 gives the gray and
                // byte 3 the alpha. Bytes 1 and 2 are dropped, which loses nothing as long as
                // pictureFor made them equal to byte 0.
                row[2 * size_t(x)] = host[4 * size_t(x)];
                row[2 * size_t(x) + 1] = host[4 * size_t(x) + 3];
            }
        } else {
            std::copy(host, host + pngRowBytes, row.begin());
            // PNG stores 16-bit samples most significant byte first, the host least significant
            // first, so each pair is swapped in the copy and the picture stays as it was.
            if (c.bitDepth == 16)
                for (size_t i = 0; i + 1 < pngRowBytes; i += 2) std::swap(row[i], row[i + 1]);
        }
        png_write_row(png, row.data());
    }
    // Finishes the PNG stream and must come before the file is closed.
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// A picture whose gray-with-alpha form survives the trip (gray in all
// three colour samples).
RowPicture pictureFor(const PngCase& c, uint32_t seed) {
    // 23 pixels do not fill whole bytes at the low depths: at 1 bit a row has 23 bits in 3 bytes,
    // at 4 bits 92 bits in 12. The end of a row is thus tested too.
    RowPicture p = c.colorType == PNG_COLOR_TYPE_PALETTE ? makePalettePicture(23, 11, c.hostDepth, seed)
                                                          : makePicture(23, 11, c.hostDepth, seed);
    // Copies the first sample over the next two and leaves the alpha in byte 3. With differing
    // samples the loaded page could not equal the picture, because the PNG holds just one of them.
    if (c.colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        for (size_t i = 0; i + 3 < p.rows.size(); i += 4) p.rows[i + 1] = p.rows[i + 2] = p.rows[i];
    return p;
}

// Later tests pick entries by position, 3 for 8-bit gray and 7 for 8-bit RGB, so inserting a case
// before those changes what they test.
const PngCase kPngCases[] = {
    {"gray 1", PNG_COLOR_TYPE_GRAY, 1, 1},       {"gray 2", PNG_COLOR_TYPE_GRAY, 2, 2},
    {"gray 4", PNG_COLOR_TYPE_GRAY, 4, 4},       {"gray 8", PNG_COLOR_TYPE_GRAY, 8, 8},
    {"gray 16", PNG_COLOR_TYPE_GRAY, 16, 16},    {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, 4},
    {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, 8}, {"RGB 8", PNG_COLOR_TYPE_RGB, 8, 24},
    {"RGB 16", PNG_COLOR_TYPE_RGB, 16, 48},      {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, 32},
    {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, 64}, {"gray alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 32},
};

TEST(TiffhostSave, EveryKindOfPngLoadsBackWithItsPixels) {
    TempDir dir;
    for (const PngCase& c : kPngCases) {
        SCOPED_TRACE(c.name);
        // The same two file names serve every case. Page 1 is what gets loaded, so each save has
        // to replace the output of the case before.
        const RowPicture picture = pictureFor(c, 5);
        const std::string png = dir.file("in.png");
        writePngFile(png, c, picture);
        const std::string out = dir.file("out.tif");
        const ToolRun run = runTiffhost({"save", png, "-o", out, "--format", "tif"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The depth asked for is the host's, so gray with alpha is compared as 32-bit pixels.
        EXPECT_EQ(loadedRows(out, 1, picture.width, picture.height, c.hostDepth), picture.rows);
    }
}

TEST(TiffhostSave, PagesGoWhereTheyAreAsked) {
    TempDir dir;
    const PngCase gray = kPngCases[3];
    std::vector<RowPicture> pictures;
    for (uint32_t i = 0; i < 5; ++i) {
        // Seeds 10 to 14 give five pictures of one size and depth, which can be told apart by
        // their pixels alone.
        pictures.push_back(pictureFor(gray, 10 + i));
        writePngFile(dir.file(std::to_string(i) + ".png"), gray, pictures.back());
    }
    const std::string out = dir.file("pages.tif");
    // Saves one picture into the shared output, with the placing options added at the end. The
    // calls below build on each other and must stay in this order.
    auto save = [&](int picture, std::vector<std::string> more) {
        std::vector<std::string> args = {"save", dir.file(std::to_string(picture) + ".png"), "-o", out,
                                         "--format", "tif"};
        args.insert(args.end(), more.begin(), more.end());
        const ToolRun run = runTiffhost(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
    };
    save(0, {});
    save(1, {"--append"});
    save(2, {"--page", "3"});
    save(3, {"--insert", "2"});
    save(4, {"--replace", "1"});
    // The pages after each save are 0, then 0 1, then 0 1 2. Inserting at 2 gives 0 3 1 2, and
    // replacing page 1 gives 4 3 1 2. --page 3 acts as an append here because the file had two
    // pages.
    const std::vector<int> order = {4, 3, 1, 2};
    ASSERT_EQ(pageCount(out), order.size());
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(loadedRows(out, int32_t(i) + 1, 23, 11, 8), pictures[size_t(order[i])].rows) << i;
}

TEST(TiffhostSave, MetadataFromTheCommandLine) {
    TempDir dir;
    const PngCase rgb = kPngCases[7];
    const std::string png = dir.file("in.png");
    writePngFile(png, rgb, pictureFor(rgb, 3));
    const std::string out = dir.file("exif.tif");
    // Exif and GPS names are accepted with their prefix or without it, as in fnumber and latitude.
    // The three parts of the latitude are fractions separated by commas.
    const ToolRun run = runTiffhost({"save", png, "-o", out, "--format", "exif", "--comment", "artist=Ann",
                                     "--exif", "exif_exposure_time=1/250", "--exif", "fnumber=2.8",
                                     "--gps", "gps_latitude_ref=N", "--gps", "latitude=48/1,51/1,2400/100",
                                     "--tag", "700:BYTE=60,61,62,63,64"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> bytes = readFileBytes(out);
    const DumpedFile file = dumpFile(bytes);
    ASSERT_EQ(file.ifds.size(), 1u);
    const DumpedIfd& page = file.ifds[0];
    ASSERT_TRUE(page.find(tiff::kArtist));
    // The text is stored with its terminating NUL.
    EXPECT_EQ(page.find(tiff::kArtist)->bytes, (std::vector<uint8_t>{'A', 'n', 'n', 0}));
    ASSERT_TRUE(page.find(700));
    EXPECT_EQ(page.find(700)->bytes, (std::vector<uint8_t>{60, 61, 62, 63, 64}));
    // The value of the ExifIFD tag is the offset of that directory, which is read from there as a
    // directory of its own.
    const DumpedIfd exif = dumpIfdAt(bytes, page.find(tiff::kExifIfd)->field, false);
    ASSERT_TRUE(exif.find(33434) && exif.find(33437));
    EXPECT_EQ(exif.find(33434)->number(0), 1u);
    EXPECT_EQ(exif.find(33434)->number(1), 250u);
    // The decimal 2.8 is stored as the fraction 28000/10000, while 1/250 keeps the numbers it was
    // given.
    EXPECT_EQ(exif.find(33437)->number(0), 28000u);
    EXPECT_EQ(exif.find(33437)->number(1), 10000u);
    ASSERT_TRUE(page.find(tiff::kGpsIfd));
    const DumpedIfd gps = dumpIfdAt(bytes, page.find(tiff::kGpsIfd)->field, false);
    // The directory holds just the two tags asked for; no version tag is added.
    EXPECT_EQ(gps.tags(), (std::vector<uint16_t>{1, 2}));
    // Numerators and denominators alternate, so index 4 is the numerator of the third fraction,
    // 2400/100.
    EXPECT_EQ(gps.find(2)->number(4), 2400u);
}

TEST(TiffhostSave, RefusedCombinationsLeaveTheOutputAlone) {
    TempDir dir;
    const PngCase gray = kPngCases[3];
    const std::string png = dir.file("gray.png");
    writePngFile(png, gray, pictureFor(gray, 1));
    const std::string out = dir.file("kept.tif");
    // The old content is not even a TIFF file, so any write to the output, including a fresh
    // start, would change it.
    const std::vector<uint8_t> old = {'k', 'e', 'e', 'p'};
    ASSERT_TRUE(writeFileBytes(out, old));
    // These command lines are well formed, but the format or depth does not suit an 8-bit gray
    // picture. The save itself refuses them, hence code 1 and a named error.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--format", "ycc"}, std::vector<std::string>{"--format", "cmyk"},
          std::vector<std::string>{"--format", "tif", "--bpp", "9"}}) {
        std::vector<std::string> args = {"save", png, "-o", out};
        args.insert(args.end(), extra.begin(), extra.end());
        const ToolRun run = runTiffhost(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errHas("FLT_ERR_BITS_PER_PIXEL")) << run.err;
        EXPECT_EQ(readFileBytes(out), old);
    }
    // Command lines not understood: nothing is saved.
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"save", png, "-o", out, "--format", "gif"},
             std::vector<std::string>{"save", png, "-o", out},
             std::vector<std::string>{"save", png, "-o", out, "--format", "tif", "--append", "--insert", "2"},
             std::vector<std::string>{"save", png, "-o", out, "--format", "exif", "--exif", "exif_fnumber=1/2/3"},
             std::vector<std::string>{"save", png, "-o", out, "--format", "tif", "--comment", "nobody=x"},
             std::vector<std::string>{"save", png, "-o", out, "--format", "tif", "--tag", "700:WORD=1"},
         }) {
        const ToolRun run = runTiffhost(args);
        // A malformed --tag or --comment counts as a usage error here, with code 2, whereas
        // set-tag and set-comment answer the same mistakes with 1.
        EXPECT_EQ(run.exitCode, 2) << args.back() << ": " << run.err;
        EXPECT_EQ(readFileBytes(out), old);
    }
    // After all the refusals the output still holds the bytes "keep", so it serves as an input
    // that is no PNG.
    const ToolRun notPng = runTiffhost({"save", out, "-o", dir.file("x.tif"), "--format", "tif"});
    EXPECT_EQ(notPng.exitCode, 1);
    EXPECT_TRUE(notPng.errHas("as PNG")) << notPng.err;
}

#endif  // TIFFHOST_HAVE_PNG

}  // namespace
}  // namespace testkit
