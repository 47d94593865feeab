// tiffhost version (also tiffhost --version): the version of tiffhost and
// of the filter module it would load. The module's version is the one its
// file carries: on Windows its version resource, on Linux the version in
// the name of the shared object that the module's path leads to
// (QXTIF27R.so -> QXTIF27R.so.1 -> QXTIF27R.so.1.0.0).
#include <iostream>
#include <string>

#if defined(_WIN32)
#include <windows.h>

#include <vector>
#else
#include <climits>
#include <cstdlib>
#endif

#include "command_support.h"
#include "failure_messages.h"

#if !defined(TIFFHOST_VERSION)
#define TIFFHOST_VERSION "unknown"
#endif

namespace {

const char kUsage[] =
    "usage: tiffhost --version [--module PATH]\n"
    "       tiffhost version [--module PATH]\n"
    "\n"
    "Prints the version of tiffhost and the version and file of the filter\n"
    "module it loads (default: QXTIF27R beside tiffhost, or in the library\n"
    "folder of the prefix it is installed in).\n"
    "\n"
    "Exit code 0 when the module's version was read, 1 when the module's\n"
    "file cannot be found or carries no version.\n";

struct FileVersion {
    std::string version;  // "1.0.0"; empty when the file carries none
    std::string file;     // the file it was read from
    std::string failure;  // why there is no version
};

#if defined(_WIN32)
FileVersion readFileVersion(const std::string& path) {
    FileVersion found{"", path, ""};
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) {
        const DWORD error = GetLastError();
        found.failure = error == ERROR_RESOURCE_TYPE_NOT_FOUND ||
                                error == ERROR_RESOURCE_DATA_NOT_FOUND
                            ? "no version resource"
                            : openFailureWords(path);
        return found;
    }
    std::vector<char> block(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data()) ||
        !VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        found.failure = "no version resource";
        return found;
    }
    found.version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                    std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                    std::to_string(HIWORD(fixed->dwFileVersionLS));
    return found;
}
#else
FileVersion readFileVersion(const std::string& path) {
    FileVersion found{"", path, ""};
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) {
        found.failure = openFailureWords(path);
        return found;
    }
    found.file = resolved;
    const size_t name = found.file.find_last_of('/') + 1;
    const size_t suffix = found.file.find(".so.", name);
    if (suffix == std::string::npos || suffix + 4 == found.file.size())
        found.failure = "no version in its file name";
    else
        found.version = found.file.substr(suffix + 4);
    return found;
}
#endif

int runVersion(const CommandContext& context) {
    if (wantsHelp(context)) {
        std::cout << kUsage;
        return EXIT_DONE;
    }
    if (!context.args.empty()) {
        std::cerr << kUsage;
        return EXIT_USAGE;
    }
    std::cout << "tiffhost " << TIFFHOST_VERSION << "\n";
    const FileVersion module = readFileVersion(context.modulePath);
    if (module.version.empty()) {
        reportError(context, "module " + module.file + ": " + module.failure);
        return EXIT_FAILED;
    }
    std::cout << "module " << module.version << " (" << module.file << ")\n";
    return EXIT_DONE;
}

const Command kVersionCommand{"version", "print the versions of tiffhost and the filter module",
                              runVersion};
const CommandRegistration kRegistration(kVersionCommand);

}  // namespace
