// Windows files through the C runtime's descriptors, in binary mode.
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "kernel/native_file.h"

namespace kernel {
namespace {
// The runtime's read and write take an int-sized count.
constexpr uint32_t kChunk = 1u << 30;
}  // namespace

// Binary mode matters: text mode would translate line endings and change the bytes and positions
// the kernel sees. The descriptor is not inherited by child processes, and anything but a regular
// file is closed again and refused.
int nativeOpen(const char* name, NativeOpen how) {
    int flags = _O_BINARY | _O_NOINHERIT;
    switch (how) {
    case NativeOpen::ReadOnly: flags |= _O_RDONLY; break;
    case NativeOpen::ReadWrite: flags |= _O_RDWR; break;
    case NativeOpen::CreateReadWrite: flags |= _O_RDWR | _O_CREAT | _O_TRUNC; break;
    }
    int fd = ::_open(name, flags, _S_IREAD | _S_IWRITE);
    if (fd < 0) return -1;
    struct _stati64 st;
    if (::_fstati64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        ::_close(fd);
        return -1;
    }
    return fd;
}

void nativeClose(int fd) { ::_close(fd); }

uint32_t nativeRead(int fd, void* buffer, uint32_t n) {
    auto* p = static_cast<unsigned char*>(buffer);
    uint32_t done = 0;
    while (done < n) {
        // Asking for 2.5 GiB, for example, takes calls of 1, 1 and 0.5 GiB when each one is fully
        // met.
        uint32_t ask = n - done < kChunk ? n - done : kChunk;
        int got = ::_read(fd, p + done, ask);
        // Both 0 (end of file) and -1 (error) end the loop, and the count so far is returned.
        if (got <= 0) break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

uint32_t nativeWrite(int fd, const void* buffer, uint32_t n) {
    auto* p = static_cast<const unsigned char*>(buffer);
    uint32_t done = 0;
    while (done < n) {
        // Capped as in nativeRead, so that the int result can hold the full count.
        uint32_t ask = n - done < kChunk ? n - done : kChunk;
        int put = ::_write(fd, p + done, ask);
        if (put <= 0) break;
        done += static_cast<uint32_t>(put);
    }
    return done;
}

// The 64-bit variant reports positions past 2 GiB, where a 32-bit long would not suffice.
int64_t nativePosition(int fd) { return ::_lseeki64(fd, 0, SEEK_CUR); }

int64_t nativeSize(int fd) {
    struct _stati64 st;
    return ::_fstati64(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool nativeSetPosition(int fd, int64_t position) {
    return ::_lseeki64(fd, position, SEEK_SET) == position;
}

}  // namespace kernel
