// A save onto a file system that runs out of space: a small tmpfs mounted
// for the test (root only; elsewhere the fault sweep's short writes stand
// for it). Whatever amount of space is left, the save reports
// FLT_ERR_WRITE and the three old pages stay as they were.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/format_codes.h"
#include "kernel/kernel_diagnostics.h"
#include "support/host_rig.h"
#include "support/save_rig.h"
#include "support_libtiff/save_oracle.h"
#include "support_libtiff/saved_file.h"

namespace testkit {
namespace {

// A tmpfs of a few pages at a directory of its own, unmounted at the end.
class SmallFileSystem {
public:
    explicit SmallFileSystem(size_t bytes) {
        if (geteuid() != 0) return;
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) umount(dir_.path().c_str());
    }
    bool mounted() const { return mounted_; }
    std::string file(const std::string& name) const { return dir_.file(name); }

    // Fills the free space with a file, then gives `spare` bytes back.
    void fillLeaving(size_t spare) {
        const std::string filler = file("filler");
        std::vector<char> block(4096, 'f');
        {
            std::ofstream out(filler, std::ios::binary);
            while (out.write(block.data(), std::streamsize(block.size()))) {}
        }
        std::error_code ec;
        const auto size = std::filesystem::file_size(filler, ec);
        std::filesystem::resize_file(filler, size > spare ? size - spare : 0, ec);
    }

private:
    TempDir dir_;
    bool mounted_ = false;
};

TEST(SaveFullDisk, RunningOutOfSpaceFailsTheSaveAndKeepsTheOldPages) {
    // About 108 KB of noise: more than the space left, coded or not.
    RowPicture picture = makePicture(300, 120, 24, 6);
    std::mt19937 noise(6);
    for (uint8_t& b : picture.rows) b = uint8_t(noise());
    for (const int32_t format : {int32_t(FMT_TIF), int32_t(FMT_TIF_CMYK), int32_t(FMT_TIF_LZW),
                                 int32_t(FMT_TIF_PACKBITS)}) {
        for (const size_t spare : {size_t(0), size_t(4096), size_t(16384), size_t(65536)}) {
            SCOPED_TRACE(std::string(formatName(uint32_t(format))) + ", " + std::to_string(spare) + " bytes spare");
            SmallFileSystem fs(128 * 1024);
            if (!fs.mounted()) GTEST_SKIP() << "no tmpfs to fill (not root)";
            const std::string path = fs.file("pages.tif");
            ASSERT_TRUE(writeLibtiffPages(path, 3, false));
            std::vector<uint8_t> before;
            {
                std::ifstream in(path, std::ios::binary);
                before.assign(std::istreambuf_iterator<char>(in), {});
            }
            fs.fillLeaving(spare);

            KernelCounters start{};
            kernelGetCounters(&start);
            SaveRig call(path, picture, format);
            call.page(2).optionFlags(OPT_INSERT_PAGE);
            EXPECT_EQ(call.run(), FLT_ERR_WRITE);
            KernelCounters end{};
            kernelGetCounters(&end);
            EXPECT_EQ(end.liveBlocks, start.liveBlocks);
            EXPECT_EQ(end.openHandles, start.openHandles);

            std::vector<uint8_t> after;
            {
                std::ifstream in(path, std::ios::binary);
                after.assign(std::istreambuf_iterator<char>(in), {});
            }
            ASSERT_GE(after.size(), before.size());
            EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
            const SavedFile saved = readSavedFile(path);
            ASSERT_EQ(saved.pages.size(), 3u);
            for (int page = 1; page <= 3; ++page)
                EXPECT_EQ(saved.pages[size_t(page - 1)].samples, basePageRows(page));
        }
    }
}

}  // namespace
}  // namespace testkit
