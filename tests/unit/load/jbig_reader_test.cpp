// The load driver's JBIG path on every platform: without the JBIG sibling
// (the Windows build has none) a JBIG page fails with FLT_ERR_NO_JBIG_CODEC
// after the bitmap was described, as for any missing sibling; with it, the
// sibling's answer comes back. Either way the request is the host's again
// and nothing is left behind. (The decoding itself is tested against
// libtiff in tests/differential.)
#include <gtest/gtest.h>

#include "frame/entry_points.h"
#include "frame/module_state.h"
#include "kernel/kernel_diagnostics.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support/tiff_builder.h"

namespace testkit {
namespace {

// A JBIG page whose strip is no BIE: the sibling refuses it.
std::vector<uint8_t> jbigPageOfNoBie(uint16_t fillOrder) {
    TiffBuilder builder;
    const BlobRef strip = builder.addBlob(patternBytes(64, 3));
    IfdBuilder& ifd = builder.addIfd();
    ifd.add(256, Type::Long, {40})
        .add(257, Type::Long, {10})
        .add(258, Type::Short, {1})
        .add(259, Type::Short, {34661})
        .add(262, Type::Short, {0})
        .add(266, Type::Short, {fillOrder})
        .add(273, Type::Long, {strip})
        .add(274, Type::Short, {3})
        .add(278, Type::Long, {10})
        .add(279, Type::Long, {Value::sizeOf(strip)});
    return builder.build();
}

TEST(JbigReader, AnswersForTheSiblingAndGivesTheRequestBack) {
    const Status expected = jbigSibling().load ? FLT_ERR_FORMAT : FLT_ERR_NO_JBIG_CODEC;
    for (uint16_t fillOrder : {1, 2}) {
        SCOPED_TRACE(fillOrder);
        TempFile file(jbigPageOfNoBie(fillOrder));
        LoadCall call(file.path(), 40, 10, 1);
        call.colorCount(2);
        HostBitmap* const bitmap = call.request()->bitmap;
        const RowCallback callback = call.request()->rowCallback;
        EXPECT_EQ(runWithoutFaults([&] { return fltLoad(call.request()); }, {expected}), expected);
        EXPECT_EQ(call.request()->bitmap, bitmap);
        EXPECT_EQ(call.request()->rowCallback, callback);
        EXPECT_TRUE(call.rows().deliveries().empty());
        EXPECT_TRUE(kernelFileHooksAreOwn()) << "the strip view stayed installed";
        // The page was described before the hand-off: orientation, the
        // bilevel palette of a WhiteIsZero page.
        EXPECT_EQ(call.bitmap().viewPerspective, 3);
        EXPECT_EQ(call.bitmap().colorCount, 2);
        // The sibling is told how the strip's bits are ordered only when
        // there is one to tell.
        if (jbigSibling().load) {
            EXPECT_EQ(call.request()->options.optionFlags & OPT_REVERSED_BITS,
                      fillOrder == 2 ? uint32_t(OPT_REVERSED_BITS) : 0u);
        }
    }
}

}  // namespace
}  // namespace testkit
