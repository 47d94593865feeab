// tiffhost load: loads one page through fltLoad, the way a host does, and
// writes it as PNG.
#include "load_command.h"

#include <iostream>
#include <vector>

#include "bitmap_description.h"
#include "colour_map.h"
#include "command_support.h"
#include "failure_messages.h"
#include "qxtif/status.h"
#include "qxtif/host_kernel.h"
#include "qxtif/requests.h"
#include "png_layout.h"
#include "png_writer.h"

namespace {

const char kUsage[] =
    "usage: tiffhost load FILE [--page N] -o OUT.png [--clip X,Y,W,H] [--module PATH]\n"
    "\n"
    "Loads one page of a TIFF file through the filter module into a host bitmap\n"
    "and writes it as PNG, row by row from the bitmap. Rows are written in the\n"
    "order they are stored in the file. What each depth of the bitmap becomes:\n"
    "\n"
    "  1, 2, 4, 8 bits      palette at that depth (gray for a gray ramp or\n"
    "                       without colours; bilevel pages keep their 2 colours)\n"
    "  3, 5, 6, 7 bits      8-bit palette or gray, one pixel a byte\n"
    "  gray of 9-16 bits    16-bit gray, with an sBIT chunk of the depth\n"
    "  gray of 17-64 bits   16-bit gray: the top 16 bits of each sample\n"
    "  indices of 9-16 bits 8-bit RGB through the page's ColorMap (read with the\n"
    "                       module's fltGetTag)\n"
    "  16-bit colour        5-5-5 pixels (no ColorMap): 8-bit RGB, sBIT of 5\n"
    "  24, 32 bits          8-bit RGB, RGBA\n"
    "  48, 64 bits          16-bit RGB, RGBA\n"
    "  other RGB (3 samples 8-bit RGB with an sBIT for 1-7 bits a sample,\n"
    "  of 1-21 bits)        16-bit RGB with an sBIT for 9-15, the top 16 bits\n"
    "                       of each sample above 16\n"
    "\n"
    "  --page N         the page to load (counted from 1, default 1); a page\n"
    "                   beyond the last one loads the last page\n"
    "  -o, --output OUT the PNG file to write\n"
    "  --clip X,Y,W,H   ask only for the rows of this rectangle (uncompressed\n"
    "                   pages); the other rows stay 0\n"
    "  --module PATH    the filter module to load (default: QXTIF27R beside tiffhost)\n"
    "\n"
    "Exit code 0 when the page was loaded and written, 1 when the module, the\n"
    "host or the PNG writer reported a failure (named on stderr), 2 for a\n"
    "command line not understood.\n";

// A host bitmap with pixel memory, freed when it goes.
class HostBitmapMemory {
public:
    HostBitmapMemory() = default;
    ~HostBitmapMemory() {
        // allocated_ is set only when the kernel granted pixel memory, so a bitmap that was merely
        // described is not handed to hostFreeBitmap.
        if (allocated_) hostFreeBitmap(&bitmap_);
    }
    // A copy would hold the same pixel memory, and both destructors would free it.
    HostBitmapMemory(const HostBitmapMemory&) = delete;
    HostBitmapMemory& operator=(const HostBitmapMemory&) = delete;

