// Files for the kernel's tests: a path in a fresh temporary folder, removed
// with the folder, and small helpers to make and read files directly.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include "kernel/kernel_diagnostics.h"

namespace kernel_test {

class ScratchFolder {
public:
    ScratchFolder() {
        static std::atomic<int> serial{0};
        folder_ = std::filesystem::temp_directory_path() /
                  ("qxkrn-test-" + std::to_string(processId()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    std::string write(const std::string& name, const std::vector<unsigned char>& bytes) const {
        std::string p = path(name);
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    static std::vector<unsigned char> read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    static long processId();
    std::filesystem::path folder_;
};

inline long ScratchFolder::processId() {
#if defined(_WIN32)
    return _getpid();
#else
    return getpid();
#endif
}

// Bytes 0, 1, 2, ... (mod 251, so no power-of-two period hides an offset error).
inline std::vector<unsigned char> countingBytes(size_t n) {
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i % 251);
    return bytes;
}

inline KernelCounters kernelCounters() {
    KernelCounters c{};
    kernelGetCounters(&c);
    return c;
}

// Clears any fault plan when the test ends, whatever it asserted.
struct FaultPlanGuard {
    ~FaultPlanGuard() { kernelPlanFault(KERNEL_FAULT_NONE, 0); }
};

}  // namespace kernel_test
