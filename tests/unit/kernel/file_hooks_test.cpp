// File hooks: what hostSwapFileHooks installs, what it hands back, and that
// hooks belong to the thread that installed them.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qxtif/host_kernel.h"
#include "scratch_file.h"

namespace {

using namespace kernel_test;

// A recording hook set whose context is the recorder itself. It keeps the
// hooks it replaced (handed back by the swap) and passes every call on to
// them with their own context, as a real delegating hook does.
struct Recorder {
    HostOpenHook open;
    HostReadHook read;
    HostWriteHook write;
    HostSeekHook seek;
    HostCloseHook close;
    void* context;
    std::vector<std::string> calls;
    std::string tag;

    explicit Recorder(std::string name);
    void swap() { hostSwapFileHooks(&open, &read, &write, &seek, &close, &context); }
};

Recorder* self(void* context) { return static_cast<Recorder*>(context); }

int32_t FLT_STDCALL recordOpen(const char* name, uint32_t flags, uint32_t mode, void* c) {
    self(c)->calls.push_back(self(c)->tag + ":open");
    return self(c)->open(name, flags, mode, self(c)->context);
}
uint32_t FLT_STDCALL recordRead(int32_t h, void* b, uint32_t n, void* c) {
    self(c)->calls.push_back(self(c)->tag + ":read");
    return self(c)->read(h, b, n, self(c)->context);
}
uint32_t FLT_STDCALL recordWrite(int32_t h, const void* b, uint32_t n, void* c) {
    self(c)->calls.push_back(self(c)->tag + ":write");
    return self(c)->write(h, b, n, self(c)->context);
}
int32_t FLT_STDCALL recordSeek(int32_t h, int32_t o, int32_t origin, void* c) {
    self(c)->calls.push_back(self(c)->tag + ":seek");
    return self(c)->seek(h, o, origin, self(c)->context);
}
int32_t FLT_STDCALL recordClose(int32_t h, void* c) {
    self(c)->calls.push_back(self(c)->tag + ":close");
    return self(c)->close(h, self(c)->context);
}

Recorder::Recorder(std::string name)
    : open(recordOpen), read(recordRead), write(recordWrite), seek(recordSeek),
      close(recordClose), context(this), tag(std::move(name)) {}

class KernelFileHooks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(kernelFileHooksAreOwn(), 1);
        name = folder.write("a.bin", countingBytes(64));
    }
    void TearDown() override { EXPECT_EQ(kernelFileHooksAreOwn(), 1); }

    // Opens, seeks, reads, writes and closes once through the host operations.
    void useEveryOperation() {
        int32_t h = hostOpen(name.c_str(), HOST_OPEN_READ_WRITE, HOST_MODE_READ);
        ASSERT_GE(h, 0);
        unsigned char b[4];
        EXPECT_EQ(hostSeek(h, 8, HOST_SEEK_SET), 8);
        EXPECT_EQ(hostRead(h, b, 4), 4u);
        EXPECT_EQ(b[0], 8);
        EXPECT_EQ(hostWrite(h, b, 4), 4u);
        EXPECT_EQ(hostClose(h), 0);
    }

    ScratchFolder folder;
    std::string name;
};

using Calls = std::vector<std::string>;

TEST_F(KernelFileHooks, SwapInstallsAndTheSameSwapRestores) {
    Recorder r("r");
    r.swap();
    EXPECT_EQ(kernelFileHooksAreOwn(), 0);
    // The slots now hold the kernel's own hooks and its null context.
    EXPECT_NE(r.open, recordOpen);
    EXPECT_EQ(r.context, nullptr);
    KernelCounters before = kernelCounters();
    useEveryOperation();
    EXPECT_EQ(r.calls, (Calls{"r:open", "r:seek", "r:read", "r:write", "r:close"}));
    // Passed on to the kernel's own operations, each call is counted once.
    KernelCounters after = kernelCounters();
    EXPECT_EQ(after.opens - before.opens, 1u);
    EXPECT_EQ(after.seeks - before.seeks, 1u);
    EXPECT_EQ(after.reads - before.reads, 1u);
    EXPECT_EQ(after.writes - before.writes, 1u);
    r.swap();
    EXPECT_EQ(kernelFileHooksAreOwn(), 1);
    EXPECT_EQ(r.open, recordOpen);
    EXPECT_EQ(r.context, &r);
    r.calls.clear();
    useEveryOperation();
    EXPECT_TRUE(r.calls.empty());
}

