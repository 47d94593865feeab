// The fuzz targets' in-memory file as the host's only file, under the module
// and under the sibling the module delegates to. During a delegation the
// host's read hook receives the strip view as its context: the page must
// still come out as it does from a real file.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/entry_points.h"
#include "fuzz/memory_file.h"
#include "kernel/kernel_diagnostics.h"
#include "support/host_rig.h"
#include "support/private_format.h"
#include "support/tiff_builder.h"

namespace {

TEST(MemoryFile, ServesAPrivatePageThroughTheSiblingAsARealFileDoes) {
    const testkit::PrivateImage image = testkit::privatePicture(33, 7, 24, 4);
    testkit::TiffBuilder builder(testkit::ByteOrder::Little);
    testkit::addPrivatePage(builder, image,
                            testkit::privateFile(image, testkit::PrivateRows::RunLength), 34710);
    const std::vector<uint8_t> bytes = builder.build();

    testkit::TempFile tiff(bytes, "private.tif");
    testkit::InfoCall realInfo(tiff.path());
    ASSERT_EQ(fltInfo(realInfo.request()), FLT_OK);
    const FileInfoRecord& expected = realInfo.info();
    testkit::LoadCall realLoad(tiff.path(), expected.width, expected.height, expected.bitsPerPixel);
    ASSERT_EQ(fltLoad(realLoad.request()), FLT_OK);

    KernelCounters before, after;
    kernelGetCounters(&before);
    testkit::LoadCall memoryLoad("fuzz.tif", expected.width, expected.height,
                                 expected.bitsPerPixel);
    {
        MemoryFile file(bytes.data(), bytes.size());
        FileInfoRecord info = {};
        InfoRequest request = {};
        request.fileName = "fuzz.tif";
        request.fileHandle = MemoryFile::kHandle;
        request.info = &info;
        EXPECT_EQ(fltInfo(&request), FLT_OK);
        EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0);

        EXPECT_EQ(fltLoad(memoryLoad.request()), FLT_OK);
        EXPECT_EQ(memoryLoad.rows().image(), realLoad.rows().image());
        EXPECT_EQ(memoryLoad.rows().problems(), "");
        EXPECT_EQ(file.openCount(), 0);
    }
    EXPECT_TRUE(kernelFileHooksAreOwn());
    kernelGetCounters(&after);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.openHandles, before.openHandles);
}

}  // namespace
