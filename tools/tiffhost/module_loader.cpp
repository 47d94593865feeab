/*
 * Finds the filter module's file, loads it and looks up its entry points. defaultModulePath builds
 * a path from the executable's directory, load opens the module there or at a path the user gave,
 * and find turns a FilterEntry into a callable pointer through the name and ordinal table. The
 * handle belongs to the FilterModule, so the pointers must not be called once that object is gone.
 */
#include "module_loader.h"


#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#endif

namespace {

// The name is what dlsym looks up and the ordinal what GetProcAddress looks up, so both must match
// the module's exports. A new FilterEntry needs a row here, or filterEntryName falls back to the
// fltInfo row.
constexpr FilterEntryName kEntryNames[] = {
    {FilterEntry::Info, "fltInfo", 100},
    {FilterEntry::Load, "fltLoad", 101},
    {FilterEntry::Save, "fltSave", 102},
    {FilterEntry::Comment, "fltComment", 103},
    {FilterEntry::GetStamp, "fltGetStamp", 104},
    {FilterEntry::GetTag, "fltGetTag", 105},
    {FilterEntry::StartSaveData, "fltStartSaveData", 106},
    {FilterEntry::SaveData, "fltSaveData", 107},
    {FilterEntry::StopSaveData, "fltStopSaveData", 108},
    {FilterEntry::DeletePage, "fltDeletePage", 109},
    {FilterEntry::SetTag, "fltSetTag", 110},
    {FilterEntry::SetComment, "fltSetComment", 111},
};

#if defined(_WIN32)
constexpr const char* kModuleFile = "QXTIF27R.DLL";
#else
constexpr const char* kModuleFile = "QXTIF27R.so";
#endif

}  // namespace

const FilterEntryName& filterEntryName(FilterEntry entry) {
    for (const FilterEntryName& e : kEntryNames)
        if (e.entry == entry) return e;
    return kEntryNames[0];  // unreachable: the table covers every entry
}

std::string executableDirectory() {
    std::string path;
#if defined(_WIN32)
    char buffer[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    if (n > 0 && n <= MAX_PATH) path.assign(buffer, n);
#else
    char buffer[PATH_MAX + 1];
    // readlink writes no terminating zero, so the path is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n > 0) path.assign(buffer, static_cast<size_t>(n));
#endif
    size_t cut = path.find_last_of("/\\");
    // Without a known path the result is empty, and defaultModulePath then starts from the bare
    // file name.
    if (cut == std::string::npos) return std::string();
    // Keeps the separator, so that a file name can be appended directly: "/opt/bin/tiffhost" gives
    // "/opt/bin/".
    return path.substr(0, cut + 1);
}

std::string defaultModulePath() {
    const std::string beside = executableDirectory() + kModuleFile;
#if defined(TIFFHOST_INSTALLED_MODULE_DIR)
    // An installed tiffhost finds the module in its prefix's library folder.
    if (access(beside.c_str(), F_OK) != 0)
        return executableDirectory() + TIFFHOST_INSTALLED_MODULE_DIR "/" + kModuleFile;
#endif
    return beside;
}

FilterModule::~FilterModule() {
    if (!handle_) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

bool FilterModule::load(const std::string& path) {
    path_ = path;
#if defined(_WIN32)
    // No message boxes for a missing file or a missing dependency.
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(path.c_str());
    // Read before SetErrorMode is called again, which could replace the error code of the load.
    DWORD code = GetLastError();
    SetErrorMode(previous);
    if (!module) {
        error_ = "cannot load module (error " + std::to_string(code) + ")";
        return false;
    }
    handle_ = module;
#else
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at a later
    // call into the module.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error_ = why ? why : "cannot load module";
        return false;
    }
#endif
    return true;
}

FilterEntryPoint FilterModule::find(FilterEntry entry) const {
    if (!handle_) return nullptr;
    const FilterEntryName& e = filterEntryName(entry);
#if defined(_WIN32)
    FARPROC proc = GetProcAddress(static_cast<HMODULE>(handle_), MAKEINTRESOURCEA(e.ordinal));
    return reinterpret_cast<FilterEntryPoint>(reinterpret_cast<void*>(proc));
#else
    return reinterpret_cast<FilterEntryPoint>(dlsym(handle_, e.name));
#endif
}