    // Meant to be called once for each object, since it does not release pixels from an earlier
    // call.
    bool allocate(int32_t width, int32_t height, int32_t bitsPerPixel) {
        if (!hostInitBitmap(&bitmap_, width, height, bitsPerPixel)) return false;
        allocated_ = hostAllocBitmap(&bitmap_, 1) == 1;
        return allocated_;
    }
    HostBitmap* get() { return &bitmap_; }

private:
    HostBitmap bitmap_{};
    bool allocated_ = false;
};

// The row callback: the delivered rows go into the bitmap they belong to.
int32_t FLT_STDCALL storeRows(void*, HostBitmap* bitmap, const uint8_t* rows, uint32_t,
                              int32_t firstRow, int32_t rowCount, uint32_t) {
    // Negative or zero counts are turned away before the casts below, where -1 would become
    // 4294967295.
    if (!bitmap || !rows || rowCount < 1 || bitmap->bytesPerLine < 1) return FLT_ERR_NO_BITMAP;
    // Multiplied in 64 bits so that the product cannot wrap before it is compared: 70000 rows of
    // 70000 bytes are 4900000000, more than the 32-bit size hostPutRows is given can hold.
    const uint64_t bytes =
        uint64_t{static_cast<uint32_t>(rowCount)} * static_cast<uint32_t>(bitmap->bytesPerLine);
    if (bytes > UINT32_MAX) return FLT_ERR_NO_BITMAP;
    return hostPutRows(bitmap, rows, firstRow, static_cast<uint32_t>(bytes)) > 0
               ? FLT_OK
               : FLT_ERR_NO_BITMAP;
}

// fltInfo on the page, through a handle the host opens, as `info` does.
bool describePage(const CommandContext& context, FilterEntryPoint fltInfo, const std::string& file,
                  int32_t page, FileInfoRecord& info) {
    // The handle belongs to this call alone; the load that follows is given the file by name.
    HostFile host(file, HOST_OPEN_READ, HOST_MODE_READ);
    if (!host.isOpen()) {
        reportOpenFailure(context, file);
        return false;
    }
    info = FileInfoRecord{};
    // Zeroed, so extendedOptions stays null and no page count is asked for.
    InfoRequest request{};
    request.fileName = file.c_str();
    request.fileHandle = static_cast<uint32_t>(host.handle());
    request.info = &info;
    request.options.pageNumber = page;
    const Status status = fltInfo(&request);
    if (status != FLT_OK) {
        reportStatus(context, pageSubject(file, page), pageFailureWords(file, status), status);
        return false;
    }
    return true;
}

LoadRequest loadRequest(const std::string& file, HostBitmap* bitmap, int32_t page,
                        const ClipRect* clip, const FileInfoRecord& info) {
    // Zeroed, so without a clip clipEnabled and the rectangle stay 0.
    LoadRequest request{};
    request.fileName = file.c_str();
    request.bitmap = bitmap;
    request.rowCallback = storeRows;
    request.options.pageNumber = page;
    if (clip) {
        request.clipEnabled = 1;
        request.clipLeft = clip->left;
        request.clipTop = clip->top;
        request.clipWidth = clip->width;
        request.clipHeight = clip->height;
        // The view is the whole page, taken from the same record that sized the bitmap.
        request.viewWidth = info.width;
        request.viewHeight = info.height;
    }
    return request;
}

// The bitmap as the PNG layout needs to know it: its description and
// palette, the file's byte order, and for wide indices the page's ColorMap.
// False when the ColorMap could not be read (reported).
bool describeLoaded(const CommandContext& context, const FilterModule& module,
                    const std::string& file, int32_t page, HostBitmap& bitmap,
                    std::vector<uint8_t>& palette, LoadedBitmap& loaded) {
    loaded = describeBitmap(bitmap, file, palette);
    // Only depths of 9 to 16 bits that are not deep gray leave a question open: a pixel there may
    // be an index into a ColorMap or a 5-5-5 colour. Shallower bitmaps bring their own palette,
    // and deeper ones hold samples.
    if (bitmap.bitsPerPixel <= 8 || bitmap.bitsPerPixel > 16 ||
        bitmap.colorOrder == kDeepGrayColorOrder)
        return true;
    loaded.colorMapKnown = readsTags(module);
    // Without a module that reads tags the question stays open, and the flag tells the PNG layout
    // so; the load itself goes on.
    if (!loaded.colorMapKnown) return true;
    const Status status = readColorMap(module, file, page, loaded.colorMap);
    // FLT_NOT_RECOGNISED counts as an answer here, not as a failure, so a page that has no
    // ColorMap to read can still be written.
    if (status == FLT_OK || status == FLT_NOT_RECOGNISED) return true;
    reportStatus(context, pageSubject(file, page) + ": reading its ColorMap", status);
    return false;
}

// The PNG's rows, each read from the host bitmap and converted when the
// writer asks for it: the bitmap and two rows are all the memory it takes.
class BitmapRows : public PngRowSource {
public:
    // Keeps references to the bitmap and the row plan, so both must outlive this object.
    // pngRowBytes has to be the row size of the same plan, because convert writes into a buffer of
    // that length.
    BitmapRows(HostBitmap& bitmap, const PngRows& rows, size_t pngRowBytes)
        : bitmap_(bitmap),
          rows_(rows),
          bitmapRow_(static_cast<size_t>(bitmap.bytesPerLine)),
          pngRow_(pngRowBytes) {}

