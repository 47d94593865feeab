// tiffhost save: a PNG into a host bitmap of its natural depth, saved
// through the module's fltSave as a new file or as a page added to one.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "command_support.h"
#include "failure_messages.h"
#include "frame/status.h"
#include "host/format_codes.h"
#include "host/host_kernel.h"
#include "host/records.h"
#include "host/save_requests.h"
#include "host_image.h"
#include "png_reader.h"
#include "save_callbacks.h"
#include "save_options.h"

namespace {

// Not printed as it stands: usage() puts the format names in place of the word FORMATS, so that
// word has to stay in the text, in capitals and before any other use of it.
const char kUsage[] =
    "usage: tiffhost save IN.png -o OUT.tif --format NAME [--bpp N] [--page N]\n"
    "                     [--append | --insert N | --replace N] [--comment NAME=TEXT ...]\n"
    "                     [--exif NAME=VALUE ...] [--gps NAME=VALUE ...]\n"
    "                     [--tag NUM:TYPE=VALUES ...] [--module PATH]\n"
    "\n"
    "Reads a PNG into a host bitmap of its natural depth and saves it through\n"
    "the filter module: gray PNGs of 1, 2, 4, 8 and 16 bits as gray pages of\n"
    "that depth, palette PNGs as palette pages, RGB as 24 or 48 bits, RGBA and\n"
    "gray with alpha as 32 or 64 bits.\n"
    "\n"
    "  -o, --output OUT   the TIFF file to write\n"
    "  --format NAME      one of FORMATS\n"
    "  --bpp N            the bits per pixel to save (default: the PNG's own)\n"
    "  --page N           the page the new page becomes: 1 (default) makes a\n"
    "                     new file in place of OUT, 2 or more adds the page at\n"
    "                     the end of OUT\n"
    "  --append           add the page at the end of OUT (made when missing)\n"
    "  --insert N         insert the page before page N of OUT\n"
    "  --replace N        put the page in place of page N of OUT\n"
    "  --comment NAME=TEXT  a text comment: artist, copyright, datetime,\n"
    "                     description, hostcomputer, make, model, documentname,\n"
    "                     pagename, software\n"
    "  --exif NAME=VALUE  an Exif value by its name (exif_exposure_time=1/250,\n"
    "                     exif_iso_speed_ratings=100,200); written with the\n"
    "                     exif and exif_ycc formats\n"
    "  --gps NAME=VALUE   a GPS value (gps_latitude=48/1,51/1,2400/100,\n"
    "                     gps_latitude_ref=N), with the same formats\n"
    "  --tag NUM:TYPE=VALUES  an extra tag (700:BYTE=60,120 or 305:ASCII=text);\n"
    "                     TYPE is a TIFF type name, BYTE to DOUBLE\n"
    "  --module PATH      the filter module to load (default: QXTIF27R beside tiffhost)\n"
    "\n"
    "Values: rationals N/D (or a decimal number), lists with commas, text as\n"
    "given (stored with its terminating zero). Exif and GPS values must have\n"
    "the size the catalogue gives them, or they are not written.\n"
    "\n"
    "Exit code 0 when the page was saved, 1 when the PNG, the module or the\n"
    "host reported a failure (named on stderr; a combination the format\n"
    "refuses leaves OUT untouched), 2 for a command line not understood.\n";

// The names come from formatNames(), the same table that parseFormatName searches, so the help
// can't drift from what --format takes. Only the first FORMATS is replaced; if the word were gone,
// find would give npos and replace would throw std::out_of_range.
std::string usage() {
    std::string text = kUsage;
    const std::string marker = "FORMATS";
    text.replace(text.find(marker), marker.size(), formatNames());
    return text;
}

// The defaults double as "not given": format -1 is refused after parsing, and depth 0 makes
// runSave take the PNG's own depth. options and conversion collect flag bits for two different
// fields of the SaveRequest.
struct SaveArguments {
    std::string input;
    std::string output;
    int32_t format = -1;
    std::string formatName;
    int32_t depth = 0;
    int32_t page = 1;
    uint32_t options = 0;
    uint32_t conversion = 0;
};

int usageError(const CommandContext& context, const std::string& message) {
    reportError(context, message + " (see tiffhost save --help)");
    return EXIT_USAGE;
}

// The command line, into the arguments and the page's metadata.
int parseArguments(const CommandContext& context, SaveArguments& a, SaveMetadata& metadata) {
    int placements = 0;
    // The loop has no step of its own, so whatever takes an argument must also move i past it: the
    // branches for -o, --append and the input file do it themselves, and takeOption gets i for the
    // rest. A new branch that forgets this would loop for ever.
    for (size_t i = 0; i < context.args.size();) {
        std::string value;
        bool missing = false;
        // A copy made before i moves on; the test for --insert and the messages below still need
        // the option as it was typed.
        const std::string arg = context.args[i];
        auto option = [&](const char* name) { return takeOption(context, i, name, value, missing); };
        if (arg == "-o") {
            if (i + 1 >= context.args.size()) return usageError(context, "-o needs a file");
            a.output = context.args[i + 1];
            i += 2;
            continue;
        }
        if (arg == "--append") {
            a.conversion |= CONV_APPEND;
            ++placements;
            ++i;
            continue;
        }
        std::string error;
        if (option("output")) {
            a.output = value;
        } else if (option("format")) {
            a.formatName = value;
            // The value is looked at only when there is one. With missing set, the branch falls
            // through to the common check at the end of the loop, which reports the absent value
            // rather than a bad one; the other options do the same.
            if (!missing && !parseFormatName(value, a.format))
                return usageError(context, "unknown format " + value + " (one of " + formatNames() + ")");
        } else if (option("bpp")) {
            if (!missing && !parsePageNumber(value, a.depth))
                return usageError(context, "--bpp needs a number of bits");
        } else if (option("page")) {
            if (!missing && !parsePageNumber(value, a.page))
                return usageError(context, "--page needs a page number from 1");
        } else if (option("insert") || option("replace")) {
            if (!missing && !parsePageNumber(value, a.page))
                return usageError(context, "--insert and --replace need a page number from 1");
            // One branch serves both options, so the flag is chosen from the first 8 characters of
            // the argument, the length of "--insert". Both write the page number into a.page,
            // which --page sets too, so the last one on the command line wins.
            a.options |= arg.compare(0, 8, "--insert") == 0 ? OPT_INSERT_PAGE : OPT_REPLACE_PAGE;
            ++placements;
        } else if (option("comment")) {
            if (!missing && !metadata.addComment(value, error)) return usageError(context, error);
        } else if (option("exif")) {
            if (!missing && !metadata.addExif(value, error)) return usageError(context, error);
        } else if (option("gps")) {
            if (!missing && !metadata.addGps(value, error)) return usageError(context, error);
        } else if (option("tag")) {
            if (!missing && !metadata.addTag(value, error)) return usageError(context, error);
        } else if (!arg.empty() && arg[0] == '-') {
            return usageError(context, "unknown option " + arg);
        } else if (a.input.empty()) {
            a.input = arg;
            ++i;
            continue;
        } else {
            return usageError(context, "one PNG file only");
        }
        if (missing) return usageError(context, arg + " needs a value");
    }
    if (a.input.empty() || a.output.empty()) return usageError(context, "a PNG and -o OUT are needed");
    if (a.format < 0) return usageError(context, "--format is needed");
    // Placements are counted, not compared, so giving the same one twice, such as --append
    // --append, is refused as well. --page is not counted and may stand beside any of them.
    if (placements > 1) return usageError(context, "--append, --insert and --replace exclude each other");
    return EXIT_DONE;
}

// The PNG's rows into a host bitmap: palette PNGs with their palette, gray
// ones with a gray ramp (and the request's gray-without-ColorMap option).
bool makeBitmap(const PngPicture& png, HostImage& image, uint32_t& options) {
    // The bitmap needs its size and depth before rows can be copied in, so putRows runs only after
    // allocate has succeeded. Either failure ends here, before a palette is made.
    if (!image.allocate(png.width, png.height, png.bitsPerPixel) || !image.putRows(png.rows.data(), png.rowBytes))
        return false;
    HostBitmap* bitmap = image.get();
    bitmap->xResolution = png.xDpi > 0 ? png.xDpi : 72;
    bitmap->yResolution = png.yDpi > 0 ? png.yDpi : 72;
    // Up to 8 bits a pixel is an index, so gray pictures need a palette too. The table has room
    // for 256 entries of 4 bytes whatever the depth, and the zeros stay in the fourth byte of each
    // entry and in the entries not filled.
    if (png.bitsPerPixel <= 8) {
        std::vector<uint8_t> entries(256 * 4, 0);
        const uint32_t n = 1u << png.bitsPerPixel;
        uint32_t count = n;
        if (png.gray) {
            // Spreads the levels evenly from 0 to 255: at 2 bits n is 4, giving 0, 85, 170 and
            // 255; at 1 bit just 0 and 255. The three colour bytes are equal, so their order does
            // not matter here.
            for (uint32_t i = 0; i < n; ++i)
                std::fill_n(entries.begin() + 4 * i, 3, uint8_t(i * 255 / (n - 1)));
            options |= OPT_GRAY_WITHOUT_COLORMAP;
        } else {
            // A PNG palette may be shorter than the depth allows, so the count comes from its
            // bytes, three to an entry: 30 bytes at 4 bits give 10 colours, not 16. The entries
            // are turned round from red, green, blue to blue, green, red.
            count = uint32_t(png.palette.size() / 3);
            for (uint32_t i = 0; i < count && i < 256; ++i) {
                entries[4 * i] = png.palette[3 * i + 2];
                entries[4 * i + 1] = png.palette[3 * i + 1];
                entries[4 * i + 2] = png.palette[3 * i];
            }
        }
        bitmap->palette = hostCreatePalette(entries.data(), int32_t(count));
        bitmap->colorCount = int32_t(count);
        bitmap->colorOrder = 1;
    } else {
        // No palette above 8 bits; the order alone tells the kinds apart: 2 for gray, otherwise 1
        // up to 16 bits and 0 for deeper pixels. Gray pictures of 8 bits or less took the branch
        // above and have 1.
        bitmap->colorOrder = png.gray ? 2 : png.bitsPerPixel <= 16 ? 1 : 0;
    }
    return true;
}

int runSave(const CommandContext& context) {
    if (wantsHelp(context)) {
        std::cout << usage();
        return EXIT_DONE;
    }
    SaveArguments a;
    SaveMetadata metadata;
    if (const int parsed = parseArguments(context, a, metadata); parsed != EXIT_DONE) return parsed;

    PngPicture png;
    std::string error;
    // Opened only to tell a file that can't be opened from one that is no usable PNG, as the two
    // are reported differently. The temporary stream is closed again before readPng opens the
    // file.
    if (!std::ifstream(a.input, std::ios::binary)) {
        reportOpenFailure(context, a.input);
        return EXIT_FAILED;
    }
    if (!readPng(a.input, png, error)) {
        reportError(context, error);
        return EXIT_FAILED;
    }
    FilterModule module;
    const FilterEntryPoint fltSave = loadEntryPoint(context, module, FilterEntry::Save);
    if (!fltSave) return EXIT_FAILED;
    HostImage image;
    // Has to come before the request is filled: for a gray PNG it adds a flag to a.options, which
    // is copied into the request further down.
    if (!makeBitmap(png, image, a.options)) {
        reportStatus(context, "no host bitmap of " + std::to_string(png.width) + " x " +
                                  std::to_string(png.height) + " at " +
                                  std::to_string(png.bitsPerPixel) + " bits",
                     FLT_ERR_NOMEM);
        return EXIT_FAILED;
    }

    const SaveCallbacks callbacks = saveCallbacks();
    // Starts from zeros, so a field not set below is zero or null. The request borrows what it
    // points to, such as the text of a.output and the bitmap of image; these locals must live
    // until fltSave returns.
    SaveRequest request = {};
    request.fileName = a.output.c_str();
    request.bitmap = image.get();
    request.bitsPerPixel = a.depth ? a.depth : png.bitsPerPixel;
    request.format = a.format;
    request.conversionFlags = a.conversion;
    request.options.pageNumber = a.page;
    request.options.optionFlags = a.options;
    request.beginRows = callbacks.beginRows;
    request.getRow = callbacks.getRow;
    request.endRows = callbacks.endRows;
    request.comments = metadata.comments();
    request.extraTags = metadata.tags();
    // Copied before the call, so that both messages below name the depth asked for, whatever
    // becomes of the request meanwhile.
    const int32_t depth = request.bitsPerPixel;
    const int32_t status = fltSave(&request);
    if (status != FLT_OK) {
        reportStatus(context, "cannot save " + a.input + " as " + a.formatName + " at " +
                                  std::to_string(depth) + " bits into '" + a.output + "'",
                     status);
        return EXIT_FAILED;
    }
    std::cout << "Saved " << a.input << " (" << png.width << " x " << png.height << ", "
              << png.bitsPerPixel << " bits) as " << a.formatName << " at " << depth
              << " bits into " << a.output << "\n";
    return EXIT_DONE;
}

// Must stay above kRegistration: objects at namespace scope in one file are initialised in the
// order they are defined, and the registration is built from this command.
const Command kSaveCommand{"save", "save a PNG as a TIFF page (new file, append, insert, replace)",
                           runSave};
const CommandRegistration kRegistration(kSaveCommand);

}  // namespace
