// The size helpers at the ceiling of a host size (2^31 - 1) and where a
// 32-bit size_t or uint32_t would wrap: a size that does not fit is
// refused, never wrapped into a small one.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "host/sizes.h"

namespace {

// Held in 64 bits so that kMax + 1 and kMax * 8 reach the helpers as they are instead of wrapping
// in the test itself.
constexpr uint64_t kMax = 0x7FFFFFFF;

// As text, a refusal and a size of 0 stay distinct, and a mismatch prints both sides readably.
std::string shown(const std::optional<uint32_t>& v) { return v ? std::to_string(*v) : "refused"; }

// The helper runs while the list is being built, so got already holds its answer when the
// comparing starts.
struct SizeCase {
    const char* name;
    std::optional<uint32_t> got;
    std::optional<uint32_t> expected;
};

// A wrong row does not stop the loop; every row is compared and reported under its name.
void expectAll(std::initializer_list<SizeCase> cases) {
    for (const SizeCase& c : cases)
        EXPECT_EQ(shown(c.got), shown(c.expected)) << c.name;
}

// The limit applies to the product, not to the factors: 2^40 times 0 is accepted as 0. 46340
// squared is 2147395600 and fits, while 46341 squared is 2147488281 and does not. With three
// factors the last one can tip it: 0x8000 x 0x8000 is 2^30, and doubling that gives 2^31, one past
// the ceiling.
TEST(Sizes, ProductsFitTheCeilingOrAreRefused) {
    expectAll({
        {"the ceiling itself", checkedProduct(kMax, 1), uint32_t(kMax)},
        {"one past the ceiling", checkedProduct(0x40000000, 2), std::nullopt},
        {"2^16 x 2^16 (0 in 32 bits)", checkedProduct(0x10000, 0x10000), std::nullopt},
        {"0x10001 x 0xFFFF (0xFFFFFFFF)", checkedProduct(0x10001, 0xFFFF), std::nullopt},
        {"3 x 0x55555555 (past 2^32)", checkedProduct(3, 0x55555555), std::nullopt},
        {"a 64-bit factor", checkedProduct(uint64_t(1) << 33, 1), std::nullopt},
        {"a 64-bit factor times 0", checkedProduct(uint64_t(1) << 40, 0), 0u},
        {"0 times a 64-bit factor", checkedProduct(0, uint64_t(1) << 40), 0u},
        {"largest square", checkedProduct(46340, 46340), 2147395600u},
        {"one past it", checkedProduct(46341, 46341), std::nullopt},
        {"three factors at the ceiling", checkedProduct(kMax, 1, 1), uint32_t(kMax)},
        {"three factors wrapping 2^32", checkedProduct(0x800, 0x800, 0x400), std::nullopt},
        {"three factors, the last too many", checkedProduct(0x8000, 0x8000, 2), std::nullopt},
        {"three factors, 0x7FFF x 0x10001 x 1", checkedProduct(0x7FFF, 0x10001, 1), 0x7FFF7FFFu},
    });
}

// A term above the ceiling is refused even when the other is 0, because the sum is then too large
// as well. The 2^63 row catches a helper that adds first and compares afterwards: the 64-bit sum
// would be 0 and look acceptable.
TEST(Sizes, SumsFitTheCeilingOrAreRefused) {
    expectAll({
        {"to the ceiling", checkedSum(kMax - 1, 1), uint32_t(kMax)},
        {"one past", checkedSum(kMax, 1), std::nullopt},
        {"0xFFFFFFFF + 1 (0 in 32 bits)", checkedSum(0xFFFFFFFF, 1), std::nullopt},
        {"1 + 0xFFFFFFFF", checkedSum(1, 0xFFFFFFFF), std::nullopt},
        {"a term above the ceiling and 0", checkedSum(kMax + 1, 0), std::nullopt},
        {"2^63 + 2^63 (0 in 64 bits)", checkedSum(uint64_t(1) << 63, uint64_t(1) << 63), std::nullopt},
        {"0 + 0", checkedSum(0, 0), 0u},
    });
}

// Bits are rounded up to whole bytes: 3 pixels of 3 bits are 9 bits, so 2 bytes. The padded form
// then rounds up to a multiple of 4, so 5 bytes become 8. Padding can itself cross the ceiling:
// kMax - 2 is 2147483645 bytes and fits when packed, but its next multiple of 4 is 2147483648.
TEST(Sizes, RowsFitTheCeilingOrAreRefused) {
    expectAll({
        {"1 bit x 8 x (2^31 - 1) pixels", packedRowBytes(kMax * 8, 1), uint32_t(kMax)},
        {"one bit more", packedRowBytes(kMax * 8 + 1, 1), std::nullopt},
        {"24 bits, the widest row", packedRowBytes(715827882, 24), 2147483646u},
        {"24 bits, one pixel more", packedRowBytes(715827883, 24), std::nullopt},
        {"2^32 - 1 pixels of 1 bit", packedRowBytes(0xFFFFFFFF, 1), 536870912u},
        {"2^32 - 1 pixels of 8 bits", packedRowBytes(0xFFFFFFFF, 8), std::nullopt},
        {"2^29 pixels of 32 bits (0 in 32 bits)", packedRowBytes(uint64_t(1) << 29, 32), std::nullopt},
        {"2^32 - 1 pixels of 64 bits", packedRowBytes(0xFFFFFFFF, 64), std::nullopt},
        {"2^61 pixels of 8 bits (0 in 64 bits)", packedRowBytes(uint64_t(1) << 61, 8), std::nullopt},
        {"no bits", packedRowBytes(0xFFFFFFFF, 0), 0u},
        {"no pixels", packedRowBytes(0, 64), 0u},
        {"partial byte", packedRowBytes(3, 3), 2u},
        {"padded to 4", paddedRowBytes(5, 8), 8u},
        {"padded, the largest multiple of 4", paddedRowBytes(kMax - 3, 8), uint32_t(kMax - 3)},
        {"padded past the ceiling", paddedRowBytes(kMax - 2, 8), std::nullopt},
        {"padded, the packed row already refused", paddedRowBytes(kMax + 1, 8), std::nullopt},
    });
}

}  // namespace
