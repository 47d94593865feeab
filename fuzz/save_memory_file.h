// A writable in-memory file served through the host's file hooks, for the
// save fuzzer: the fuzz input is the existing file, and fltSave writes into
// it (creating truncates it). Writes past a size limit come up short, so a
// full disk is part of what is fuzzed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/host_kernel.h"

// One instance per thread at a time: the constructor installs the hooks and the destructor takes
// them out, so it must outlive every host file call of the run. All opens share one handle and one
// position.
class WritableMemoryFile {
public:
    static constexpr int32_t kHandle = 5;

    WritableMemoryFile(const uint8_t* data, size_t size, size_t limit)
        : bytes_(data, data + size), limit_(limit) {
        open_ = &WritableMemoryFile::open;
        read_ = &WritableMemoryFile::read;
        write_ = &WritableMemoryFile::write;
        seek_ = &WritableMemoryFile::seek;
        close_ = &WritableMemoryFile::close;
        context_ = this;
        // Set before the swap, because the hooks dereference current() without a null check; the
        // destructor undoes the two steps in reverse order for the same reason.
        current() = this;
        swap();
    }
    ~WritableMemoryFile() {
        swap();
        current() = nullptr;
    }
    // A copy would swap the hooks a second time when destroyed, and current() would still point at
    // the first object.
    WritableMemoryFile(const WritableMemoryFile&) = delete;
    WritableMemoryFile& operator=(const WritableMemoryFile&) = delete;

    // Opens not closed yet.
    int32_t openCount() const { return opens_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    // The members hold this object's hooks before the first call and the ones it displaced until
    // the second, so calls must come in pairs.
    void swap() { hostSwapFileHooks(&open_, &read_, &write_, &seek_, &close_, &context_); }

    // The hooks find the file without their context, which a sibling's
    // strip view replaces while it runs.
    static WritableMemoryFile*& current() {
        static thread_local WritableMemoryFile* file = nullptr;
        return file;
    }

    static int32_t FLT_STDCALL open(const char*, uint32_t flags, uint32_t, void*) {
        WritableMemoryFile* f = current();
        // Only creating empties the bytes; the other two modes keep them, and any further flag
        // value is refused without counting an open.
        if (flags == HOST_OPEN_CREATE) f->bytes_.clear();
        else if (flags != HOST_OPEN_READ && flags != HOST_OPEN_READ_WRITE) return -1;
        ++f->opens_;
        f->position_ = 0;
        return kHandle;
    }
    static uint32_t FLT_STDCALL read(int32_t handle, void* buffer, uint32_t n, void*) {
        WritableMemoryFile* f = current();
        if (handle != kHandle || f->position_ >= f->bytes_.size()) return 0;
        const size_t count = std::min<size_t>(n, f->bytes_.size() - f->position_);
        std::memcpy(buffer, f->bytes_.data() + f->position_, count);
        f->position_ += count;
        return static_cast<uint32_t>(count);
    }
    static uint32_t FLT_STDCALL write(int32_t handle, const void* buffer, uint32_t n, void*) {
        WritableMemoryFile* f = current();
        if (handle != kHandle || f->position_ >= f->limit_) return 0;
        // With a limit of 100 and the position at 90, a write of 20 stores 10 and answers 10; the
        // next one answers 0. The limit applies to the position, so bytes of the initial file
        // beyond it can be read but not overwritten.
        const size_t count = std::min<size_t>(n, f->limit_ - f->position_);
        // Grows the file only when the write passes its end; a gap left by an earlier seek is
        // filled with zeros.
        if (f->position_ + count > f->bytes_.size()) f->bytes_.resize(f->position_ + count, 0);
        std::memcpy(f->bytes_.data() + f->position_, buffer, count);
        f->position_ += count;
        return static_cast<uint32_t>(count);
    }
    static int32_t FLT_STDCALL seek(int32_t handle, int32_t offset, int32_t origin, void*) {
        WritableMemoryFile* f = current();
        if (handle != kHandle) return -1;
        const int64_t base = origin == HOST_SEEK_SET   ? 0
                             : origin == HOST_SEEK_CUR ? int64_t(f->position_)
                             : origin == HOST_SEEK_END ? int64_t(f->bytes_.size())
                                                       : -1;
        // Summed in 64 bits so that no offset can overflow. A target past the end is accepted: in
        // a 10-byte file, HOST_SEEK_END with offset 5 gives 15, where a read answers 0 and a write
        // of 2 makes the file 17 bytes long.
        const int64_t target = base + offset;
        if (base < 0 || target < 0 || target > 0x7FFFFFFF) return -1;
        f->position_ = static_cast<size_t>(target);
        return static_cast<int32_t>(target);
    }
    static int32_t FLT_STDCALL close(int32_t handle, void*) {
        // A handle closed twice takes the count below zero, so it still shows as a nonzero
        // openCount().
        if (handle == kHandle) --current()->opens_;
        return 0;
    }

    std::vector<uint8_t> bytes_;
    size_t limit_;
    size_t position_ = 0;
    int32_t opens_ = 0;
    HostOpenHook open_;
    HostReadHook read_;
    HostWriteHook write_;
    HostSeekHook seek_;
    HostCloseHook close_;
    void* context_;
};
