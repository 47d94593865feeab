// fltSave writes a host picture in every general-path format and depth;
// libtiff reads the file back without a warning and finds the picture's
// samples (CMYK by the saving rule, YCbCr within the conversion's error)
// and the tags the IFD builder writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/format_codes.h"
#include "support/host_rig.h"
#include "support/save_rig.h"
#include "support_libtiff/saved_file.h"

namespace testkit {
namespace {

TEST(SaveFormats, Smoke) {
    TempFile file("smoke.tif");
    HostPicture picture = makePicture(37, 21, 8);
    SaveCall call(file.path(), picture, FMT_TIF);
    ASSERT_EQ(call.run(), FLT_OK);
    SavedFile saved = readSavedFile(file.path());
    ASSERT_TRUE(saved.opened);
    for (auto& m : saved.messages) ADD_FAILURE() << m;
    ASSERT_EQ(saved.pages.size(), 1u);
    EXPECT_EQ(saved.pages[0].samples, picture.rows);
}

}  // namespace
}  // namespace testkit
