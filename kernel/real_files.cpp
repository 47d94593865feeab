// The handle table and the kernel's own file operations over it. A handle
// is an index into the table; the table's lock is held only to find or
// change a slot, never across the system call itself.
#include "kernel/real_files.h"

#include <mutex>
#include <vector>

#include "kernel/kernel_state.h"
#include "kernel/native_file.h"

namespace kernel {
namespace {

constexpr size_t kMaxHandles = 1u << 16;

std::mutex tableLock;
std::vector<int> descriptors;  // system descriptor per handle, -1 = free
std::vector<bool> unplaced;    // per handle: the last seek failed

int32_t addHandle(int fd) {
    std::lock_guard<std::mutex> guard(tableLock);
    for (size_t i = 0; i < descriptors.size(); ++i) {
        if (descriptors[i] < 0) {
            descriptors[i] = fd;
            unplaced[i] = false;
            return static_cast<int32_t>(i);
        }
    }
    if (descriptors.size() >= kMaxHandles) return -1;
    descriptors.push_back(fd);
    unplaced.push_back(false);
    return static_cast<int32_t>(descriptors.size() - 1);
}

int descriptorOf(int32_t handle) {
    std::lock_guard<std::mutex> guard(tableLock);
    if (handle < 0 || static_cast<size_t>(handle) >= descriptors.size()) return -1;
    return descriptors[static_cast<size_t>(handle)];
}

int removeHandle(int32_t handle) {
    std::lock_guard<std::mutex> guard(tableLock);
    if (handle < 0 || static_cast<size_t>(handle) >= descriptors.size()) return -1;
    int fd = descriptors[static_cast<size_t>(handle)];
    descriptors[static_cast<size_t>(handle)] = -1;
    return fd;
}

// Records how a seek on the handle went: after a failure the caller no
// longer knows where the file stands, until an absolute seek succeeds.
void notePlacement(int32_t handle, bool failed, int32_t origin) {
    std::lock_guard<std::mutex> guard(tableLock);
    if (handle < 0 || static_cast<size_t>(handle) >= unplaced.size()) return;
    if (failed) unplaced[static_cast<size_t>(handle)] = true;
    else if (origin != HOST_SEEK_CUR) unplaced[static_cast<size_t>(handle)] = false;
}

// Counts a read or write on a handle whose last seek failed.
void checkPlaced(int32_t handle) {
    bool stray;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        stray = handle >= 0 && static_cast<size_t>(handle) < unplaced.size() &&
                unplaced[static_cast<size_t>(handle)];
    }
    if (stray) noteIoAfterFailedSeek();
}

bool openKind(uint32_t flags, NativeOpen* how) {
    switch (flags) {
    case HOST_OPEN_READ: *how = NativeOpen::ReadOnly; return true;
    case HOST_OPEN_READ_WRITE: *how = NativeOpen::ReadWrite; return true;
    case HOST_OPEN_CREATE: *how = NativeOpen::CreateReadWrite; return true;
    default: return false;
    }
}

int32_t seekNative(int32_t handle, int32_t offset, int32_t origin, void* context);

}  // namespace

int32_t FLT_STDCALL realOpen(const char* name, uint32_t flags, uint32_t /*mode*/,
                             void* /*context*/) {
    if (countCallAndCheckFault(KERNEL_FAULT_OPEN)) return -1;
    NativeOpen how;
    if (!name || !openKind(flags, &how)) return -1;
    int fd = nativeOpen(name, how);
    if (fd < 0) return -1;
    int32_t handle = addHandle(fd);
    if (handle < 0) {
        nativeClose(fd);
        return -1;
    }
    noteHandleOpened();
    return handle;
}

uint32_t FLT_STDCALL realRead(int32_t handle, void* buffer, uint32_t n, void* /*context*/) {
    if (countCallAndCheckFault(KERNEL_FAULT_READ)) n /= 2;
    checkPlaced(handle);
    int fd = descriptorOf(handle);
    if (fd < 0 || (!buffer && n != 0)) return 0;
    return nativeRead(fd, buffer, n);
}

uint32_t FLT_STDCALL realWrite(int32_t handle, const void* buffer, uint32_t n,
                               void* /*context*/) {
    if (countCallAndCheckFault(KERNEL_FAULT_WRITE)) n /= 2;
    checkPlaced(handle);
    int fd = descriptorOf(handle);
    if (fd < 0 || (!buffer && n != 0)) return 0;
    return nativeWrite(fd, buffer, n);
}

int32_t FLT_STDCALL realSeek(int32_t handle, int32_t offset, int32_t origin, void* context) {
    const int32_t at = seekNative(handle, offset, origin, context);
    notePlacement(handle, at < 0, origin);
    return at;
}

namespace {
int32_t seekNative(int32_t handle, int32_t offset, int32_t origin, void* /*context*/) {
    if (countCallAndCheckFault(KERNEL_FAULT_SEEK)) return -1;
    int fd = descriptorOf(handle);
    if (fd < 0) return -1;
    int64_t base;
    switch (origin) {
    case HOST_SEEK_SET: base = 0; break;
    case HOST_SEEK_CUR: base = nativePosition(fd); break;
    case HOST_SEEK_END: base = nativeSize(fd); break;
    default: return -1;
    }
    if (base < 0) return -1;
    int64_t target = base + offset;
    // The answer is a signed 32-bit position, so nothing beyond it is reachable.
    if (target < 0 || target > 0x7FFFFFFF) return -1;
    if (!nativeSetPosition(fd, target)) return -1;
    return static_cast<int32_t>(target);
}
}  // namespace

int32_t FLT_STDCALL realClose(int32_t handle, void* /*context*/) {
    int fd = removeHandle(handle);
    if (fd < 0) return -1;
    nativeClose(fd);
    noteHandleClosed();
    return 0;
}

}  // namespace kernel
