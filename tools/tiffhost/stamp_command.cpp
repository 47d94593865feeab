// tiffhost stamp: a file's stamp (its second page) through fltGetStamp, which
// calls back into the host kernel's own describing and loading of files.
#include <iostream>

#include "command_support.h"
#include "kernel/stamp_functions.h"
#include "load_command.h"
#include "qxtif/host_kernel.h"
#include "qxtif/meta_requests.h"
#include "qxtif/status.h"

namespace {

// Asks the module's GetStamp entry for a file's stamp and writes the bitmap it returns as PNG. The
// call goes both ways: fltGetStamp receives two kernel functions as callbacks, and these work
// through the Info and Load entries that KernelFilter has put into the kernel's filter slot. So
// the slot must be filled before the request is made and stay filled until it returns.
const char kUsage[] =
    "usage: tiffhost stamp FILE -o OUT.png [--module PATH]\n"
    "\n"
    "Loads the stamp of a TIFF file, the small preview stored as its second\n"
    "page, through the filter module's stamp entry point, and writes it as\n"
    "PNG (in the manner of `tiffhost load`). The module asks the host to\n"
    "describe and load page 2; the host uses the same module for both.\n"
    "\n"
    "  -o, --output OUT the PNG file to write\n"
    "  --module PATH    the filter module to load (default: QXTIF27R beside tiffhost)\n"
    "\n"
    "Exit code 0 when the stamp was written, 1 when the file has no second\n"
    "page (FLT_ERR_NO_STAMP) or the module, the host or the PNG writer\n"
    "reported a failure (named on stderr), 2 for a command line not understood.\n";

// The kernel's filter slot holds the module's entries while alive.
class KernelFilter {
public:
    KernelFilter(FilterEntryPoint info, FilterEntryPoint load) {
        kernelSetFilter(reinterpret_cast<FilterInfoEntry>(info),
                        reinterpret_cast<FilterLoadEntry>(load));
    }
    // Empties the slot instead of restoring what was there before, so two of these must not be
    // alive at the same time.
    ~KernelFilter() { kernelSetFilter(nullptr, nullptr); }
    KernelFilter(const KernelFilter&) = delete;
    KernelFilter& operator=(const KernelFilter&) = delete;
};

int parseArguments(const CommandContext& context, std::string& file, std::string& png) {
    for (size_t i = 0; i < context.args.size();) {
        const OptionTaken output = takePngOutput(context, i, png);
        if (output == OptionTaken::Wrong) return EXIT_USAGE;
        if (output == OptionTaken::Yes) continue;
        const std::string& arg = context.args[i++];
        // A lone "-" is not taken for an option but for the file name.
        if (arg.size() > 1 && arg[0] == '-') {
            reportError(context, "unknown option " + arg + " (see tiffhost stamp --help)");
            return EXIT_USAGE;
        }
        if (!file.empty()) {
            reportError(context, "one file at a time (see tiffhost stamp --help)");
            return EXIT_USAGE;
        }
        file = arg;
    }
    if (file.empty()) {
        std::cerr << kUsage;
        return EXIT_USAGE;
    }
    if (png.empty()) {
        reportError(context, "-o OUT.png is needed (see tiffhost stamp --help)");
        return EXIT_USAGE;
    }
    return EXIT_DONE;
}

int runStamp(const CommandContext& context) {
    if (wantsHelp(context)) {
        std::cout << kUsage;
        return EXIT_DONE;
    }
    std::string file, png;
    const int usage = parseArguments(context, file, png);
    if (usage != EXIT_DONE) return usage;
    FilterModule module;
    FilterEntryPoint fltGetStamp = loadEntryPoint(context, module, FilterEntry::GetStamp);
    if (!fltGetStamp) return EXIT_FAILED;
    FilterEntryPoint fltInfo = findEntryPoint(context, module, FilterEntry::Info);
    FilterEntryPoint fltLoad = fltInfo ? findEntryPoint(context, module, FilterEntry::Load) : nullptr;
    // Null when either lookup failed, since Load is looked up only after Info.
    if (!fltLoad) return EXIT_FAILED;
    // Declared after module, so it is destroyed first: the slot is emptied while the module object
    // still exists, on every way out of the function.
    const KernelFilter filter(fltInfo, fltLoad);

    // Starts out zeroed and is filled in through the pointer in the request.
    HostBitmap bitmap{};
    StampRequest request{};
    request.fileName = file.c_str();
    request.bitmap = &bitmap;
    request.infoFunction = kernelDescribeFile;
    request.loadFunction = kernelLoadFile;
    const int32_t status = fltGetStamp(&request);
    if (status != FLT_OK) {
        reportFileStatus(context, file, file, status);
        return EXIT_FAILED;
    }
    PngHeader header;
    // The result is kept instead of tested at once, so that the bitmap is freed whether or not the
    // PNG was written. The size text is built before hostFreeBitmap for the same reason of order:
    // it reads the bitmap's fields.
    const bool written = writeBitmapPng(context, module, file, 2, bitmap, png, header);
    const std::string size = std::to_string(bitmap.width) + " x " + std::to_string(bitmap.height) +
                             ", " + std::to_string(bitmap.bitsPerPixel) + " bits per pixel";
    hostFreeBitmap(&bitmap);
    if (!written) return EXIT_FAILED;
    std::cout << "Wrote the stamp of " << file << " (" << size << ") to " << png << "\n";
    return EXIT_DONE;
}

const Command kStampCommand{"stamp", "write a file's stamp (its second page) as PNG", runStamp};
const CommandRegistration kRegistration(kStampCommand);

}  // namespace
