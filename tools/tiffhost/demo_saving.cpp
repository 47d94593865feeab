#include "demo_saving.h"

#include <filesystem>
#include <iostream>
#include <vector>

#include "command_support.h"
#include "failure_messages.h"
#include "frame/status.h"
#include "host/format_codes.h"
#include "host/records.h"
#include "host/save_requests.h"
#include "save_callbacks.h"
#include "save_options.h"
#if defined(TIFFHOST_HAVE_PNG)
#include "load_command.h"
#endif

namespace {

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
            const bool disc = dx * dx + dy * dy < 18 * 18;
            const bool frame = x < 3 || y < 3 || x >= kWidth - 3 || y >= kHeight - 3;
            p[0] = frame ? 20 : disc ? 230 : uint8_t(x * 255 / (kWidth - 1));
            p[1] = frame ? 20 : disc ? 200 : uint8_t(y * 255 / (kHeight - 1));
            p[2] = frame ? 120 : disc ? 40 : uint8_t(255 - x * 2);
        }
    return rows;
}

struct SavedPage {
    int32_t format;
    bool saved;
};

std::string nameOf(int32_t format) {
    for (const char* name : {"tif", "lzw", "packbits", "cmyk", "cmyk_lzw", "cmyk_packbits", "ycc",
                                    "ycc_lzw", "ycc_packbits", "exif", "jbig"}) {
        int32_t f;
        if (parseFormatName(name, f) && f == format) return name;
    }
    return std::to_string(format);
}

}  // namespace

bool makeDemoImage(HostImage& image) {
    const std::vector<uint8_t> rows = demoPicture();
    if (!image.allocate(kWidth, kHeight, 24) || !image.putRows(rows.data(), size_t(kWidth) * 3))
        return false;
    image.get()->xResolution = image.get()->yResolution = 150;
    return true;
}

int32_t saveDemoPage(FilterEntryPoint fltSave, HostBitmap* bitmap, HostBitmap* second,
                     const std::string& path, int32_t format, int32_t page, const DemoPageMetadata& metadata) {
    const SaveCallbacks callbacks = saveCallbacks();
    SaveRequest request = {};
    request.fileName = path.c_str();
    request.bitmap = bitmap;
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

int saveDemoPages(const CommandContext& context, const FilterModule& module, const std::string& folder) {
    const FilterEntryPoint fltSave = findEntryPoint(context, module, FilterEntry::Save);
    if (!fltSave) return EXIT_FAILED;
    HostImage image;
    if (!makeDemoImage(image)) {
        reportStatus(context, "no host bitmap for the demo picture", FLT_ERR_NOMEM);
        return EXIT_FAILED;
    }

    int result = EXIT_DONE;
    const std::string formats = (std::filesystem::path(folder) / "formats.tif").string();
    std::vector<int32_t> written;
    for (int32_t format : {FMT_TIF, FMT_TIF_LZW, FMT_TIF_PACKBITS, FMT_TIF_CMYK, FMT_TIF_CMYK_LZW,
                           FMT_TIF_CMYK_PACKBITS, FMT_TIF_YCC, FMT_TIF_YCC_LZW, FMT_TIF_YCC_PACKBITS,
                           FMT_TIF_JBIG}) {
        const int32_t status = saveDemoPage(fltSave, image.get(), nullptr, formats, format,
                                            int32_t(written.size()) + 1);
        if (status == FLT_OK) {
            written.push_back(format);
        } else if (status == FLT_ERR_NO_JBIG_CODEC) {
            std::cout << "Skipped the " << nameOf(format) << " page: "
                      << failureText(statusWords(status), status) << "\n";
        } else {
            reportStatus(context, "cannot save the " + nameOf(format) + " page into '" + formats + "'", status);
            result = EXIT_FAILED;
        }
    }
    std::string list;
    for (int32_t f : written) list += (list.empty() ? "" : ", ") + nameOf(f);
    std::cout << "Wrote " << formats << " (" << written.size() << " pages: " << list << ")\n";

    const std::string exif = (std::filesystem::path(folder) / "exif.tif").string();
    const int32_t exifStatus = saveDemoPage(fltSave, image.get(), image.get(), exif, FMT_TIF_EXIF, 1);
    if (exifStatus != FLT_OK) {
        reportStatus(context, "cannot save '" + exif + "'", exifStatus);
        return EXIT_FAILED;
    }
    std::cout << "Wrote " << exif << " (2 pages: exif, tif)\n";

#if defined(TIFFHOST_HAVE_PNG)
    const auto loadAll = [&](const std::string& file, const std::string& stem, size_t pages) {
        for (size_t page = 1; page <= pages; ++page) {
            const std::string png = (std::filesystem::path(folder) / (stem + "-" + std::to_string(page) + ".png")).string();
            if (loadPageToPng(context, module, file, int32_t(page), png, nullptr) != EXIT_DONE)
                result = EXIT_FAILED;
        }
    };
    loadAll(formats, "formats", written.size());
    loadAll(exif, "exif", 2);
#endif
    return result;
}
