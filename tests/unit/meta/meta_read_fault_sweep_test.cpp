// Fault sweeps over comment and tag reading: whichever allocation, open,
// read or seek fails, the call releases everything, closes the file and
// names an I/O failure; a value it does answer is the right one.
#include <gtest/gtest.h>

#include <cstring>

#include "meta/comment_catalogue.h"
#include "qxtif/entry_points.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support/meta_calls.h"
#include "support/tiff_builder.h"

namespace testkit {
namespace {

// A status no entry point answers: the scenario got a wrong value.
constexpr Status kWrongValue = -9999;

const std::vector<Status> kFailures = {FLT_ERR_NOMEM, FLT_ERR_OPEN, FLT_ERR_READ, FLT_ERR_SEEK,
                                       FLT_ERR_FORMAT};

std::vector<Status> allowedWith(Status success) {
    std::vector<Status> allowed = kFailures;
    allowed.push_back(success);
    return allowed;
}

// Every sweep ended on a clean run that answered the value, after failing
// at least the open, a seek and a read.
void expectSwept(const std::vector<SweepResult>& results, Status success, const std::string& what) {
    for (const SweepResult& r : results) {
        EXPECT_EQ(r.cleanStatus, success) << what << " " << faultKindName(r.kind);
        if (r.kind != KERNEL_FAULT_ALLOC && r.kind != KERNEL_FAULT_WRITE) {
            EXPECT_GE(r.faults(), 1u) << what << " " << faultKindName(r.kind);
        }
    }
}

// Two pages (the walk has a link to follow); the second with a long text,
// an Exif and a GPS directory, and an array of many LONGs.
std::vector<uint8_t> sweepFile(ByteOrder order) {
    TiffBuilder b(order);
    b.addIfd().add(256, Type::Short, {1});
    IfdBuilder& page = b.addIfd();
    IfdBuilder& exif = b.addDetachedIfd();
    IfdBuilder& gps = b.addDetachedIfd();
    std::vector<Value> longs;
    for (uint32_t i = 0; i < 100; ++i) longs.push_back(Value(i * 7919u));
    page.add(256, Type::Short, {2})
        .add(273, Type::Long, longs)
        .addAscii(315, "an artist of some length")
        .add(34665, Type::Long, {exif.offsetValue()})
        .add(34853, Type::Long, {gps.offsetValue()});
    exif.add(33434, Type::Rational, {1, 250}).add(41486, Type::Rational, {100, 1}).add(41488, Type::Short, {3});
    gps.add(2, Type::Rational, {51, 1, 30, 1, 1250, 100});
    return b.build();
}

struct CommentCase {
    uint32_t id;
    std::vector<uint8_t> expected;
};

TEST(MetaReadFaultSweep, CommentsReleaseEverythingAndNeverAnswerWrongly) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        TempFile file(sweepFile(order));
        const std::string artist = "an artist of some length";
        const CommentCase cases[] = {
            {CMT_ARTIST, std::vector<uint8_t>(artist.c_str(), artist.c_str() + artist.size() + 1)},
            {CMT_EXIF_FOCAL_PLANE_XRES, {0x38, 0x63, 0, 0, 100, 0, 0, 0}},  // 25400/100
            {CMT_GPS_LATITUDE, {51, 0, 0, 0, 1, 0, 0, 0, 30, 0, 0, 0, 1, 0, 0, 0,
                                0xE2, 0x04, 0, 0, 100, 0, 0, 0}},
        };
        for (const CommentCase& c : cases) {
            std::vector<uint8_t> buffer(c.expected.size());
            const auto results = faultSweepAll(
                [&]() {
                    std::fill(buffer.begin(), buffer.end(), 0);
                    CommentRequest r = commentRequest(file.c_str(), c.id, 2, buffer.data(),
                                                      uint32_t(buffer.size()));
                    const Status status = fltComment(&r);
                    if (status > 0 && buffer != c.expected) return kWrongValue;
                    return status;
                },
                allowedWith(Status(c.expected.size())), commentName(c.id));
            expectSwept(results, Status(c.expected.size()), commentName(c.id));
        }
    }
}

TEST(MetaReadFaultSweep, TagsReleaseEverythingAndNeverAnswerWrongly) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        TempFile file(sweepFile(order));
        std::vector<uint32_t> expected(100);
        for (uint32_t i = 0; i < 100; ++i) expected[i] = i * 7919u;
        std::vector<uint32_t> buffer(100);
        const auto results = faultSweepAll(
            [&]() {
                std::fill(buffer.begin(), buffer.end(), 0);
                uint16_t type = 0;
                uint32_t count = 0;
                TagRequest r = tagRequest(file.c_str(), 273, 2, &type, &count, buffer.data());
                const Status status = fltGetTag(&r);
                if (status == FLT_OK && (buffer != expected || type != 4 || count != 100))
                    return kWrongValue;
                return status;
            },
            allowedWith(FLT_OK), "StripOffsets");
        expectSwept(results, FLT_OK, "StripOffsets");
    }
}

}  // namespace
}  // namespace testkit
