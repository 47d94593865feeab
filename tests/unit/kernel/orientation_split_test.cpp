// hostSplitPerspective: the rotation each orientation code carries.
#include <gtest/gtest.h>

#include "qxtif/host_kernel.h"

namespace {

// Feeds orientation codes to hostSplitPerspective and checks the two values it writes: whether
// there is a turn, and its angle. Pure turns must survive the way back to a code; mirrors must
// report none.
struct Split {
    bool changed;
    int32_t angle;
};

Split split(int32_t code) {
    // Neither -5 is a valid answer, so an angle left unwritten fails the comparison.
    int32_t changed = -5, angle = -5;
    hostSplitPerspective(code, 0, &changed, &angle);
    return {changed != 0, angle};
}

// What saving makes of a reported angle.
int32_t codeForAngle(int32_t angle) {
    return angle == 0 ? 0 : angle == 90 ? 4 : angle == 180 ? 3 : 8;
}

TEST(KernelPerspective, PureRotationsComeBackAsTheirOwnCode) {
    // Code 3 gives 180, 4 gives 90 and 8 gives 270; the codes 6, -1 and 99 below count as no turn.
    for (int32_t code : {3, 4, 8}) {
        SCOPED_TRACE(code);
        Split s = split(code);
        EXPECT_TRUE(s.changed);
        EXPECT_EQ(codeForAngle(s.angle), code);
    }
}

TEST(KernelPerspective, MirrorsAloneAreNoChangeAndTransposesKeepTheirTurn) {
    // Codes as loading gives them for Orientation 1..8: 0, 1, 3, 2, 5, 4, 7, 8.
    struct Case {
        int32_t code;
        bool changed;
        int32_t angle;
    } cases[] = {
        {0, false, 0},  {1, false, 0},  {2, false, 0}, {5, true, 90},
        {7, true, 270}, {6, false, 0},  {-1, false, 0}, {99, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Split s = split(c.code);
        EXPECT_EQ(s.changed, c.changed);
        EXPECT_EQ(s.angle, c.angle);
    }
}

}  // namespace
