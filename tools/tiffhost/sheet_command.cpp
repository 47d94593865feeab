// tiffhost sheet: a contact sheet of a TIFF file. Every page loaded through
// the module, scaled down into a grid of thumbnails, each labelled with its
// page number, size, depth and compression in a built-in bitmap font, and
// written as one PNG.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "sheet_command.h"

#include "bitmap_description.h"
#include "bitmap_font.h"
#include "command_support.h"
#include "failure_messages.h"
#include "host_image.h"
#include "page_bitmap.h"
#include "png_layout.h"
#include "png_row_colours.h"
#include "png_writer.h"
#include "qxtif/host_kernel.h"
#include "qxtif/status.h"
#include "rgb_canvas.h"
#include "thumbnail.h"

namespace {

// Builds one large RGB canvas, draws each page into its own cell and writes the canvas as a PNG.
// runSheet parses the command line and loads the module; writeContactSheet counts the pages, sizes
// the grid and calls drawPage for each cell. drawPage loads one page, and drawThumbnail converts
// it row by row to RGB and averages it down. A page that fails to load marks its cell and turns
// the exit code to failure, but the remaining pages are still drawn.
const char kUsage[] =
    "usage: tiffhost sheet FILE -o SHEET.png [--columns N] [--module PATH]\n"
    "\n"
    "Loads every page of FILE (up to the first 256) through the filter module\n"
    "and writes a contact sheet: the pages scaled down to fit 160 x 160 pixels, in a grid of N\n"
    "columns (default: up to 4), each labelled with its page number, size,\n"
    "depth and compression. A page that cannot be loaded gets a cell that\n"
    "says so.\n"
    "\n"
    "  -o, --output SHEET.png  the PNG file to write\n"
    "  --columns N             thumbnails in a row (1 to 64)\n"
    "  --module PATH           the filter module to load (default: QXTIF27R beside tiffhost)\n"
    "\n"
    "Exit code 0 when every page is on the sheet, 1 when a page could not be\n"
    "loaded (the sheet is still written) or the sheet not written, 2 for a\n"
    "command line not understood.\n";

constexpr uint32_t kMostPages = 256;  // a sheet of 30 MB at the most
constexpr int32_t kBox = 160;      // a thumbnail fits a square this large
constexpr int32_t kPadding = 8;    // around each cell's contents
constexpr int32_t kLineHeight = kGlyphHeight + 3;
constexpr int32_t kLabelLines = 3;
// 160 + 2 * 8 = 176 pixels; the padding of neighbouring cells adds up to 16 pixels between their
// contents.
constexpr int32_t kCellWidth = kBox + 2 * kPadding;
// The 4 is the gap between the thumbnail box and the first label line. drawPage adds the same 4 to
// find the label's top, so the two must change together.
constexpr int32_t kCellHeight = kPadding + kBox + 4 + kLabelLines * kLineHeight + kPadding;
constexpr Rgb kBackground = {232, 232, 232};
constexpr Rgb kFrame = {150, 150, 150};
constexpr Rgb kInk = {30, 30, 30};
constexpr Rgb kAlarm = {170, 20, 20};

struct SheetOptions {
    std::string file;
    std::string png;
    int32_t columns = 0;  // 0: up to 4
};

// The text lines under a thumbnail, cut to the cell's width.
void drawLabel(RgbCanvas& sheet, int32_t x, int32_t y, const std::vector<std::string>& lines,
               Rgb colour) {
    // Whole glyphs that fit the thumbnail's width. Longer lines lose their end instead of running
    // into the next cell.
    const size_t fits = size_t(kBox / kGlyphAdvance);
    for (const std::string& line : lines) {
        drawText(sheet, x, y, line.substr(0, fits), colour);
        y += kLineHeight;
    }
}

// strnlen stops at the size of the field, so a name that fills it without a terminating zero is
// still read within bounds.
std::string compressionOf(const FileInfoRecord& info) {
    return std::string(info.compressionName,
                       strnlen(info.compressionName, sizeof info.compressionName));
}

// Scales the loaded page into the cell at (x, y); false when its depth has
// no colours to show (then nothing is drawn).
bool drawThumbnail(RgbCanvas& sheet, int32_t x, int32_t y, HostBitmap& bitmap,
                   const std::string& file) {
    std::vector<uint8_t> palette;
    LoadedBitmap loaded = describeBitmap(bitmap, file, palette);
    // Colour pixels of 9 to 16 bits need the page's ColorMap to be told
    // apart; the sheet does not read it.
    loaded.colorMapKnown = bitmap.bitsPerPixel <= 8 || bitmap.bitsPerPixel > 16;
    PngRows rows;
    PngHeader header;
    std::string error;
    // plan must come before the buffers below, since it fills in header, whose rowBytes sizes
    // pngRow and whose layout pngRowToRgb reads.
    if (!rows.plan(loaded, header, error)) return false;
    int32_t width = 0, height = 0;
    // A page of 1700 x 2200 becomes 123 x 160: the longer side takes the whole box and 1700 * 160
    // / 2200 is cut to 123.
    Thumbnail::fit(bitmap.width, bitmap.height, kBox, width, height);
    Thumbnail thumbnail(bitmap.width, bitmap.height, width, height);
    // One row in each of the three forms it passes through: the bitmap's own, PNG, and 3 bytes per
    // pixel of RGB. Only one source row is held here at a time.
    std::vector<uint8_t> bitmapRow(size_t(bitmap.bytesPerLine)), pngRow(header.rowBytes),
        rgb(size_t(bitmap.width) * 3);
    for (int32_t row = 0; row < bitmap.height; ++row) {
        // A row that cannot be read gives up the whole preview. The sheet is still untouched then,
        // because drawing starts only after the last row.
        if (hostGetRows(&bitmap, bitmapRow.data(), row, uint32_t(bitmapRow.size())) < 1) return false;
        rows.convert(bitmapRow.data(), pngRow.data());
        pngRowToRgb(header, pngRow.data(), rgb.data());
        // Pages stored bottom-up are shown upright.
        thumbnail.addRow(bitmap.viewPerspective == 2 ? bitmap.height - 1 - row : row, rgb.data());
    }
    // Centres the thumbnail in its box: one 123 pixels wide starts (160 - 123) / 2 = 18 pixels in.
    const int32_t left = x + (kBox - width) / 2, top = y + (kBox - height) / 2;
    // The filled rectangle is one pixel larger on each side, and the thumbnail drawn over it
    // leaves just that edge visible as a frame. For a thumbnail as large as the box the frame
    // falls into the padding.
    sheet.fill(left - 1, top - 1, width + 2, height + 2, kFrame);
    thumbnail.drawInto(sheet, left, top);
    return true;
}

// One page into its cell; the status of loading it.
int32_t drawPage(RgbCanvas& sheet, int32_t cell, int32_t columns, FilterEntryPoint fltInfo,
                 FilterEntryPoint fltLoad, const std::string& file, uint32_t page, uint32_t pages) {
    // Cells run left to right, then down. With 4 columns, cell 5 is in column 1 of row 1, so its
    // contents start at x = 176 + 8 = 184.
    const int32_t x = (cell % columns) * kCellWidth + kPadding;
    const int32_t y = (cell / columns) * kCellHeight + kPadding;
    const int32_t labelTop = y + kBox + 4;
    const std::string number = "PAGE " + std::to_string(page) + "/" + std::to_string(pages);
    HostImage image;
    FileInfoRecord info;
    const int32_t status = loadPageBitmap(fltInfo, fltLoad, file, int32_t(page), image, info);
    if (status != FLT_OK) {
        // A status without a name is shown as its number.
        const char* name = statusName(status);
        drawLabel(sheet, x, labelTop, {number, "NOT LOADED", name ? name : std::to_string(status)},
                  kAlarm);
        return status;
    }
    const std::string size = std::to_string(info.width) + "x" + std::to_string(info.height) + " " +
                             std::to_string(info.bitsPerPixel) + " BIT";
    // A page that loaded but has no preview keeps its cell, with the last label line saying so,
    // and still returns FLT_OK, because the result tells only about loading.
    const bool shown = drawThumbnail(sheet, x, y, *image.get(), file);
    const std::string compression = compressionOf(info).empty() ? "UNCOMPRESSED" : compressionOf(info);
    drawLabel(sheet, x, labelTop, {number, size, shown ? compression : "NO PREVIEW"},
              shown ? kInk : kAlarm);
    return FLT_OK;
}

// Hands the canvas rows to the PNG writer without copying them. It keeps only a reference, so the
// canvas must outlive it.
class CanvasRows : public PngRowSource {
public:
    explicit CanvasRows(const RgbCanvas& canvas) : canvas_(canvas) {}
    const uint8_t* row(uint32_t y) override { return canvas_.row(int32_t(y)); }

private:
    const RgbCanvas& canvas_;
};

// Parses the command line; EXIT_DONE when it is understood.
int parseSheet(const CommandContext& context, SheetOptions& options) {
    // The loop has no step of its own: the option helpers move i past what they take, and the file
    // branch does it with i++. A new branch that goes on must advance i too.
    for (size_t i = 0; i < context.args.size();) {
        std::string value;
        bool missing = false;
        if (takeOption(context, i, "columns", value, missing)) {
            int32_t columns = 0;
            // parsePageNumber knows nothing of the upper limit, so 64 is checked here.
            if (missing || !parsePageNumber(value, columns) || columns > 64) {
                reportError(context, "--columns needs a number from 1 to 64");
                return EXIT_USAGE;
            }
            options.columns = columns;
        } else if (takeOutputOption(context, i, value, missing)) {
            if (missing || value.empty()) {
                reportError(context, "-o needs the PNG file to write");
                return EXIT_USAGE;
            }
            options.png = value;
        } else if (!context.args[i].empty() && context.args[i][0] == '-') {
            reportError(context, "unknown option " + context.args[i] + " (see tiffhost sheet --help)");
            return EXIT_USAGE;
        } else if (options.file.empty()) {
            options.file = context.args[i++];
        } else {
            reportError(context, "one TIFF file at a time");
            return EXIT_USAGE;
        }
    }
    if (options.file.empty() || options.png.empty()) {
        std::cerr << kUsage;
        return EXIT_USAGE;
    }
    return EXIT_DONE;
}

int runSheet(const CommandContext& context) {
    if (wantsHelp(context)) {
        std::cout << kUsage;
        return EXIT_DONE;
    }
    SheetOptions options;
    if (const int parsed = parseSheet(context, options); parsed != EXIT_DONE) return parsed;
    FilterModule module;
    if (!loadModule(context, module)) return EXIT_FAILED;
    return writeContactSheet(context, module, options.file, options.png, options.columns);
}

}  // namespace

