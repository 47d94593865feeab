/*
 * Draws a colour and a bilevel test picture in memory and saves them through the module's save
 * entry into four files, grouped by the kind of page. Page numbers follow from the list of formats
 * written so far, and the same lists later tell how many pages to load back. saveDemoPage is the
 * one place that fills a save request, for the pages here and for those of the editing demo. A
 * page that cannot be saved mostly lowers the exit code and lets the rest go on.
 */
#include "demo_saving.h"

#include <filesystem>
#include <iostream>
#include <vector>

#include "command_support.h"
#include "failure_messages.h"
#include "qxtif/status.h"
#include "qxtif/format_codes.h"
#include "qxtif/records.h"
#include "qxtif/save_requests.h"
#include "host_image.h"
#include "save_callbacks.h"
#include "save_options.h"
#if defined(TIFFHOST_HAVE_PNG)
#include "load_command.h"
#endif

namespace {

// The pictures depend on this width: the third channel's ramp, 255 - 2x, ends at 65 in column 95
// and would drop below zero beyond column 127.
constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 64;

// Ramps with a disc and a frame: smooth areas for YCbCr, runs for the
// coders, sharp edges for the eye.
std::vector<uint8_t> demoPicture() {
    std::vector<uint8_t> rows(size_t(kWidth) * kHeight * 3);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = &rows[(size_t(y) * kWidth + size_t(x)) * 3];
            const int dx = x - 60, dy = y - 30;
            // Radius 18 around (60, 30), the edge excluded: in row 30 the disc covers columns 43
            // to 77, as 18 * 18 is not less than 324.
            const bool disc = dx * dx + dy * dy < 18 * 18;
            const bool frame = x < 3 || y < 3 || x >= kWidth - 3 || y >= kHeight - 3;
            // The frame wins over the disc and the disc over the ramps. Pixel (10, 10) lies in
            // neither and gets 10 * 255 / 95 = 26, 10 * 255 / 63 = 40 and 255 - 20 = 235.
            p[0] = frame ? 20 : disc ? 230 : uint8_t(x * 255 / (kWidth - 1));
            p[1] = frame ? 20 : disc ? 200 : uint8_t(y * 255 / (kHeight - 1));
            p[2] = frame ? 120 : disc ? 40 : uint8_t(255 - x * 2);
        }
    return rows;
}

// The picture in black and white: the disc and the frame black on white.
std::vector<uint8_t> bilevelPicture() {
    // Rounded up to whole bytes: 96 pixels take 12.
    const size_t rowBytes = (size_t(kWidth) + 7) / 8;
    // Starts all black, so the loop has to set bits for white pixels only. The leftmost pixel is
    // the top bit of its byte: x = 10 is mask 0x20 in byte 1.
    std::vector<uint8_t> rows(rowBytes * kHeight, 0);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const int dx = x - 60, dy = y - 30;
            // Must use the disc and frame of demoPicture to show the same scene. The last term
            // adds diagonal lines one pixel wide, 16 columns apart, which give the white areas
            // some detail.
            const bool ink = dx * dx + dy * dy < 18 * 18 || x < 3 || y < 3 || x >= kWidth - 3 ||
                             y >= kHeight - 3 || (x + y) % 16 == 0;
            // Host value 0 is black (a bitmap without a palette is gray).
            if (!ink) rows[size_t(y) * rowBytes + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
        }
    return rows;
}

// Finds the name by parsing each candidate and comparing the result, so the numbers behind the
// names stay with parseFormatName alone. A format missing from the list comes out as its number.
std::string nameOf(int32_t format) {
    for (const char* name : {"tif", "lzw", "packbits", "cmyk", "cmyk_lzw", "cmyk_packbits", "ycc",
                             "ycc_lzw", "ycc_packbits", "exif", "jbig", "mh", "g3_1d", "g3_2d", "g4",
                             "g4_variant", "private"}) {
        int32_t f;
        // `f` is looked at only after a successful parse; it has no value of its own before.
        if (parseFormatName(name, f) && f == format) return name;
    }
    return std::to_string(format);
}

}  // namespace

bool makeDemoImage(HostImage& image) {
    const std::vector<uint8_t> rows = demoPicture();
    // The order matters: rows can go in only once the bitmap is allocated. Each row is 96 * 3 =
    // 288 bytes.
    if (!image.allocate(kWidth, kHeight, 24) || !image.putRows(rows.data(), size_t(kWidth) * 3))
        return false;
    image.get()->xResolution = image.get()->yResolution = 150;
    return true;
}

// Returns the module's status without printing anything, so that callers can treat some codes as a
// skip and others as an error.
int32_t saveDemoPage(FilterEntryPoint fltSave, HostBitmap* bitmap, HostBitmap* second,
                     const std::string& path, int32_t format, int32_t page, const DemoPageMetadata& metadata) {
    const SaveCallbacks callbacks = saveCallbacks();
    // Zeroed first, so fields not set here reach the module as zero. The request borrows the path,
    // bitmaps and metadata only for the length of the call.
    SaveRequest request = {};
    request.fileName = path.c_str();
    request.bitmap = bitmap;
    // 24 is only the wish; formats that cannot hold it, such as the fax ones, get the depth
    // nearestSaveDepth picks for them.
    request.bitsPerPixel = nearestSaveDepth(format, 24);
    request.format = format;
    request.options.pageNumber = page;
    request.beginRows = callbacks.beginRows;
    request.getRow = callbacks.getRow;
    request.endRows = callbacks.endRows;
    request.secondBitmap = second;
    request.comments = metadata.comments;
    request.extraTags = metadata.extraTags;
    return fltSave(&request);
}

