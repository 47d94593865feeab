// CIELab -> RGB. The lightness and the two opponent axes go through the
// inverse CIELab companding (the cube, with no linear segment near black) to
// X, Y, Z scaled to the sample range, then through a fixed matrix to RGB.
//
// The results must match the stored pixels of existing readers bit for bit,
// so the arithmetic is pinned down: double precision throughout, except the
// constants below that are single-precision values and X, which is rounded
// to single precision; the sums are formed in the order written.

#include "codec/colour_conversions.h"
#include "codec/sample16.h"

namespace {

// Constants shared by all forms.
constexpr double kOneOver116 = static_cast<double>(1.0f / 116.0f);
constexpr double kRedFromX = static_cast<double>(1.91f);
constexpr double kGreenFromX = static_cast<double>(0.984f);
constexpr double kBlueFromX = static_cast<double>(0.058f);

static_assert(kOneOver116 == 0.008620689623057842);
static_assert(kRedFromX == 1.909999966621399);
static_assert(kGreenFromX == 0.984000027179718);
static_assert(kBlueFromX == 0.057999998331069946);

// Per sample width: lightness scale, the a* and b* factors, the X, Y, Z
// scales (white point 0.981, 1, 1.177 of full scale) and the sample maximum.
struct LabScale {
    double lightness;
    double a;
    double b;
    double x;
    double y;
    double z;
    int32_t max;
};

constexpr LabScale kLab8 = {
    static_cast<double>(1.0f / 255.0f),
    static_cast<double>(0.002f),
    static_cast<double>(-0.005f),
    static_cast<double>(250.155f),
    255.0,
    static_cast<double>(300.135f),
    255,
};

constexpr LabScale kLab16 = {
    static_cast<double>(1.0f / 65535.0f),
    static_cast<double>(0.002f / 256.0f),
    static_cast<double>(-0.005f / 256.0f),
    static_cast<double>(64289.8359375f),
    65535.0,
    static_cast<double>(77134.6953125f),
    65535,
};

static_assert(kLab8.lightness == 0.003921568859368563);
static_assert(kLab16.lightness == 1.5259021893143654e-05);
static_assert(kLab16.a == 7.812500371073838e-06);
static_assert(kLab16.b == -1.9531249563442543e-05);

struct Rgb {
    int32_t r, g, b;
};

// The palette form sums the terms of blue in another order than the row
// forms; both orders are kept because each rounds differently.
enum class BlueOrder { Row, Palette };

// Truncation toward zero, then clamping to 0..max; the comparisons come
// first so that no out-of-range double is ever converted to an integer.
inline int32_t toSample(double v, int32_t max) {
    if (v >= max)
        return max;
    if (v < 1.0)
        return 0;
    return static_cast<int32_t>(v);
}

// 32-bit x86 without SSE keeps doubles in 80-bit registers and would round
// differently; evaluate this function in SSE registers there.
#if defined(__i386__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target("sse2,fpmath=sse")))
#endif
Rgb labToRgb(uint32_t lightness, int32_t a, int32_t b, const LabScale& s, BlueOrder order) {
    const double fy = (static_cast<double>(lightness * 100u) * s.lightness + 16.0) * kOneOver116;
    const double fx = a * s.a + fy;
    const double fz = b * s.b + fy;
    const double x = static_cast<float>(fx * fx * fx * s.x);
    const double y = fy * fy * fy * s.y;
    const double z = fz * fz * fz * s.z;
    const double red = (-0.289 * z - 0.534 * y) + kRedFromX * x;
    const double green = (-0.028 * z - kGreenFromX * x) + 1.999 * y;
    const double blue = order == BlueOrder::Row ? (-0.119 * y + 0.902 * z) + kBlueFromX * x
                                                : (-0.119 * y + kBlueFromX * x) + 0.902 * z;
    return {toSample(red, s.max), toSample(green, s.max), toSample(blue, s.max)};
}

}  // namespace

void labToRgb8(uint8_t* row, int32_t pixelCount, int32_t step) {
    if (step < 3)
        return;
    for (int32_t i = 0; i < pixelCount; ++i) {
        uint8_t* p = row + static_cast<int64_t>(i) * step;
        const Rgb c = labToRgb(p[0], static_cast<int8_t>(p[1]), static_cast<int8_t>(p[2]), kLab8,
                               BlueOrder::Row);
        p[0] = static_cast<uint8_t>(c.r);
        p[1] = static_cast<uint8_t>(c.g);
        p[2] = static_cast<uint8_t>(c.b);
    }
}

void labToRgb16(uint8_t* row, int32_t pixelCount, int32_t step) {
    if (step < 3)
        return;
    for (int32_t i = 0; i < pixelCount; ++i) {
        uint8_t* p = row + static_cast<int64_t>(i) * step * 2;
        const Rgb c = labToRgb(loadSample16(p), static_cast<int16_t>(loadSample16(p + 2)),
                               static_cast<int16_t>(loadSample16(p + 4)), kLab16, BlueOrder::Row);
        storeSample16(p, c.r);
        storeSample16(p + 2, c.g);
        storeSample16(p + 4, c.b);
    }
}

void labPaletteToRgb(uint8_t* entries, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* e = entries + static_cast<int64_t>(i) * 4;
        const Rgb c = labToRgb(e[2], static_cast<int8_t>(e[1]), static_cast<int8_t>(e[0]), kLab8,
                               BlueOrder::Palette);
        e[2] = static_cast<uint8_t>(c.r);
        e[1] = static_cast<uint8_t>(c.g);
        e[0] = static_cast<uint8_t>(c.b);
    }
}
