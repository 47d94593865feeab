// The file a sibling entry point opens through the host for one call,
// closed on every path. Under the TIFF module's strip view the open yields
// the TIFF file positioned at the strip, whatever the name, flags and mode,
// and the close leaves that file open for the module.
#pragma once

#include <cstdint>

#include "host/host_file.h"
#include "host/host_kernel.h"

class SiblingFile {
public:
    // Reading an existing file.
    explicit SiblingFile(const char* name) : SiblingFile(name, HOST_OPEN_READ, HOST_MODE_READ) {}
    SiblingFile(const char* name, uint32_t flags, uint32_t mode)
        : handle_(hostOpen(name, flags, mode)) {}
    ~SiblingFile() {
        if (handle_ >= 0) hostClose(handle_);
    }
    SiblingFile(const SiblingFile&) = delete;
    SiblingFile& operator=(const SiblingFile&) = delete;

    // Writing: a new file, or (under a strip view) the TIFF file at the
    // place of the strip to be written.
    static constexpr uint32_t kCreateFlags = HOST_OPEN_CREATE;
    static constexpr uint32_t kCreateMode = HOST_MODE_WRITE;

    bool isOpen() const { return handle_ >= 0; }
    // Puts the file at its start (under a strip view: the strip's first
    // byte), where a sibling writes what it saves; false when the seek fails.
    [[nodiscard]] bool rewind() const { return seekTo(handle_, 0); }
    int32_t handle() const { return handle_; }

private:
    int32_t handle_;
};