namespace {

// Saves one page of `bitmap` in each format into `path`; the formats
// written go into `written`. A sibling that is not there skips its page.
int saveEveryFormat(const CommandContext& context, FilterEntryPoint fltSave, HostBitmap* bitmap,
                    const std::string& path, std::initializer_list<int32_t> formats,
                    std::vector<int32_t>& written) {
    int result = EXIT_DONE;
    for (int32_t format : formats) {
        // The page number counts what was written, not what was tried: if the third format is
        // skipped after two good pages, the fourth becomes page 3 and the file has no gap.
        const int32_t status = saveDemoPage(fltSave, bitmap, nullptr, path, format, int32_t(written.size()) + 1);
        if (status == FLT_OK) {
            written.push_back(format);
        } else if (status == FLT_ERR_NO_JBIG_CODEC || status == FLT_ERR_NO_PRIVATE_CODEC) {
            // A missing codec leaves `result` alone, so a demo without the sibling modules can
            // still succeed.
            std::cout << "Skipped the " << nameOf(format) << " page: "
                      << failureText(statusWords(status), status) << "\n";
        } else {
            // Any other failure is remembered but does not stop the loop, and the formats after it
            // still get their pages.
            reportStatus(context, "cannot save the " + nameOf(format) + " page into '" + path + "'", status);
            result = EXIT_FAILED;
        }
    }
    std::string list;
    for (int32_t f : written) list += (list.empty() ? "" : ", ") + nameOf(f);
    std::cout << "Wrote " << path << " (" << written.size() << " pages: " << list << ")\n";
    return result;
}

}  // namespace

// Two kinds of failure are kept apart. A failed page or a failed load only sets `result`, while a
// missing entry point, a refused bitmap or a failed Exif save returns at once, before any PNG is
// made.
int saveDemoPages(const CommandContext& context, const FilterModule& module, const std::string& folder) {
    const FilterEntryPoint fltSave = findEntryPoint(context, module, FilterEntry::Save);
    if (!fltSave) return EXIT_FAILED;
    HostImage image;
    if (!makeDemoImage(image)) {
        reportStatus(context, "no host bitmap for the demo picture", FLT_ERR_NOMEM);
        return EXIT_FAILED;
    }

    const std::string formats = (std::filesystem::path(folder) / "formats.tif").string();
    std::vector<int32_t> written;
    // `written` is kept beyond this call because its size is the page count for loading back.
    int result = saveEveryFormat(context, fltSave, image.get(), formats,
                                 {FMT_TIF, FMT_TIF_LZW, FMT_TIF_PACKBITS, FMT_TIF_CMYK, FMT_TIF_CMYK_LZW,
                                  FMT_TIF_CMYK_PACKBITS, FMT_TIF_YCC, FMT_TIF_YCC_LZW,
                                  FMT_TIF_YCC_PACKBITS},
                                 written);

    // The bilevel formats, and JBIG, from a 1-bit bitmap: the fax library
    // reads the bitmap itself.
    HostImage bilevel;
    const std::vector<uint8_t> bilevelRows = bilevelPicture();
    if (!bilevel.allocate(kWidth, kHeight, 1) || !bilevel.putRows(bilevelRows.data(), (size_t(kWidth) + 7) / 8)) {
        reportStatus(context, "no host bitmap for the bilevel picture", FLT_ERR_NOMEM);
        return EXIT_FAILED;
    }
    bilevel.get()->xResolution = bilevel.get()->yResolution = 150;
    const std::string faxes = (std::filesystem::path(folder) / "fax.tif").string();
    std::vector<int32_t> bilevelWritten;
    if (saveEveryFormat(context, fltSave, bilevel.get(), faxes,
                        {FMT_TIF_MH, FMT_TIF_G3_1D, FMT_TIF_G3_2D, FMT_TIF_G4, FMT_TIF_G4_VARIANT,
                         FMT_TIF_JBIG},
                        bilevelWritten) != EXIT_DONE)
        result = EXIT_FAILED;
    // The private page in a file of its own: its sibling describes it as
    // its own file's only page.
    const std::string privatePath = (std::filesystem::path(folder) / "private.tif").string();
    std::vector<int32_t> privateWritten;
    if (saveEveryFormat(context, fltSave, image.get(), privatePath, {FMT_TIF_PRIVATE}, privateWritten) != EXIT_DONE)
        result = EXIT_FAILED;

    const std::string exif = (std::filesystem::path(folder) / "exif.tif").string();
    // One save makes two pages, the picture and the same bitmap again as its stamp. Hence the
    // fixed count of 2 in the message and in the load below.
    const int32_t exifStatus = saveDemoPage(fltSave, image.get(), image.get(), exif, FMT_TIF_EXIF, 1);
    if (exifStatus != FLT_OK) {
        reportStatus(context, "cannot save '" + exif + "'", exifStatus);
        return EXIT_FAILED;
    }
    std::cout << "Wrote " << exif << " (2 pages: exif, tif)\n";

#if defined(TIFFHOST_HAVE_PNG)
    // Captures by reference so that a failed page can lower `result` while the other pages are
    // still tried. Pages count from 1, and a file with nothing written is not opened at all.
    const auto loadAll = [&](const std::string& file, const std::string& stem, size_t pages) {
        for (size_t page = 1; page <= pages; ++page) {
            const std::string png = (std::filesystem::path(folder) / (stem + "-" + std::to_string(page) + ".png")).string();
            if (loadPageToPng(context, module, file, int32_t(page), png, nullptr) != EXIT_DONE)
                result = EXIT_FAILED;
        }
    };
    loadAll(formats, "formats", written.size());
    loadAll(faxes, "fax", bilevelWritten.size());
    loadAll(privatePath, "private", privateWritten.size());
    loadAll(exif, "exif", 2);
#endif
    return result;
}
