/*
 * Loads the modules under test from the test binary directory and lets them work on a strip inside
 * a larger file as if it were a file of its own. While a StripViewScope lives, its hooks stand in
 * for the host's open, seek and close and shift positions by the strip's start. StripFile combines
 * the two sides: it writes a prefix, has an entry point save behind it, and reads back the result.
 */
#include "support/sibling_module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>

#include "support/tiff_builder.h"

namespace testkit {

// A failed load is not reported here; it leaves a null handle, for which find answers null.
LoadedModule::LoadedModule(const std::string& file) {
    const std::string path = std::string(TEST_BIN_DIR) + "/" + file;
#if defined(_WIN32)
    handle_ = LoadLibraryA(path.c_str());
#else
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL keeps
    // this module's names from resolving those of modules loaded afterwards.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

EntryPoint LoadedModule::find(const char* name) const {
    if (!handle_) return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<EntryPoint>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)));
#else
    return reinterpret_cast<EntryPoint>(dlsym(handle_, name));
#endif
}

#if defined(_WIN32)
const char* privateSiblingFile() { return "QXPRV27R.DLL"; }
const char* jbigSiblingFile() { return "QXJBG27R.DLL"; }
static const char* moduleFile() { return "QXTIF27R.DLL"; }
#else
const char* privateSiblingFile() { return "QXPRV27R.so"; }
const char* jbigSiblingFile() { return "QXJBG27R.so"; }
static const char* moduleFile() { return "QXTIF27R.so"; }
#endif

// The function-local static loads the module on the first call, once even with several threads.
const LoadedModule& privateSiblingModule() {
    static const LoadedModule module(privateSiblingFile());
    return module;
}

const LoadedModule& jbigSiblingModule() {
    static const LoadedModule module(jbigSiblingFile());
    return module;
}

const LoadedModule& tiffModule() {
    static const LoadedModule module(moduleFile());
    return module;
}

// ---- Strip view ----

StripViewScope::StripViewScope(int32_t handle, uint32_t base, uint32_t length)
    : view_{&openHook, &seekHook, &closeHook, handle, base, length, nullptr} {
    // Has to be set before the swap, which installs it as the context the hooks receive.
    // Afterwards view_ holds the host's former hooks and context, and these are what the hooks
    // call through.
    view_.context = &view_;
    swap();
}

StripViewScope::~StripViewScope() { swap(); }

// An exchange undoes itself when repeated, so constructor and destructor share it; nested scopes
// must end in reverse order.
void StripViewScope::swap() {
    hostSwapFileHooks(&view_.open, nullptr, nullptr, &view_.seek, &view_.close, &view_.context);
}

// Ignores the name and modes and hands out the handle already open, moved to the strip's first
// byte.
int32_t FLT_STDCALL StripViewScope::openHook(const char*, uint32_t, uint32_t, void* context) {
    View* v = static_cast<View*>(context);
    ++v->opens;
    v->seek(v->handle, static_cast<int32_t>(v->base), HOST_SEEK_SET, v->context);
    return v->handle;
}

// With base 100 and length 50, offset 10 from the start seeks to 110 and reports 10, and -5 from
// the end seeks to 145 and reports 45. Without a length the file's real end is used; negative
// results pass through unshifted.
int32_t FLT_STDCALL StripViewScope::seekHook(int32_t, int32_t offset, int32_t origin,
                                             void* context) {
    View* v = static_cast<View*>(context);
    int32_t target = offset;
    if (origin == HOST_SEEK_SET) {
        target = static_cast<int32_t>(v->base) + offset;
    } else if (origin == HOST_SEEK_END && v->length != kNoLength) {
        target = static_cast<int32_t>(v->base + v->length) + offset;
        origin = HOST_SEEK_SET;
    }
    const int32_t at = v->seek(v->handle, target, origin, v->context);
    return at < 0 ? at : at - static_cast<int32_t>(v->base);
}

// Counts the close but leaves the handle open, since it belongs to whoever made the scope.
int32_t FLT_STDCALL StripViewScope::closeHook(int32_t, void* context) {
    ++static_cast<View*>(context)->closes;
    return 0;
}

StripFile::StripFile(const std::string& path, const std::vector<uint8_t>& prefix)
    : path_(path), prefix_(prefix) {
    handle_ = hostOpen(path.c_str(), HOST_OPEN_CREATE, HOST_MODE_WRITE);
    const uint32_t size = static_cast<uint32_t>(prefix.size());
    ready_ = handle_ >= 0 && hostWrite(handle_, prefix.data(), size) == size;
}

StripFile::~StripFile() {
    if (handle_ >= 0) hostClose(handle_);
}

// The view covers just this call, and has no length because the strip is still growing.
Status StripFile::save(EntryPoint entry, void* request) {
    StripViewScope view(handle_, static_cast<uint32_t>(prefix_.size()), StripViewScope::kNoLength);
    return entry(request);
}

std::vector<uint8_t> StripFile::strip() const {
    const std::vector<uint8_t> file = readFileBytes(path_);
    if (file.size() < prefix_.size()) return {};
    return std::vector<uint8_t>(file.begin() + prefix_.size(), file.end());
}

// The size test comes first because std::equal reads as many bytes from file as prefix_ holds.
bool StripFile::prefixKept() const {
    const std::vector<uint8_t> file = readFileBytes(path_);
    return file.size() >= prefix_.size() && std::equal(prefix_.begin(), prefix_.end(), file.begin());
}

}  // namespace testkit
