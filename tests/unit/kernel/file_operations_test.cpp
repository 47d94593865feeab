// The kernel's file operations over real files: the three open flags, seek
// answers, transfer counts, and the handle count.
#include <gtest/gtest.h>

#include <cstring>

#include "qxtif/host_kernel.h"
#include "scratch_file.h"

namespace {

using namespace kernel_test;

// Runs the host's open, seek, read, write and close calls against real files in a scratch folder
// that comes anew with each test's fixture. A test puts a starting file there, works on it through
// a handle and closes the handle; where contents matter, it then reads the file back by name. The
// return values carry both results and failures, so they are what most checks look at. Kernel
// counters are compared with a snapshot taken earlier in the same test, not with zero.
class KernelFileOperations : public ::testing::Test {
protected:
    ScratchFolder folder;
};

TEST_F(KernelFileOperations, OpenFlagsDecideExistenceAndAccess) {
    std::string existing = folder.write("existing.bin", countingBytes(100));
    // No row of the table creates this file, so it stays missing for every case that names it.
    std::string missing = folder.path("missing.bin");
    struct Case {
        const char* what;
        const std::string* name;
        uint32_t flags;
        bool opens;
        bool writes;
        // The -1 of a refused row is a filler: the loop moves on before comparing it.
        int64_t sizeAfterOpen;
    } cases[] = {
        {"read existing", &existing, HOST_OPEN_READ, true, false, 100},
        {"read missing", &missing, HOST_OPEN_READ, false, false, -1},
        {"read-write existing", &existing, HOST_OPEN_READ_WRITE, true, true, 100},
        {"read-write missing", &missing, HOST_OPEN_READ_WRITE, false, false, -1},
        {"create over existing truncates", &existing, HOST_OPEN_CREATE, true, true, 0},
        {"unknown flags", &existing, 0x8001, false, false, -1},
        {"no flags", &existing, 0, false, false, -1},
        {"create bits without 0x8000", &existing, 0x0302, false, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier rows change the file: the read-write row leaves 101 bytes and the create row
        // truncates it. Writing the 100 bytes again keeps the rows independent of their order.
        folder.write("existing.bin", countingBytes(100));
        int32_t h = hostOpen(c.name->c_str(), c.flags, HOST_MODE_READ);
        if (!c.opens) {
            EXPECT_LT(h, 0);
            continue;
        }
        ASSERT_GE(h, 0);
        // The answer of a seek to the end is the file's size. It also leaves the position there,
        // so the write below appends instead of overwriting.
        EXPECT_EQ(hostSeek(h, 0, HOST_SEEK_END), c.sizeAfterOpen);
        unsigned char byte = 7;
        // A handle opened for reading answers a write with a count of 0, not with a negative code.
        EXPECT_EQ(hostWrite(h, &byte, 1), c.writes ? 1u : 0u);
        EXPECT_EQ(hostClose(h), 0);
    }
}

TEST_F(KernelFileOperations, CreateMakesAMissingFile) {
    std::string name = folder.path("new.bin");
    int32_t h = hostOpen(name.c_str(), HOST_OPEN_CREATE, HOST_MODE_WRITE);
    ASSERT_GE(h, 0);
    auto bytes = countingBytes(300);
    EXPECT_EQ(hostWrite(h, bytes.data(), 300), 300u);
    EXPECT_EQ(hostClose(h), 0);
    // Compared after the close, through a separate read by name, so the bytes must have reached
    // the file itself.
    EXPECT_EQ(ScratchFolder::read(name), bytes);
}

TEST_F(KernelFileOperations, OpenRefusesNullNamesAndFolders) {
    // Only the sign is checked: any negative handle means refused.
    EXPECT_LT(hostOpen(nullptr, HOST_OPEN_READ, HOST_MODE_READ), 0);
    EXPECT_LT(hostOpen(folder.path("").c_str(), HOST_OPEN_READ, HOST_MODE_READ), 0);
    EXPECT_LT(hostOpen(folder.path("").c_str(), HOST_OPEN_READ_WRITE, HOST_MODE_READ), 0);
}

TEST_F(KernelFileOperations, HandlesAreSmallDistinctAndCounted) {
    std::string name = folder.write("a.bin", countingBytes(10));
    KernelCounters before = kernelCounters();
    int32_t a = hostOpen(name.c_str(), HOST_OPEN_READ, HOST_MODE_READ);
    int32_t b = hostOpen(name.c_str(), HOST_OPEN_READ, HOST_MODE_READ);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_LT(a, 64);
    EXPECT_LT(b, 64);
    // openHandles goes down again with each close, while opens only adds up: after both closes the
    // first is back at its old value and the second is still 2 higher.
    EXPECT_EQ(kernelCounters().openHandles, before.openHandles + 2);
    // Each handle has its own position.
    unsigned char x = 0, y = 0;
    // Only a is moved, so a reads byte 5 while b still reads byte 0.
    EXPECT_EQ(hostSeek(a, 5, HOST_SEEK_SET), 5);
    EXPECT_EQ(hostRead(a, &x, 1), 1u);
    EXPECT_EQ(hostRead(b, &y, 1), 1u);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(hostClose(a), 0);
    EXPECT_EQ(hostClose(b), 0);
    EXPECT_EQ(kernelCounters().openHandles, before.openHandles);
    EXPECT_EQ(kernelCounters().opens, before.opens + 2);
}

TEST_F(KernelFileOperations, ClosedAndForeignHandlesFail) {
    std::string name = folder.write("a.bin", countingBytes(10));
    int32_t h = hostOpen(name.c_str(), HOST_OPEN_READ_WRITE, HOST_MODE_READ);
    ASSERT_GE(h, 0);
    ASSERT_EQ(hostClose(h), 0);
    unsigned char buffer[4] = {};
    // h is a number that was valid until its close. Nothing may be opened between that close and
    // this loop, since a new open could be given the same number.
    for (int32_t bad : {h, -1, -100, 1 << 20}) {
        SCOPED_TRACE(bad);
        // Reads and writes report a bad handle as 0 bytes, the same answer as at the end of a
        // file; seek and close answer -1.
        EXPECT_EQ(hostRead(bad, buffer, 4), 0u);
        EXPECT_EQ(hostWrite(bad, buffer, 4), 0u);
        EXPECT_EQ(hostSeek(bad, 0, HOST_SEEK_SET), -1);
        EXPECT_EQ(hostClose(bad), -1);
    }
}

TEST_F(KernelFileOperations, SeekAnswersTheNewPositionOrFailsInPlace) {
    std::string name = folder.write("a.bin", countingBytes(1000));
    int32_t h = hostOpen(name.c_str(), HOST_OPEN_READ, HOST_MODE_READ);
    ASSERT_GE(h, 0);
    // The rows share one handle, so each starts from the positionAfter of the row before and their
    // order matters: 1000 - 10 = 990, then 990 + 5 = 995, then 995 - 995 = 0.
    struct Step {
        int32_t offset;
        int32_t origin;
        // No valid position is negative, so -1 can't be mistaken for one. The largest position an
        // int32_t answer can hold is 0x7FFFFFFF, which is why one step further fails.
        int32_t answer;     // -1: fails
        int32_t positionAfter;
    } steps[] = {
        {0, HOST_SEEK_CUR, 0, 0},        // (0, 1) is the position
        {0, HOST_SEEK_END, 1000, 1000},  // (0, 2) is the size
        {-10, HOST_SEEK_END, 990, 990},
        {5, HOST_SEEK_CUR, 995, 995},
        {-995, HOST_SEEK_CUR, 0, 0},
        {123, HOST_SEEK_SET, 123, 123},
        {-1, HOST_SEEK_SET, -1, 123},     // below the start
        {-124, HOST_SEEK_CUR, -1, 123},
        {-1001, HOST_SEEK_END, -1, 123},
        {0, 3, -1, 123},                  // unknown origin
        {0, -1, -1, 123},
        {5000, HOST_SEEK_SET, 5000, 5000},  // beyond the end is a position
        {0x7FFFFFFF, HOST_SEEK_SET, 0x7FFFFFFF, 0x7FFFFFFF},
        {1, HOST_SEEK_CUR, -1, 0x7FFFFFFF},  // not representable
        {0x7FFFFFFF, HOST_SEEK_END, -1, 0x7FFFFFFF},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.offset << " from " << s.origin);
        EXPECT_EQ(hostSeek(h, s.offset, s.origin), s.answer);
        // Moving by 0 from the current position only asks for it, which shows that a failed seek
        // left the position where it was.
        EXPECT_EQ(hostSeek(h, 0, HOST_SEEK_CUR), s.positionAfter);
    }
    EXPECT_EQ(hostClose(h), 0);
}

TEST_F(KernelFileOperations, ReadsAndWritesCountTheBytesTransferred) {
    std::string name = folder.write("a.bin", countingBytes(100));
    int32_t h = hostOpen(name.c_str(), HOST_OPEN_READ_WRITE, HOST_MODE_WRITE);
    ASSERT_GE(h, 0);
    unsigned char buffer[200];
    // The file holds the values 0 to 99, so a byte that is still 0xEE was not written by a read.
    std::memset(buffer, 0xEE, sizeof(buffer));
    ASSERT_EQ(hostSeek(h, 90, HOST_SEEK_SET), 90);
    // From position 90 only 10 of the 50 bytes exist. They land in buffer[0] to buffer[9], and
    // buffer[10] must keep its fill.
    EXPECT_EQ(hostRead(h, buffer, 50), 10u);  // short at the end of the file
    EXPECT_EQ(buffer[0], 90);
    EXPECT_EQ(buffer[9], 99);
    EXPECT_EQ(buffer[10], 0xEE);
    EXPECT_EQ(hostRead(h, buffer, 50), 0u);
    EXPECT_EQ(hostRead(h, buffer, 0), 0u);
    // A write past the end extends the file, with a zero-filled gap.
    ASSERT_EQ(hostSeek(h, 110, HOST_SEEK_SET), 110);
    unsigned char tail[3] = {1, 2, 3};
    // Three bytes written at 110 end at 113; bytes 100 to 109 were never written and must read as
    // zero.
    EXPECT_EQ(hostWrite(h, tail, 3), 3u);
    EXPECT_EQ(hostSeek(h, 0, HOST_SEEK_CUR), 113);
    EXPECT_EQ(hostSeek(h, 0, HOST_SEEK_END), 113);
    EXPECT_EQ(hostWrite(h, tail, 0), 0u);
    EXPECT_EQ(hostClose(h), 0);
    auto bytes = ScratchFolder::read(name);
    ASSERT_EQ(bytes.size(), 113u);
    EXPECT_EQ(bytes[99], 99);
    EXPECT_EQ(bytes[105], 0);
    EXPECT_EQ(bytes[110], 1);
    EXPECT_EQ(bytes[112], 3);
}

TEST_F(KernelFileOperations, LargeTransfersArriveWhole) {
    // 3 << 20 is 3145728 bytes. A transfer cut into pieces must still answer with the full count
    // in one call.
    auto bytes = countingBytes(3 << 20);
    std::string name = folder.path("big.bin");
    int32_t h = hostOpen(name.c_str(), HOST_OPEN_CREATE, HOST_MODE_WRITE);
    ASSERT_GE(h, 0);
    EXPECT_EQ(hostWrite(h, bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
    // The handle from HOST_OPEN_CREATE can also read, so the data is checked without opening the
    // file again.
    ASSERT_EQ(hostSeek(h, 0, HOST_SEEK_SET), 0);
    std::vector<unsigned char> back(bytes.size());
    EXPECT_EQ(hostRead(h, back.data(), static_cast<uint32_t>(back.size())), back.size());
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(hostClose(h), 0);
}

TEST_F(KernelFileOperations, CallsAreCounted) {
    std::string name = folder.write("a.bin", countingBytes(10));
    KernelCounters before = kernelCounters();
    int32_t h = hostOpen(name.c_str(), HOST_OPEN_READ_WRITE, HOST_MODE_READ);
    ASSERT_GE(h, 0);
    unsigned char b[2];
    hostRead(h, b, 2);
    hostRead(h, b, 2);
    hostWrite(h, b, 2);
    hostSeek(h, 0, HOST_SEEK_SET);
    // The target would be -5, below the start, so this seek fails, yet it makes the second of the
    // two seeks counted below.
    hostSeek(h, -5, HOST_SEEK_SET);  // failed calls count too
    hostClose(h);
    KernelCounters after = kernelCounters();
    EXPECT_EQ(after.opens - before.opens, 1u);
    EXPECT_EQ(after.reads - before.reads, 2u);
    EXPECT_EQ(after.writes - before.writes, 1u);
    EXPECT_EQ(after.seeks - before.seeks, 2u);
}

}  // namespace