// Defined outside the unnamed namespace so that callers other than runSheet can reach it through
// the header.
int writeContactSheet(const CommandContext& context, const FilterModule& module,
                      const std::string& file, const std::string& png, int32_t columnsAsked) {
    const FilterEntryPoint fltInfo = findEntryPoint(context, module, FilterEntry::Info);
    // Load is looked up only after Info was found, so the single test below covers both.
    const FilterEntryPoint fltLoad = fltInfo ? findEntryPoint(context, module, FilterEntry::Load) : nullptr;
    if (!fltLoad) return EXIT_FAILED;
    const PageCount count = countPages(fltInfo, file);
    if (count.status == FLT_ERR_OPEN) {
        reportOpenFailure(context, file);
        return EXIT_FAILED;
    }
    // A file without pages ends here even with FLT_OK. Past this point pages is at least 1, which
    // keeps columns, the divisor below, from being 0.
    if (count.status != FLT_OK || count.pages == 0) {
        reportStatus(context, pageSubject(file, 1), pageFailureWords(file, count.status), count.status);
        return EXIT_FAILED;
    }
    const int32_t pages = int32_t(std::min<uint32_t>(count.pages, kMostPages));
    // Never more columns than pages, so a short file leaves no empty columns. Ten pages with
    // nothing asked give 4 columns and (10 + 3) / 4 = 3 rows; two pages give 2 columns and 1 row.
    const int32_t columns = std::min(columnsAsked ? columnsAsked : 4, pages);
    const int32_t gridRows = (pages + columns - 1) / columns;
    RgbCanvas sheet(columns * kCellWidth, gridRows * kCellHeight, kBackground);
    int exitCode = EXIT_DONE;
    for (int32_t cell = 0; cell < pages; ++cell) {
        const uint32_t page = uint32_t(cell) + 1;
        // The label gets the file's full page count, not the capped one: page 256 of a file of 300
        // reads PAGE 256/300.
        const int32_t status = drawPage(sheet, cell, columns, fltInfo, fltLoad, file, page, count.pages);
        if (status == FLT_OK) continue;
        reportStatus(context, pageSubject(file, int32_t(page)), pageFailureWords(file, status), status);
        exitCode = EXIT_FAILED;
    }
    PngHeader header;
    header.width = uint32_t(sheet.width());
    header.height = uint32_t(sheet.height());
    header.colorType = PNG_RGB;
    // Three bytes per pixel without padding, the form in which CanvasRows must deliver each row.
    header.rowBytes = size_t(sheet.width()) * 3;
    CanvasRows rows(sheet);
    std::string error;
    if (!writePng(png, header, rows, error)) {
        reportError(context, error);
        return EXIT_FAILED;
    }
    std::cout << "Wrote a sheet of " << pages << (pages == 1 ? " page" : " pages") << " of " << file
              << " into " << png << " (" << columns << " columns, " << sheet.width() << " x "
              << sheet.height() << ")\n";
    return exitCode;
}

namespace {

const Command kSheetCommand{"sheet", "write a contact sheet of every page of a TIFF file as PNG",
                            runSheet};
const CommandRegistration kRegistration(kSheetCommand);

}  // namespace