    const uint8_t* row(uint32_t y) override {
        // Null tells the writer that the host could not deliver the row.
        if (hostGetRows(&bitmap_, bitmapRow_.data(), static_cast<int32_t>(y),
                        static_cast<uint32_t>(bitmapRow_.size())) < 1)
            return nullptr;
        rows_.convert(bitmapRow_.data(), pngRow_.data());
        // The buffer is used again for each row, so the pointer holds good only until the next
        // call.
        return pngRow_.data();
    }

private:
    HostBitmap& bitmap_;
    const PngRows& rows_;
    std::vector<uint8_t> bitmapRow_;
    std::vector<uint8_t> pngRow_;
};

// "3,4,20,10": four whole numbers, the size at least 1 x 1.
bool parseClip(const std::string& text, ClipRect& clip) {
    int32_t values[4] = {};
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        // The first three numbers end at a comma, the last at the end of the text. In "3,4,20,10"
        // the fields start at 0, 2, 4 and 7, and the last one ends at 9.
        const size_t end = i < 3 ? text.find(',', at) : text.size();
        // Refuses a missing comma, an empty field and more than nine digits; 999999999 still fits
        // in an int32_t, so the sum below cannot overflow.
        if (end == std::string::npos || end == at || end - at > 9) return false;
        int32_t value = 0;
        for (size_t k = at; k < end; ++k) {
            // Signs and spaces fail here, and so does a fifth number: in "3,4,20,10,5" the last
            // field is "10,5", which stops at its comma.
            if (text[k] < '0' || text[k] > '9') return false;
            value = value * 10 + (text[k] - '0');
        }
        values[i] = value;
        at = end + 1;
    }
    // Left and top may be 0. Nothing is compared with the page, whose size is not known until
    // fltInfo has run.
    if (values[2] < 1 || values[3] < 1) return false;
    // Written only once all four numbers have passed, so a refused text leaves the caller's
    // rectangle alone.
    clip = ClipRect{values[0], values[1], values[2], values[3]};
    return true;
}

struct LoadArguments {
    std::string file;
    std::string png;
    // Starts at 1, unlike the info command, where 0 stands for every page; a load takes exactly
    // one page.
    int32_t page = 1;
    bool clipped = false;
    ClipRect clip;
};

// Reads the command line into `parsed`; EXIT_DONE, or EXIT_USAGE after
// saying what was wrong.
int parseArguments(const CommandContext& context, LoadArguments& parsed) {
    // Each option reader moves i past what it took, and the named options are tried before the
    // general test for a leading dash, which would report them as unknown.
    for (size_t i = 0; i < context.args.size();) {
        std::string value;
        bool missing = false;
        const OptionTaken pageOption = takePageOption(context, i, parsed.page);
        if (pageOption == OptionTaken::Wrong) return EXIT_USAGE;
        if (pageOption == OptionTaken::Yes) continue;
        if (takeOption(context, i, "clip", value, missing)) {
            if (missing || !parseClip(value, parsed.clip)) {
                reportError(context, "--clip needs X,Y,W,H (whole numbers, W and H at least 1)");
                return EXIT_USAGE;
            }
            // A second --clip replaces the first, since parseClip overwrites the rectangle.
            parsed.clipped = true;
            continue;
        }
        const OptionTaken output = takePngOutput(context, i, parsed.png);
        if (output == OptionTaken::Wrong) return EXIT_USAGE;
        if (output == OptionTaken::Yes) continue;
        const std::string& arg = context.args[i++];
        // A lone "-" is taken as a file name.
        if (arg.size() > 1 && arg[0] == '-') {
            reportError(context, "unknown option " + arg + " (see tiffhost load --help)");
            return EXIT_USAGE;
        }
        if (!parsed.file.empty()) {
            reportError(context, "one file at a time (see tiffhost load --help)");
            return EXIT_USAGE;
        }
        parsed.file = arg;
    }
    if (parsed.file.empty()) {
        std::cerr << kUsage;
        return EXIT_USAGE;
    }
    if (parsed.png.empty()) {
        reportError(context, "-o OUT.png is needed (see tiffhost load --help)");
        return EXIT_USAGE;
    }
    // EXIT_DONE means here that the arguments are complete and the command may go on; runLoad
    // returns any other value as its exit code.
    return EXIT_DONE;
}

int runLoad(const CommandContext& context) {
    if (wantsHelp(context)) {
        std::cout << kUsage;
        return EXIT_DONE;
    }
    LoadArguments parsed;
    const int usage = parseArguments(context, parsed);
    if (usage != EXIT_DONE) return usage;
    // Has to stay in scope until loadPageToPng returns, as the entry points found there belong to
    // it.
    FilterModule module;
    if (!loadModule(context, module)) return EXIT_FAILED;
    return loadPageToPng(context, module, parsed.file, parsed.page, parsed.png,
                         parsed.clipped ? &parsed.clip : nullptr);
}

