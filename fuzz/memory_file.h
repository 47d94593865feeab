// The fuzz input as the host's only file: file hooks that serve every open,
// read and seek of the calling thread from a byte buffer, so that a fuzz
// run touches no disk. A writable file (for saving) holds a copy of the
// input and takes writes up to a size limit, past which writes come up
// short as on a full disk; opening it to create empties it.
//
// The hooks find their file through the thread's active MemoryFile, never
// through the hook context they receive: while the module hands a page to
// a sibling, its strip view takes over the open, seek and close hooks and
// the hook context, so the host's read and write hooks are then called
// with the view as their context (and the view calls the seek hook with
// the context it displaced).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/host_kernel.h"

class MemoryFile {
public:
    static constexpr int32_t kHandle = 3;

    MemoryFile(const uint8_t* data, size_t size) : data_(data), size_(size), outer_(active()) {
        active() = this;
        swap();
    }
    MemoryFile(const uint8_t* data, size_t size, size_t writeLimit)
        : owned_(data, data + size), writable_(true), writeLimit_(writeLimit), outer_(active()) {
        data_ = owned_.data();
        size_ = owned_.size();
        active() = this;
        swap();
    }
    ~MemoryFile() {
        swap();
        active() = outer_;
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Opens that the file has not seen closed.
    int32_t openCount() const { return opens_; }
    // What the file holds now.
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    static MemoryFile*& active() {
        static thread_local MemoryFile* file = nullptr;
        return file;
    }

    void swap() { hostSwapFileHooks(&open_, &read_, &write_, &seek_, &close_, &context_); }

    static int32_t FLT_STDCALL open(const char*, uint32_t flags, uint32_t, void*) {
        MemoryFile* f = active();
        if (f->writable_ && flags == HOST_OPEN_CREATE) {
            f->owned_.clear();
            f->size_ = 0;
        } else if (flags != HOST_OPEN_READ && !(f->writable_ && flags == HOST_OPEN_READ_WRITE)) {
            return -1;
        }
        ++f->opens_;
        f->position_ = 0;
        return kHandle;
    }
    static uint32_t FLT_STDCALL read(int32_t handle, void* buffer, uint32_t n, void*) {
        MemoryFile* f = active();
        if (handle != kHandle || f->position_ >= f->size_) return 0;
        const size_t available = f->size_ - f->position_;
        const size_t count = n < available ? n : available;
        std::memcpy(buffer, f->data_ + f->position_, count);
        f->position_ += count;
        return static_cast<uint32_t>(count);
    }
    static uint32_t FLT_STDCALL write(int32_t handle, const void* buffer, uint32_t n, void*) {
        MemoryFile* f = active();
        if (handle != kHandle || !f->writable_ || f->position_ >= f->writeLimit_) return 0;
        const size_t count = std::min<size_t>(n, f->writeLimit_ - f->position_);
        if (f->position_ + count > f->owned_.size()) f->owned_.resize(f->position_ + count, 0);
        std::memcpy(f->owned_.data() + f->position_, buffer, count);
        f->data_ = f->owned_.data();
        f->size_ = f->owned_.size();
        f->position_ += count;
        return static_cast<uint32_t>(count);
    }
    static int32_t FLT_STDCALL seek(int32_t handle, int32_t offset, int32_t origin, void*) {
        MemoryFile* f = active();
        if (handle != kHandle) return -1;
        const int64_t base = origin == HOST_SEEK_SET   ? 0
                             : origin == HOST_SEEK_CUR ? int64_t(f->position_)
                             : origin == HOST_SEEK_END ? int64_t(f->size_)
                                                       : -1;
        const int64_t target = base + offset;
        if (base < 0 || target < 0 || target > 0x7FFFFFFF) return -1;
        f->position_ = static_cast<size_t>(target);
        return static_cast<int32_t>(target);
    }
    static int32_t FLT_STDCALL close(int32_t handle, void*) {
        MemoryFile* f = active();
        if (handle == kHandle) --f->opens_;
        return 0;
    }

    std::vector<uint8_t> owned_;  // a writable file's bytes
    bool writable_ = false;
    size_t writeLimit_ = 0;
    const uint8_t* data_;
    size_t size_;
    MemoryFile* outer_;  // the thread's file before this one, restored after
    size_t position_ = 0;
    int32_t opens_ = 0;
    HostOpenHook open_ = &MemoryFile::open;
    HostReadHook read_ = &MemoryFile::read;
    HostWriteHook write_ = &MemoryFile::write;
    HostSeekHook seek_ = &MemoryFile::seek;
    HostCloseHook close_ = &MemoryFile::close;
    void* context_ = nullptr;
};
