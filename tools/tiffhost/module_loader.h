// Loading the TIFF filter module the way a host does: by path, with its
// entry points found by name (dlopen/dlsym) on Linux and by ordinal
// (LoadLibrary/GetProcAddress) on Windows.
#pragma once

#include <cstdint>
#include <string>

#include "qxtif/platform.h"

// Every entry point takes one request record and returns a status.
using FilterEntryPoint = int32_t(FLT_STDCALL*)(void* request);

enum class FilterEntry {
    Info,
    Load,
    Save,
    Comment,
    GetStamp,
    GetTag,
    StartSaveData,
    SaveData,
    StopSaveData,
    DeletePage,
    SetTag,
    SetComment,
};

struct FilterEntryName {
    FilterEntry entry;
    const char* name;
    uint16_t ordinal;
};

// The exported name and ordinal of an entry point ("fltInfo", 100).
const FilterEntryName& filterEntryName(FilterEntry entry);

// The file name of the filter module on this platform (QXTIF27R.so or
// QXTIF27R.DLL) in the directory of the running executable, or where an
// installed tiffhost finds it (PREFIX/lib/qxtif on Linux) when it is not
// there.
std::string defaultModulePath();

// The directory of the running executable, with a trailing separator.
std::string executableDirectory();

class FilterModule {
public:
    FilterModule() = default;
    ~FilterModule();
    FilterModule(const FilterModule&) = delete;
    FilterModule& operator=(const FilterModule&) = delete;

    // Loads the module; false with error() set when it cannot be loaded.
    bool load(const std::string& path);
    // The entry point, or null when the module does not export it.
    FilterEntryPoint find(FilterEntry entry) const;

    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};
