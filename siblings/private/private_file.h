// The private file opened through the host for one call, closed on every
// path (under a strip view the close leaves the TIFF file open).
#pragma once

#include <cstdint>

#include "host/host_kernel.h"

class PrivateFile {
public:
    explicit PrivateFile(const char* name)
        : handle_(hostOpen(name, HOST_OPEN_READ, HOST_MODE_READ)) {}
    ~PrivateFile() {
        if (handle_ >= 0) hostClose(handle_);
    }
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    bool isOpen() const { return handle_ >= 0; }
    int32_t handle() const { return handle_; }

private:
    int32_t handle_;
};