TEST_F(KernelFileHooks, NestedSwapsChainAndUnwind) {
    Recorder outer("outer"), inner("inner");
    outer.swap();
    inner.swap();
    // The inner set received the outer hooks and context.
    EXPECT_EQ(inner.open, recordOpen);
    EXPECT_EQ(inner.context, &outer);
    int32_t h = hostOpen(name.c_str(), HOST_OPEN_READ, HOST_MODE_READ);
    EXPECT_GE(h, 0);
    EXPECT_EQ(inner.calls, (Calls{"inner:open"}));
    EXPECT_EQ(outer.calls, (Calls{"outer:open"}));
    inner.swap();
    EXPECT_EQ(hostClose(h), 0);
    EXPECT_EQ(inner.calls, (Calls{"inner:open"}));
    EXPECT_EQ(outer.calls, (Calls{"outer:open", "outer:close"}));
    outer.swap();
}

// The slots a strip view hands over: null pointers for read and write, so
// only open, seek, close and the context change.
TEST_F(KernelFileHooks, NullSlotPointersLeaveTheirHooksAlone) {
    Recorder r("r");
    hostSwapFileHooks(&r.open, nullptr, nullptr, &r.seek, &r.close, &r.context);
    useEveryOperation();
    EXPECT_EQ(r.calls, (Calls{"r:open", "r:seek", "r:close"}));
    EXPECT_EQ(r.read, recordRead);  // untouched
    hostSwapFileHooks(&r.open, nullptr, nullptr, &r.seek, &r.close, &r.context);
}

TEST_F(KernelFileHooks, NullSlotValuesLeaveTheirHooksAloneButNullContextsSwap) {
    Recorder r("r");
    HostReadHook noRead = nullptr;
    HostWriteHook noWrite = nullptr;
    hostSwapFileHooks(&r.open, &noRead, &noWrite, &r.seek, &r.close, &r.context);
    EXPECT_EQ(noRead, nullptr);
    useEveryOperation();
    EXPECT_EQ(r.calls, (Calls{"r:open", "r:seek", "r:close"}));
    hostSwapFileHooks(&r.open, &noRead, &noWrite, &r.seek, &r.close, &r.context);

    // A context swapped alone reaches the hooks of the next calls.
    Recorder s("s");
    s.swap();
    void* replacement = nullptr;  // s's hooks now receive a null context ...
    hostSwapFileHooks(nullptr, nullptr, nullptr, nullptr, nullptr, &replacement);
    EXPECT_EQ(replacement, &s);
    hostSwapFileHooks(nullptr, nullptr, nullptr, nullptr, nullptr, &replacement);
    EXPECT_EQ(replacement, nullptr);  // ... until it is swapped back
    useEveryOperation();
    EXPECT_EQ(s.calls.size(), 5u);
    s.swap();
}

TEST_F(KernelFileHooks, HooksBelongToTheInstallingThread) {
    Recorder r("r");
    r.swap();
    int otherThreadOwn = -1;
    size_t callsSeen = 0;
    std::thread other([&] {
        otherThreadOwn = kernelFileHooksAreOwn();
        int32_t h = hostOpen(name.c_str(), HOST_OPEN_READ, HOST_MODE_READ);
        if (h >= 0) hostClose(h);
        callsSeen = r.calls.size();
        // A swap on this thread changes nothing on the installing one.
        Recorder mine("mine");
        mine.swap();
    });
    other.join();
    EXPECT_EQ(otherThreadOwn, 1);
    EXPECT_EQ(callsSeen, 0u);
    useEveryOperation();
    EXPECT_EQ(r.calls.size(), 5u);
    r.swap();
}

}  // namespace