const Command kLoadCommand{"load", "load a page of a TIFF file and write it as PNG", runLoad};
const CommandRegistration kRegistration(kLoadCommand);

}  // namespace

// Works in three steps: describe the bitmap, plan how its rows become PNG rows, then let the
// writer pull them one at a time. The plan fills header, which the caller can use afterwards. Each
// failure has been reported by the time this returns false.
bool writeBitmapPng(const CommandContext& context, const FilterModule& module,
                    const std::string& file, int32_t page, HostBitmap& bitmap,
                    const std::string& png, PngHeader& header) {
    std::vector<uint8_t> palette;
    LoadedBitmap loaded;
    if (!describeLoaded(context, module, file, page, bitmap, palette, loaded)) return false;
    PngRows rows;
    std::string error;
    if (!rows.plan(loaded, header, error)) {
        reportError(context, pageSubject(file, page) + ": " + error);
        return false;
    }
    // Made after the plan, because header.rowBytes is set by it.
    BitmapRows source(bitmap, rows, header.rowBytes);
    if (!writePng(png, header, source, error)) {
        reportError(context, error);
        return false;
    }
    return true;
}

int loadPageToPng(const CommandContext& context, const FilterModule& module,
                  const std::string& file, int32_t page, const std::string& png,
                  const ClipRect* clip) {
    // fltLoad is not looked up when fltInfo was not found, so the single null test below covers
    // both.
    FilterEntryPoint fltInfo = findEntryPoint(context, module, FilterEntry::Info);
    FilterEntryPoint fltLoad =
        fltInfo ? findEntryPoint(context, module, FilterEntry::Load) : nullptr;
    if (!fltLoad) return EXIT_FAILED;
    FileInfoRecord info;
    // Comes before the load because the record supplies the width, height and depth the bitmap is
    // allocated with.
    if (!describePage(context, fltInfo, file, page, info)) return EXIT_FAILED;
    // A record without a page number falls back on the page that was asked for.
    const int32_t loadedPage = info.pageNumber > 0 ? static_cast<int32_t>(info.pageNumber) : page;
    // Asking for page 9 of a 3-page file gives loadedPage 3, and the load goes on after this
    // remark. Messages and the ColorMap read use 3 from here on, while the load request still
    // carries 9, which the module again takes as the last page.
    if (loadedPage != page)
        reportError(context, pageSubject(file, page) + " is beyond the last page; loading page " +
                                 std::to_string(loadedPage));
    const std::string subject = pageSubject(file, loadedPage);

    HostBitmapMemory memory;
    // The pixel memory must be there before fltLoad runs, because storeRows puts the delivered
    // rows straight into this bitmap.
    if (!memory.allocate(info.width, info.height, info.bitsPerPixel)) {
        reportStatus(context,
                     subject + ": no host bitmap of " + std::to_string(info.width) + " x " +
                         std::to_string(info.height) + " at " + std::to_string(info.bitsPerPixel) +
                         " bits per pixel",
                     FLT_ERR_NOMEM);
        return EXIT_FAILED;
    }
    HostBitmap* bitmap = memory.get();
    // Asking for colours makes the module hand over the page's palette.
    if (bitmap->bitsPerPixel <= 8) bitmap->colorCount = 256;

    LoadRequest request = loadRequest(file, bitmap, page, clip, info);
    const Status status = fltLoad(&request);
    // The load opens the file by name itself, so it can fail to open even though describePage has
    // just read it; the cause is then looked up in the file system.
    if (status == FLT_ERR_OPEN) {
        reportOpenFailure(context, file);
        return EXIT_FAILED;
    }
    if (status != FLT_OK) {
        reportStatus(context, subject, pageFailureWords(file, status), status);
        return EXIT_FAILED;
    }

    PngHeader header;
    // Given loadedPage, so that the ColorMap comes from the page whose pixels are in the bitmap.
    if (!writeBitmapPng(context, module, file, loadedPage, *bitmap, png, header))
        return EXIT_FAILED;
    // Printed after the PNG has been written, so this line on stdout means that the whole command
    // succeeded.
    std::cout << "Loaded " << subject << " (" << bitmap->width << " x " << bitmap->height << ", "
              << bitmap->bitsPerPixel << (bitmap->bitsPerPixel == 1 ? " bit" : " bits")
              << " per pixel";
    if (clip)
        std::cout << ", clip " << clip->left << "," << clip->top << "," << clip->width << ","
                  << clip->height;
    std::cout << ") into " << png << " (" << header.describe() << " PNG)\n";
    return EXIT_DONE;
}
