// tiffhost demo: writes sample TIFF files into a folder and describes each.
#include <filesystem>
#include <iostream>
#include <system_error>

#include "command_support.h"
#include "demo_editing.h"
#include "demo_saving.h"
#include "demo_writer.h"
#include "info_command.h"
#if defined(TIFFHOST_HAVE_PNG)
#include "load_command.h"
#include "sheet_command.h"
#endif

namespace {

const char kUsage[] =
    "usage: tiffhost demo DIR [--module PATH]\n"
    "\n"
    "Writes sample TIFF files into DIR (created when missing): bilevel, 8-bit\n"
    "gray, palette and RGB pages in both byte orders, a tiled page and a\n"
    "three-page file; then describes each one as `tiffhost info` does and,\n"
    "in builds with libpng, loads each of its pages back as `tiffhost load`\n"
    "does, into DIR/NAME-PAGE.png (bilevel-1.png, three-pages-2.png, ...).\n"
    "Then saves one picture through the module as a page in every format it\n"
    "writes, into DIR/formats.tif, and as an Exif file of two pages,\n"
    "DIR/exif.tif, and loads each page back to PNG the same way. Then saves\n"
    "DIR/edited.tif, three pages whose first has text comments, Exif and GPS\n"
    "values and an extra tag, prints them, writes comments and tags into its\n"
    "pages in place, deletes its second page and prints what remains. In\n"
    "builds with libpng, last writes a contact sheet of the three-page file\n"
    "as `tiffhost sheet` does, DIR/three-pages-sheet.png.\n"
    "\n"
    "Exit code 0 when every file was written, described and loaded, 1\n"
    "otherwise, 2 for a command line not understood.\n";

DemoPage bilevelPage(uint32_t width, uint32_t height) {
    DemoPage page;
    page.width = width;
    page.height = height;
    page.bitsPerSample = 1;
    page.photometric = 0;  // WhiteIsZero: set bits are black, as on a fax
    page.xResolution = 200;
    page.yResolution = 200;
    // Rows are padded to whole bytes: 100 pixels take 13 bytes, and the last 4 bits of each row
    // stay unused.
    const uint32_t rowBytes = (width + 7) / 8;
    page.pixels.assign(static_cast<size_t>(rowBytes) * height, 0);
    // Squares of 8 x 8 pixels alternate, with the top left one black. The leftmost pixel is the
    // highest bit of its byte, so x = 10 sets bit 0x20 of byte 1. The buffer starts zeroed, which
    // is why only black pixels are written.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (((x / 8) + (y / 8)) % 2 == 0)
                page.pixels[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    page.description = "bilevel checkerboard";
    return page;
}

DemoPage grayPage(uint32_t width, uint32_t height) {
    DemoPage page;
    page.width = width;
    page.height = height;
    page.pixels.resize(static_cast<size_t>(width) * height);
    // The level rises from 0 in the first column to 255 in the last, alike in all rows. The width
    // must be at least 2, as width - 1 is the divisor.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            page.pixels[y * width + x] = static_cast<uint8_t>((x * 255) / (width - 1));
    // Splits the page into several strips: 48 rows make three strips and 32 rows make two.
    page.rowsPerStrip = 16;
    page.description = "8-bit gray ramp";
    return page;
}

DemoPage palettePage(uint32_t width, uint32_t height) {
    DemoPage page;
    page.width = width;
    page.height = height;
    page.photometric = 3;
    // A TIFF ColorMap holds all reds, then all greens, then all blues, 256 of each here, not
    // triples.
    page.colorMap.resize(3 * 256);
    // The index is read as three bits of red, three of green and two of blue. Multiplying by 0x101
    // repeats the byte in both halves of the 16-bit entry. Index 0x25 gives red 0x2020, green
    // 0x2020 and blue 0x4040.
    for (uint32_t i = 0; i < 256; ++i) {
        page.colorMap[i] = static_cast<uint16_t>((i & 0xE0) * 0x101);              // red
        page.colorMap[256 + i] = static_cast<uint16_t>(((i << 3) & 0xE0) * 0x101);  // green
        page.colorMap[512 + i] = static_cast<uint16_t>(((i << 6) & 0xC0) * 0x101);  // blue
    }
    page.pixels.resize(static_cast<size_t>(width) * height);
    // The cast keeps the low 8 bits, so the indices wrap round the palette: x = 39, y = 29 gives
    // 360, stored as 104.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            page.pixels[y * width + x] = static_cast<uint8_t>(x * 7 + y * 3);
    page.xResolution = 96;
    page.yResolution = 96;
    page.description = "8-bit palette";
    return page;
}

DemoPage rgbPage(uint32_t width, uint32_t height) {
    DemoPage page;
    page.width = width;
    page.height = height;
    page.samplesPerPixel = 3;
    page.photometric = 2;
    page.pixels.resize(static_cast<size_t>(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Samples are interleaved, three bytes to a pixel, so the pixel index is multiplied by
            // 3.
            uint8_t* p = &page.pixels[(y * width + x) * 3];
            // Red grows from left to right and green from top to bottom, while blue falls from 255
            // to 128 as red rises. This makes a swapped channel or a flipped image easy to see.
            // Width and height must both be at least 2, because each less 1 is a divisor.
            p[0] = static_cast<uint8_t>((x * 255) / (width - 1));
            p[1] = static_cast<uint8_t>((y * 255) / (height - 1));
            p[2] = static_cast<uint8_t>(255 - p[0] / 2);
        }
    page.rowsPerStrip = 8;
    page.xResolution = 300;
    page.yResolution = 150;
    page.description = "24-bit RGB";
    return page;
}

// One sample file to write. The name is relative to the demo folder, and its stem also names the
// PNG files made from its pages.
struct DemoFile {
    const char* name;
    DemoByteOrder order;
    std::vector<DemoPage> pages;
};

std::vector<DemoFile> demoFiles() {
    std::vector<DemoFile> files;
    files.push_back({"bilevel.tif", DemoByteOrder::LittleEndian, {bilevelPage(100, 60)}});
    files.push_back({"gray-be.tif", DemoByteOrder::BigEndian, {grayPage(64, 48)}});
    files.push_back({"palette.tif", DemoByteOrder::LittleEndian, {palettePage(40, 30)}});
    files.push_back({"rgb-be.tif", DemoByteOrder::BigEndian, {rgbPage(64, 40)}});
    // A page of 40 x 24 in tiles of 16 x 16 needs three tiles across and two down. Neither side is
    // a multiple of 16, so the right and bottom tiles are only partly covered by the image.
    DemoPage tiled = rgbPage(40, 24);
    tiled.tileWidth = 16;
    tiled.tileLength = 16;
    tiled.description = "24-bit RGB in 16 x 16 tiles";
    files.push_back({"rgb-tiled-be.tif", DemoByteOrder::BigEndian, {tiled}});
    // The contact sheet at the end of runDemo opens this file by name, so a new name here has to
    // be changed there too. Its pages differ in size and pixel type.
    files.push_back({"three-pages.tif", DemoByteOrder::LittleEndian,
                     {bilevelPage(80, 40), grayPage(32, 32), rgbPage(48, 24)}});
    return files;
}

int runDemo(const CommandContext& context) {
    if (wantsHelp(context)) {
        std::cout << kUsage;
        return EXIT_DONE;
    }
    // The folder is the sole argument; an empty one or one starting with a dash gets the usage
    // text.
    if (context.args.size() != 1 || context.args[0].empty() || context.args[0][0] == '-') {
        std::cerr << kUsage;
        return EXIT_USAGE;
    }
    const std::filesystem::path folder = context.args[0];
    std::error_code failure;
    // This overload reports through `failure` instead of throwing, and a folder that already
    // exists is no error.
    std::filesystem::create_directories(folder, failure);
    if (failure) {
        reportError(context, "cannot create " + folder.string() + ": " + failure.message());
        return EXIT_FAILED;
    }
    FilterModule module;
    FilterEntryPoint fltInfo = loadEntryPoint(context, module, FilterEntry::Info);
    if (!fltInfo) return EXIT_FAILED;
#if defined(TIFFHOST_HAVE_PNG)
    // fltLoad is only checked for here, before anything is written; loadPageToPng gets the module
    // itself. Builds without PNG support do not need it and so do not ask for it.
    FilterEntryPoint fltLoad = findEntryPoint(context, module, FilterEntry::Load);
    if (!fltLoad) return EXIT_FAILED;
#endif

    // From here on a failure is recorded and the demo goes on, so one bad sample does not hide the
    // results of the others. A later success never resets it.
    int result = EXIT_DONE;
    for (const DemoFile& demo : demoFiles()) {
        const std::string path = (folder / demo.name).string();
        std::string error;
        if (!writeDemoTiff(path, demo.pages, demo.order, error)) {
            reportError(context, error);
            result = EXIT_FAILED;
            // A file that was not written cannot be described or loaded, so the rest of its round
            // is skipped.
            continue;
        }
        std::cout << "Wrote " << path << " (" << demo.pages.size()
                  << (demo.pages.size() == 1 ? " page, " : " pages, ")
                  << (demo.order == DemoByteOrder::BigEndian ? "big-endian" : "little-endian")
                  << ")\n";
        // When the description fails, the PNG step is skipped as well; the blank line still
        // separates the output from the next file's.
        if (describeFile(context, fltInfo, path, 0, std::cout) != EXIT_DONE) {
            result = EXIT_FAILED;
            std::cout << "\n";
            continue;
        }
#if defined(TIFFHOST_HAVE_PNG)
        const std::string stem = std::filesystem::path(demo.name).stem().string();
        // Pages count from 1, both for the loader and in the file names: page 2 of three-pages.tif
        // becomes three-pages-2.png. A page that fails does not keep the next from being tried.
        for (size_t page = 1; page <= demo.pages.size(); ++page) {
            const std::string png = (folder / (stem + "-" + std::to_string(page) + ".png")).string();
            if (loadPageToPng(context, module, path, static_cast<int32_t>(page), png, nullptr) !=
                EXIT_DONE)
                result = EXIT_FAILED;
        }
#endif
        std::cout << "\n";
    }
    // The saving and editing demos run whatever happened above, using the module that is already
    // loaded.
    if (saveDemoPages(context, module, folder.string()) != EXIT_DONE) result = EXIT_FAILED;
    std::cout << "\n";
    if (editDemoFile(context, module, folder.string()) != EXIT_DONE) result = EXIT_FAILED;
#if defined(TIFFHOST_HAVE_PNG)
    // Must come after the loop, which writes the three-page file the sheet is made from.
    if (writeContactSheet(context, module, (folder / "three-pages.tif").string(),
                          (folder / "three-pages-sheet.png").string(), 0) != EXIT_DONE)
        result = EXIT_FAILED;
#endif
    return result;
}

#if defined(TIFFHOST_HAVE_PNG)
const Command kDemoCommand{"demo", "write sample TIFF files, describe them, load them to PNG",
                           runDemo};
#else
const Command kDemoCommand{"demo", "write sample TIFF files and describe them", runDemo};
#endif
// Either branch above defines kDemoCommand, so this one registration serves both builds. It has to
// follow the definition, as static objects are initialised in that order.
const CommandRegistration kRegistration(kDemoCommand);

}  // namespace
