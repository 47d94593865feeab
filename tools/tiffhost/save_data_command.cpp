// tiffhost save-data: strip data that is already coded, fed to the module's
// incremental save (fltStartSaveData, fltSaveData in blocks,
// fltStopSaveData) as one page of one strip.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "command_support.h"
#include "qxtif/status.h"
#include "qxtif/records.h"
#include "qxtif/save_requests.h"

namespace {

const char kUsage[] =
    "usage: tiffhost save-data IN.raw -o OUT.tif --compression N --width W --height H --bpp B\n"
    "                          [--append] [--block BYTES] [--palette FILE] [--module PATH]\n"
    "\n"
    "Writes one page whose single strip is the bytes of IN.raw, coded already\n"
    "with the compression given: 2 (Modified Huffman), 3 (Group 3 fax), 4\n"
    "(Group 4 fax), 5 (LZW) or 32773 (PackBits). The module does not look at\n"
    "the data. A 1-bit page gets the palette white, then black, so that it is\n"
    "written WhiteIsZero as fax pages are; deeper pages up to 8 bits a gray\n"
    "ramp, or the palette of FILE.\n"
    "\n"
    "  -o, --output OUT     the TIFF file to write (replaced unless --append)\n"
    "  --compression N      the TIFF Compression of the data\n"
    "  --width W, --height H  the page's size in pixels (H rows in the strip)\n"
    "  --bpp B              bits per pixel of the data\n"
    "  --append             add the page at the end of OUT\n"
    "  --block BYTES        hand the data over in blocks of this size\n"
    "                       (default 65536)\n"
    "  --palette FILE       red, green, blue bytes per entry, 2^B entries\n"
    "  --module PATH        the filter module to load (default: QXTIF27R beside tiffhost)\n"
    "\n"
    "Exit code 0 when the page was written, 1 when the module or the host\n"
    "reported a failure (named on stderr), 2 for a command line not understood.\n";

// Zero in compression, width, height or depth means the option was not given, and parseArguments
// refuses it. The block size has a usable default instead, and an empty paletteFile leaves the
// default palette in use.
struct DataArguments {
    std::string input;
    std::string output;
    std::string paletteFile;
    int32_t compression = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    int32_t block = 65536;
    bool append = false;
};

int usageError(const CommandContext& context, const std::string& message) {
    reportError(context, message + " (see tiffhost save-data --help)");
    return EXIT_USAGE;
}

int parseArguments(const CommandContext& context, DataArguments& a) {
    for (size_t i = 0; i < context.args.size();) {
        std::string value;
        bool missing = false;
        const std::string arg = context.args[i];
        auto option = [&](const char* name) { return takeOption(context, i, name, value, missing); };
        // A value that is no number is turned into a missing one, so the check at the end of the
        // loop reports both cases with one message. The target is then of no use, but parsing
        // stops before anyone reads it.
        auto number = [&](int32_t& target) {
            if (!missing && !parsePageNumber(value, target)) {
                missing = true;  // reported below as a value it needs
                return false;
            }
            return true;
        };
        // Tried before the other options, since the output file has its own message and may not be
        // an empty name. The branch goes straight on to the next argument and so skips the number
        // message below.
        if (takeOutputOption(context, i, value, missing)) {
            if (missing || value.empty()) return usageError(context, "-o needs a file");
            a.output = value;
            continue;
        }
        if (arg == "--append") {
            a.append = true;
            ++i;
            continue;
        }
        if (option("compression")) {
            number(a.compression);
        } else if (option("width")) {
            number(a.width);
        } else if (option("height")) {
            number(a.height);
        } else if (option("bpp")) {
            number(a.depth);
        } else if (option("block")) {
            number(a.block);
        } else if (option("palette")) {
            a.paletteFile = value;
        } else if (!arg.empty() && arg[0] == '-') {
            return usageError(context, "unknown option " + arg);
        } else if (a.input.empty()) {
            a.input = arg;
            ++i;
            continue;
        } else {
            return usageError(context, "one data file only");
        }
        if (missing) return usageError(context, arg + " needs a number from 1");
    }
    if (a.input.empty() || a.output.empty()) return usageError(context, "a data file and -o OUT are needed");
    // Works because none of the four can usefully be zero. The block size is not tested here, as
    // it starts at 65536.
    if (!a.compression || !a.width || !a.height || !a.depth)
        return usageError(context, "--compression, --width, --height and --bpp are needed");
    return EXIT_DONE;
}

// False means only that the file could not be opened, and bytes is then left as it was. An empty
// file is a success with no bytes. The old content is replaced, which lets runSaveData read a
// palette file over the default palette.
bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// White then black at 1 bit, a gray ramp up to 8 bits.
std::vector<uint8_t> defaultPalette(int32_t depth) {
    std::vector<uint8_t> palette;
    // Deeper pages have no palette: the empty result becomes a null pointer and a count of 0 in
    // the request.
    if (depth < 1 || depth > 8) return palette;
    const uint32_t n = 1u << depth;
    for (uint32_t i = 0; i < n; ++i) {
        // At 1 bit the order is reversed: entry 0 gives 255 and entry 1 gives 0. Other depths
        // rise: at 2 bits n is 4 and the levels are 0, 85, 170, 255. Each level goes in three
        // times, as red, green and blue.
        const uint8_t level = uint8_t(depth == 1 ? 255 * (1 - i) : i * 255 / (n - 1));
        palette.insert(palette.end(), {level, level, level});
    }
    return palette;
}

// Start, every block, stop; the first failure is reported, and a file left
// open is stopped all the same.
int saveData(const CommandContext& context, const DataArguments& a, const std::vector<uint8_t>& data,
             const std::vector<uint8_t>& palette, FilterModule& module) {
    // Each lookup runs only if the one before it succeeded, so a null stop stands for a failure of
    // any of the three. All are found before the first call, so that no page is started that could
    // not be finished.
    const FilterEntryPoint start = loadEntryPoint(context, module, FilterEntry::StartSaveData);
    const FilterEntryPoint put = start ? findEntryPoint(context, module, FilterEntry::SaveData) : nullptr;
    const FilterEntryPoint stop = put ? findEntryPoint(context, module, FilterEntry::StopSaveData) : nullptr;
    if (!stop) return EXIT_FAILED;

    // One request serves all the calls and must not be rebuilt between them, as it carries the
    // file handle and the byte count from one to the next. Only data and dataLength change from
    // block to block.
    SaveDataRequest request = {};
    request.fileName = a.output.c_str();
    request.compression = a.compression;
    request.width = a.width;
    request.height = a.height;
    request.bitsPerPixel = a.depth;
    request.palette = palette.empty() ? nullptr : palette.data();
    request.paletteCount = uint32_t(palette.size() / 3);
    request.append = a.append ? 1 : 0;
    request.options.pageNumber = 1;
    request.xResolution = request.yResolution = 200;
    // No file is open yet; zero, which the initialisation left here, could be taken for a real
    // handle.
    request.fileHandle = -1;

    int32_t status = start(&request);
    // When the start fails there is nothing to stop, so stop is not called, unlike after a failed
    // block.
    if (status != FLT_OK) {
        reportStatus(context, "cannot start the page in '" + a.output + "'", status);
        return EXIT_FAILED;
    }
    // Hands over full blocks and then the rest: 150000 bytes at the default size go as 65536,
    // 65536 and 18928. The step is the block size, so it must be at least 1. With no data the loop
    // does nothing, and the page is still started and stopped.
    for (size_t at = 0; at < data.size(); at += size_t(a.block)) {
        request.data = data.data() + at;
        request.dataLength = uint32_t(std::min(data.size() - at, size_t(a.block)));
        status = put(&request);
        if (status != FLT_OK) {
            // Reported before the stop, whose own status is dropped, so that the user sees the
            // first failure and not one that follows from it.
            reportStatus(context, "cannot write the data of '" + a.input + "' into '" + a.output + "'", status);
            (void)stop(&request);
            return EXIT_FAILED;
        }
    }
    // The page counts as written only when the stop succeeds too, so its status is checked even
    // after every block went through.
    status = stop(&request);
    if (status != FLT_OK) {
        reportStatus(context, "cannot finish the page in '" + a.output + "'", status);
        return EXIT_FAILED;
    }
    std::cout << "Wrote " << request.bytesWritten << " bytes of " << a.input << " as a " << a.width
              << " x " << a.height << " page (Compression " << a.compression << ", " << a.depth
              << " bits) into " << a.output << "\n";
    return EXIT_DONE;
}

int runSaveData(const CommandContext& context) {
    if (wantsHelp(context)) {
        std::cout << kUsage;
        return EXIT_DONE;
    }
    DataArguments a;
    if (const int parsed = parseArguments(context, a); parsed != EXIT_DONE) return parsed;
    std::vector<uint8_t> data;
    if (!readFile(a.input, data)) {
        reportOpenFailure(context, a.input);
        return EXIT_FAILED;
    }
    // Made first and then replaced as a whole when --palette is given. A palette file is passed on
    // at any depth, also above 8 bits, where the default is empty.
    std::vector<uint8_t> palette = defaultPalette(a.depth);
    if (!a.paletteFile.empty() && !readFile(a.paletteFile, palette)) {
        reportOpenFailure(context, a.paletteFile);
        return EXIT_FAILED;
    }
    // Owned here, outside saveData, so the module outlives the entry points used there. Both input
    // files have been read by now, so a wrong path is reported without loading the module.
    FilterModule module;
    return saveData(context, a, data, palette, module);
}

// Defined before the registration below, which uses it while the program's static objects are
// being initialised in order of definition.
const Command kSaveDataCommand{"save-data", "write already-coded strip data as a TIFF page (incremental save)",
                               runSaveData};
const CommandRegistration kRegistration(kSaveDataCommand);

}  // namespace
