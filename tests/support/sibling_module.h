// The sibling modules as the TIFF module meets them: loaded from the test
// binaries' folder and called through the entry points they export by
// name, on plain files or on a strip of a larger file seen through a strip
// view built here the way the module builds its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/status.h"
#include "host/host_kernel.h"

namespace testkit {

using EntryPoint = int32_t(FLT_STDCALL*)(void*);

// A module of TEST_BIN_DIR with its entry points looked up by name. Never
// unloaded: the handles live as long as the test program.
class LoadedModule {
public:
    explicit LoadedModule(const std::string& file);
    bool loaded() const { return handle_ != nullptr; }
    EntryPoint find(const char* name) const;

private:
    void* handle_ = nullptr;
};

// The three binaries by their platform's file names, each loaded once.
const LoadedModule& privateSiblingModule();
const LoadedModule& jbigSiblingModule();
const LoadedModule& tiffModule();
const char* privateSiblingFile();
const char* jbigSiblingFile();

// A strip of an open file shown as a file of its own while in scope: opens
// yield the outer file positioned at the strip, seeks address the strip
// alone (from its end only with a length), closes leave the outer file
// open. The hooks count opens and closes.
class StripViewScope {
public:
    static constexpr uint32_t kNoLength = 0xFFFFFFFFu;

    StripViewScope(int32_t handle, uint32_t base, uint32_t length);
    ~StripViewScope();
    StripViewScope(const StripViewScope&) = delete;
    StripViewScope& operator=(const StripViewScope&) = delete;

    uint32_t opens() const { return view_.opens; }
    uint32_t closes() const { return view_.closes; }

private:
    struct View {
        HostOpenHook open;
        HostSeekHook seek;
        HostCloseHook close;
        int32_t handle;
        uint32_t base;
        uint32_t length;
        void* context;
        uint32_t opens = 0;
        uint32_t closes = 0;
    };
    static int32_t FLT_STDCALL openHook(const char*, uint32_t, uint32_t, void* context);
    static int32_t FLT_STDCALL seekHook(int32_t, int32_t offset, int32_t origin, void* context);
    static int32_t FLT_STDCALL closeHook(int32_t, void* context);
    void swap();

    View view_;
};

// A new file holding `prefix` bytes, open through the host, for a sibling's
// fltSave to write its strip after them through a strip view without a
// length, as the TIFF module places a page's strip after its IFD. Opening
// and writing the prefix happen in the constructor, so that a fault sweep
// over save() counts only the sibling's own calls.
class StripFile {
public:
    StripFile(const std::string& path, const std::vector<uint8_t>& prefix);
    ~StripFile();
    StripFile(const StripFile&) = delete;
    StripFile& operator=(const StripFile&) = delete;

    bool ready() const { return ready_; }
    // Runs the entry point with the view installed.
    Status save(EntryPoint entry, void* request);
    // The bytes from the view's base to the end of the file, and whether
    // the prefix is still as written.
    std::vector<uint8_t> strip() const;
    bool prefixKept() const;

private:
    std::string path_;
    std::vector<uint8_t> prefix_;
    int32_t handle_ = -1;
    bool ready_ = false;
};

}  // namespace testkit
