/*
 * Replays recorded fltLoad calls and judges what they deliver. setupOf, putLoadSetup and
 * putLoadExpectation write a case; loadSetupFrom and makeLoadCall rebuild the call from it.
 * checkLoadCase then checks the status, the way the rows were delivered, their bytes and the
 * bitmap fields that the case names, while checkTwinCase runs two setups, kept under the prefixes
 * "a." and "b.", and demands equal results. A JBIG page on a machine without the JBIG sibling
 * leaves this path: its refusal is checked instead.
 */
#include "reference/load_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/tiff_builder.h"
#include "tiff/tiff_codes.h"

namespace reference {

using testkit::LoadCall;
using testkit::RowCollector;
using testkit::RowDelivery;

namespace {

struct BitmapFieldRow {
    const char* name;
    int64_t (*read)(const HostBitmap&);
};

// "signed" is a single bit of bitmapFlags under a name of its own, so a case can settle that bit
// without fixing the other flags.
const BitmapFieldRow kBitmapFields[] = {
    {"colorCount", [](const HostBitmap& b) -> int64_t { return b.colorCount; }},
    {"bitmapFlags", [](const HostBitmap& b) -> int64_t { return b.bitmapFlags; }},
    {"signed", [](const HostBitmap& b) -> int64_t { return (b.bitmapFlags & BITMAP_SIGNED) != 0; }},
    {"viewPerspective", [](const HostBitmap& b) -> int64_t { return b.viewPerspective; }},
    {"colorOrder", [](const HostBitmap& b) -> int64_t { return b.colorOrder; }},
    {"xResolution", [](const HostBitmap& b) -> int64_t { return b.xResolution; }},
    {"yResolution", [](const HostBitmap& b) -> int64_t { return b.yResolution; }},
};

// Returns null for an unknown name, which checkLoadCase reports as a failure.
const BitmapFieldRow* bitmapField(const std::string& name) {
    for (const BitmapFieldRow& row : kBitmapFields)
        if (name == row.name) return &row;
    return nullptr;
}

// A positive recorded rowBytes wins; otherwise rows are taken as packed to the setup's width and
// depth.
size_t rowBytesOf(const ReferenceCase& c, const LoadSetup& s) {
    const int64_t given = c.number("rowBytes");
    return given > 0 ? size_t(given) : testkit::packedRowBytes(s.width, s.depth);
}

// What is kept of one twin after its LoadCall has been destroyed at the end of the loop turn.
struct Loaded {
    Status status = FLT_OK;
    Bytes rows;
    std::vector<std::pair<int32_t, int32_t>> deliveries;
};

}  // namespace

// The prefix picks the twin whose compression is looked up; it is empty for a plain case.
bool needsMissingJbigSibling(const ReferenceCase& c, const std::string& prefix) {
    return c.number(prefix + "compression") == tiff::kJbig && !jbigSiblingPresent();
}

// Stands in for the recorded expectation: the error must be this one, and no row may have arrived
// before it.
void expectMissingJbigRefusal(Status status, const RowCollector& rows) {
    EXPECT_EQ(status, FLT_ERR_NO_JBIG_CODEC) << "a JBIG page without the JBIG sibling";
    EXPECT_TRUE(rows.deliveries().empty());
}

LoadSetup setupOf(LoadCall& call) {
    const LoadRequest& r = *call.request();
    const HostBitmap& b = call.bitmap();
    LoadSetup s;
    s.file = call.path();
    s.width = b.width;
    s.height = b.height;
    s.depth = b.bitsPerPixel;
    s.page = r.options.pageNumber;
    s.optionFlags = r.options.optionFlags;
    s.colorCount = call.hostColorCount();
    s.defaultX = r.options.defaultXResolution;
    s.defaultY = r.options.defaultYResolution;
    s.clip = r.clipEnabled != 0;
    s.clipLeft = r.clipLeft;
    s.clipTop = r.clipTop;
    s.clipWidth = r.clipWidth;
    s.clipHeight = r.clipHeight;
    s.viewWidth = r.viewWidth;
    s.viewHeight = r.viewHeight;
    s.callbackUser = r.callbackUser;
    return s;
}

void putLoadSetup(ReferenceCase& c, Corpus& corpus, const LoadSetup& s, const std::string& prefix) {
    c.setBytes(prefix + "file", testkit::readFileBytes(s.file), corpus);
    c.set(prefix + "width", s.width).set(prefix + "height", s.height).set(prefix + "depth", s.depth);
    c.set(prefix + "page", s.page).set(prefix + "options", s.optionFlags);
    c.set(prefix + "colorCount", s.colorCount);
    // One nonzero value is enough to write both, because the reader accepts only a list of two.
    if (s.defaultX || s.defaultY) c.setList(prefix + "defaultResolution", {s.defaultX, s.defaultY});
    // The list itself marks clipping as enabled, and its order is the one loadSetupFrom unpacks by
    // position.
    if (s.clip)
        c.setList(prefix + "clip", {s.clipLeft, s.clipTop, s.clipWidth, s.clipHeight, s.viewWidth,
                                    s.viewHeight});
    if (s.callbackUser) c.set(prefix + "callbackUser", s.callbackUser);
}

LoadSetup loadSetupFrom(const ReferenceCase& c, const Corpus& corpus, const std::string& prefix) {
    LoadSetup s;
    s.file = c.blobPath(prefix + "file", corpus);
    s.width = int32_t(c.number(prefix + "width"));
    s.height = int32_t(c.number(prefix + "height"));
    s.depth = int32_t(c.number(prefix + "depth"));
    // A case without a page key means the first page.
    s.page = int32_t(c.number(prefix + "page", 1));
    s.optionFlags = uint32_t(c.number(prefix + "options"));
    s.colorCount = int32_t(c.number(prefix + "colorCount"));
    const std::vector<int64_t> resolution = c.list(prefix + "defaultResolution");
    if (resolution.size() == 2) s.defaultX = int32_t(resolution[0]), s.defaultY = int32_t(resolution[1]);
    const std::vector<int64_t> clip = c.list(prefix + "clip");
    // Any other length leaves clipping off and the clip and view sizes at their defaults.
    if (clip.size() == 6) {
        s.clip = true;
        s.clipLeft = int32_t(clip[0]), s.clipTop = int32_t(clip[1]);
        s.clipWidth = int32_t(clip[2]), s.clipHeight = int32_t(clip[3]);
        s.viewWidth = int32_t(clip[4]), s.viewHeight = int32_t(clip[5]);
    }
    s.callbackUser = uint32_t(c.number(prefix + "callbackUser"));
    return s;
}

std::unique_ptr<LoadCall> makeLoadCall(const LoadSetup& s) {
    auto call = std::make_unique<LoadCall>(s.file, s.width, s.height, s.depth);
    call->page(s.page).optionFlags(s.optionFlags).colorCount(s.colorCount);
    call->defaultResolution(s.defaultX, s.defaultY).callbackUser(s.callbackUser);
    if (s.clip)
        call->clip(s.clipLeft, s.clipTop, s.clipWidth, s.clipHeight, s.viewWidth, s.viewHeight);
    return call;
}

void putLoadExpectation(ReferenceCase& c, Corpus& corpus, const LoadExpectation& e) {
    c.set("status", e.status);
    // Stride, first row and mask only describe the rows, so without rows they are not written.
    if (!e.rows.empty()) {
        c.setBytes("rows", e.rows, corpus);
        if (e.rowBytes) c.set("rowBytes", int64_t(e.rowBytes));
        if (e.firstRow) c.set("firstRow", e.firstRow);
        if (!e.mask.empty()) c.setBytes("mask", e.mask, corpus);
    }
    if (e.contract != Contract::Default) c.set("contract", int64_t(e.contract));
    for (const BitmapField& f : e.bitmap) c.set("bitmap." + f.name, f.value);
}

// Returns an empty string when the rows agree. `expected` may cover just part of the bitmap,
// starting at firstRow; a mask that is not empty must be as long as `expected`.
std::string rowDifference(const Bytes& got, const Bytes& expected, const Bytes& mask,
                          size_t rowBytes, int32_t firstRow) {
    const size_t from = size_t(firstRow) * rowBytes;
    // The first test keeps the unsigned subtraction from wrapping. With firstRow 2, rowBytes 5 and
    // 15 expected bytes, `from` is 10 and at least 25 bytes are needed.
    if (from > got.size() || got.size() - from < expected.size())
        return "the bitmap has " + std::to_string(got.size()) + " bytes of rows, " +
               std::to_string(from + expected.size()) + " expected";
    for (size_t i = 0; i < expected.size(); ++i) {
        // Only bits set in the mask count: F3 against F0 under mask F0 is no difference. Without a
        // mask all eight bits count.
        const uint8_t m = mask.empty() ? 0xFF : mask[i];
        if (((got[from + i] ^ expected[i]) & m) == 0) continue;
        std::ostringstream out;
        // The position counts from the top of the bitmap, not from firstRow: with `from` 10,
        // rowBytes 5 and i 7, byte 17 is row 3, byte 2.
        out << "first difference at row " << (from + i) / rowBytes << ", byte " << (from + i) % rowBytes
            << ": got " << int(got[from + i] & m) << ", expected " << int(expected[i] & m);
        return out.str();
    }
    return "";
}

std::string contractProblems(const RowCollector& rows, Contract contract, Status status) {
    // The contracts that depend on the outcome are first turned into fixed ones. A failed load may
    // deliver nothing by default, but under CompleteOnSuccess it may have delivered some rows,
    // none of them twice.
    if (contract == Contract::Default)
        contract = status == FLT_OK ? Contract::EveryRowOnce : Contract::NothingDelivered;
    if (contract == Contract::CompleteOnSuccess)
        contract = status == FLT_OK ? Contract::EveryRowOnce : Contract::NoRowTwice;
    switch (contract) {
    // True also asks for completeness; false lets a load stop partway.
    case Contract::EveryRowOnce: return rows.problems(true);
    case Contract::NoRowTwice: return rows.problems(false);
    case Contract::NothingDelivered:
        return rows.deliveries().empty() ? "" : std::to_string(rows.deliveries().size()) + " deliveries";
    default: return "";
    }
}

void checkLoadCase(const ReferenceCase& c, const CheckContext& context) {
    const LoadSetup setup = loadSetupFrom(c, context.corpus);
    std::unique_ptr<LoadCall> call = makeLoadCall(setup);
    ASSERT_TRUE(call->ready()) << "no host bitmap of " << setup.width << " x " << setup.height
                               << " at " << setup.depth << " bits";
    const Status status = context.module.load(call->request());
    // Comes before the recorded status is compared, because without the sibling that status cannot
    // be expected.
    if (needsMissingJbigSibling(c)) return expectMissingJbigRefusal(status, call->rows());
    const Status expected = Status(c.number("status"));
    // Rows and bitmap fields are judged only after the expected status, which may itself be an
    // error.
    ASSERT_EQ(status, expected) << "status " << testkit::describeStatus(status) << ", expected "
                                << testkit::describeStatus(expected);
    EXPECT_EQ(contractProblems(call->rows(), Contract(c.number("contract")), status), "");
    // A case may record no rows; then the status, the contract and any bitmap fields are what it
    // checks.
    if (c.has("rows")) {
        const size_t rowBytes = rowBytesOf(c, setup);
        EXPECT_EQ(rowDifference(call->rows().packedRows(rowBytes), c.bytes("rows", context.corpus),
                                c.bytes("mask", context.corpus), rowBytes,
                                int32_t(c.number("firstRow"))),
                  "");
    }
    for (const auto& [key, value] : c.fields()) {
        if (key.rfind("bitmap.", 0) != 0) continue;
        // "bitmap." is seven characters long, so the rest of the key is the field's name.
        const BitmapFieldRow* field = bitmapField(key.substr(7));
        if (!field) {
            ADD_FAILURE() << "unknown bitmap field " << key;
            continue;
        }
        EXPECT_EQ(field->read(call->bitmap()), std::stoll(value)) << key;
    }
}

void checkTwinCase(const ReferenceCase& c, const CheckContext& context) {
    Loaded twins[2];
    const char* prefixes[2] = {"a.", "b."};
    for (int i = 0; i < 2; ++i) {
        const LoadSetup setup = loadSetupFrom(c, context.corpus, prefixes[i]);
        std::unique_ptr<LoadCall> call = makeLoadCall(setup);
        ASSERT_TRUE(call->ready());
        twins[i].status = context.module.load(call->request());
        // One refused twin ends the whole case, as there is no pair left to compare.
        if (needsMissingJbigSibling(c, prefixes[i]))
            return expectMissingJbigRefusal(twins[i].status, call->rows());
        // A twin that fails may have delivered part of its rows, but still none twice.
        EXPECT_EQ(call->rows().problems(twins[i].status == FLT_OK), "") << "twin " << i + 1;
        // Copied out now, because `call` and its collector end with this turn of the loop.
        twins[i].rows = call->rows().packedRows(testkit::packedRowBytes(setup.width, setup.depth));
        for (const RowDelivery& d : call->rows().deliveries())
            twins[i].deliveries.emplace_back(d.firstRow, d.rowCount);
    }
    EXPECT_EQ(twins[0].status, Status(c.number("status")));
    // The first twin is held to the recorded status and the second to the first, so both must
    // match the record.
    EXPECT_EQ(twins[0].status, twins[1].status);
    EXPECT_TRUE(twins[0].rows == twins[1].rows) << "the twins' rows differ";
    // The blocks must agree in first row, row count and order, so equal pixels delivered in
    // different portions still fail.
    EXPECT_EQ(twins[0].deliveries, twins[1].deliveries);
}

}  // namespace reference
