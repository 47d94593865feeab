// POSIX files.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/native_file.h"

namespace kernel {

// Carries out the kernel's file calls on POSIX descriptors, which nativeOpen hands out for regular
// files and nativeClose gives back. Transfers loop until the whole count is met, so a short result
// means the end of the file or an error. Opening and transfers are repeated when a signal
// interrupts them.
int nativeOpen(const char* name, NativeOpen how) {
    int flags = O_CLOEXEC;
    switch (how) {
    case NativeOpen::ReadOnly: flags |= O_RDONLY; break;
    case NativeOpen::ReadWrite: flags |= O_RDWR; break;
    case NativeOpen::CreateReadWrite: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    int fd;
    do fd = ::open(name, flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // A directory opens read-only on POSIX; a host would refuse it.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void nativeClose(int fd) { ::close(fd); }

uint32_t nativeRead(int fd, void* buffer, uint32_t n) {
    auto* p = static_cast<unsigned char*>(buffer);
    uint32_t done = 0;
    while (done < n) {
        ssize_t got = ::read(fd, p + done, n - done);
        // An interrupted read that returns -1 has transferred nothing, so repeating it at the same
        // offset loses no bytes.
        if (got < 0 && errno == EINTR) continue;
        // 0 is the end of the file; an error also stops here, and the bytes already read are still
        // reported.
        if (got <= 0) break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

uint32_t nativeWrite(int fd, const void* buffer, uint32_t n) {
    auto* p = static_cast<const unsigned char*>(buffer);
    uint32_t done = 0;
    while (done < n) {
        ssize_t put = ::write(fd, p + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<uint32_t>(put);
    }
    return done;
}

// Seeking by 0 from the current offset reports the position without moving it.
int64_t nativePosition(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

int64_t nativeSize(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool nativeSetPosition(int fd, int64_t position) {
    return ::lseek(fd, static_cast<off_t>(position), SEEK_SET) == position;
}

}  // namespace kernel
