// The shared library as a host loads it: attaching and detaching it leaves
// the process's working directory alone, so that the host's other threads
// keep opening relative paths while the module comes and goes, and leaves
// no block of the host's behind.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "host/host_kernel.h"
#include "kernel/kernel_diagnostics.h"
#include "support/host_rig.h"

namespace {

#if defined(_WIN32)
const std::string kModule = std::string(TEST_BIN_DIR) + "/QXTIF27R.DLL";
void* loadModule() { return LoadLibraryA(kModule.c_str()); }
void unloadModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
#else
const std::string kModule = std::string(TEST_BIN_DIR) + "/QXTIF27R.so";
void* loadModule() { return dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL); }
void unloadModule(void* module) { dlclose(module); }
#endif

// Makes a folder the working directory for the life of the object.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& folder)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

TEST(ModuleAttach, LeavesTheWorkingDirectoryToOtherThreads) {
    // A file only the working directory holds: the module's folder does not.
    testkit::TempDir folder;
    std::ofstream(folder.file("probe.txt")) << "probe\n";
    WorkingDirectory here(folder.path());

    std::atomic<bool> loading{true};
    std::atomic<uint64_t> opens{0};
    uint64_t failures = 0;
    std::thread prober([&] {
        while (loading.load(std::memory_order_relaxed)) {
            const int32_t handle = hostOpen("probe.txt", HOST_OPEN_READ, HOST_MODE_READ);
            ++opens;
            if (handle < 0)
                ++failures;
            else
                hostClose(handle);
        }
    });
    // The loads race the prober only once it runs.
    while (opens.load() == 0) std::this_thread::yield();
    constexpr int kCycles = 2000;
    KernelCounters before, after;
    kernelGetCounters(&before);
    int loaded = 0;
    for (int i = 0; i < kCycles; ++i) {
        void* module = loadModule();
        if (!module) break;
        ++loaded;
        unloadModule(module);
    }
    loading = false;
    prober.join();
    kernelGetCounters(&after);

    EXPECT_EQ(loaded, kCycles) << "the module at " << kModule << " did not load";
    EXPECT_EQ(failures, 0u) << "of " << opens.load() << " relative opens";
    EXPECT_EQ(std::filesystem::current_path(), folder.path());
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
}

}  // namespace
