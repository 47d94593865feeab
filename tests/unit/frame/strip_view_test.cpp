#include <gtest/gtest.h>

#include "host/host_file.h"
#include "host/strip_view.h"
#include "kernel/kernel_diagnostics.h"
#include "support/host_rig.h"

namespace {

// What a sibling sees of its "file" through the view.
struct SiblingView {
    int32_t size = 0, atStart = 0, afterSeek = 0, closeAnswer = 0;
    uint8_t first = 0, third = 0;
    uint32_t firstRead = 0, thirdRead = 0;
};
SiblingView seen;

// The order of calls tells offsets apart: with a view starting at 40 the first read gives byte 40,
// and after the rewind and a step of 2 the next gives byte 42. The odd return value shows that the
// entry's own answer is passed back.
int32_t FLT_STDCALL siblingEntry(void*) {
    const int32_t handle = hostOpen("ignored", HOST_OPEN_READ, HOST_MODE_READ);
    seen.firstRead = hostRead(handle, &seen.first, 1);
    seen.size = hostSeek(handle, 0, HOST_SEEK_END);
    seen.atStart = hostSeek(handle, 0, HOST_SEEK_SET);
    seen.afterSeek = hostSeek(handle, 2, HOST_SEEK_CUR);
    seen.thirdRead = hostRead(handle, &seen.third, 1);
    seen.closeAnswer = hostClose(handle);
    return -42;
}

TEST(StripView, ShowsOneStripAsAFileOfItsOwn) {
    std::vector<uint8_t> bytes(100);
    // Each byte holds its own offset, so a value read back names the position it came from.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    testkit::TempFile file(bytes);
    const int32_t handle = hostOpen(file.c_str(), HOST_OPEN_READ, HOST_MODE_READ);
    ASSERT_GE(handle, 0);

    seen = {};
    EXPECT_EQ(runWithStripView(siblingEntry, nullptr, handle, 40, 25), -42);
    EXPECT_EQ(seen.first, 40);
    EXPECT_EQ(seen.size, 25);
    EXPECT_EQ(seen.atStart, 0);
    EXPECT_EQ(seen.afterSeek, 2);
    EXPECT_EQ(seen.third, 42);
    EXPECT_EQ(kernelFileHooksAreOwn(), 1);

    // Closing through the view left the file open for the module.
    uint8_t byte = 0;
    EXPECT_TRUE(seekTo(handle, 7));
    EXPECT_EQ(hostRead(handle, &byte, 1), 1u);
    EXPECT_EQ(byte, 7);

    // Without a length, the end is the file's end.
    seen = {};
    runWithStripView(siblingEntry, nullptr, handle, 40, kNoViewLength);
    // 100 bytes in the file less the 40 before the view.
    EXPECT_EQ(seen.size, 60);
    hostClose(handle);
}

TEST(StripView, FailedSeeksStayFailures) {
    testkit::TempFile file(std::vector<uint8_t>(10, 1));
    const int32_t handle = hostOpen(file.c_str(), HOST_OPEN_READ, HOST_MODE_READ);
    StripView view = {stripViewOpen, stripViewSeek, stripViewClose, handle, 4, 6, nullptr};
    view.contextSlot = &view;
    // The call exchanges hooks: afterwards the view's slots hold the hooks that were installed
    // before, so the same call again puts them back.
    hostSwapFileHooks(&view.openSlot, nullptr, nullptr, &view.seekSlot, &view.closeSlot,
                      &view.contextSlot);
    const int32_t result = hostSeek(handle, -100, HOST_SEEK_CUR);
    hostSwapFileHooks(&view.openSlot, nullptr, nullptr, &view.seekSlot, &view.closeSlot,
                      &view.contextSlot);
    EXPECT_LT(result, 0);
    hostClose(handle);
}

}  // namespace
