/*
 * Turns an fltInfo call into a recorded case and plays it back. For recording, setupOf reads a
 * prepared call, putInfoSetup stores its options with the bytes of the file, and
 * putInfoExpectation adds the status and an "info." key for each expected field. For checking,
 * infoSetupFrom and makeInfoCall rebuild the call, and checkInfoCase runs it and compares the
 * fields that the case names. Writer and reader meet only in the key names, so a key must be
 * changed on both sides.
 */
#include "reference/info_case.h"

#include <gtest/gtest.h>

#include "support/tiff_builder.h"

namespace reference {

using testkit::InfoCall;

namespace {

// Reads one field widened to int64_t, so that fields of different types go through one comparison.
struct InfoFieldRow {
    const char* name;
    int64_t (*read)(const FileInfoRecord&);
};

const InfoFieldRow kInfoFields[] = {
    {"format", [](const FileInfoRecord& r) -> int64_t { return r.format; }},
    {"width", [](const FileInfoRecord& r) -> int64_t { return r.width; }},
    {"height", [](const FileInfoRecord& r) -> int64_t { return r.height; }},
    {"bitsPerPixel", [](const FileInfoRecord& r) -> int64_t { return r.bitsPerPixel; }},
    {"imageSize", [](const FileInfoRecord& r) -> int64_t { return r.imageSize; }},
    {"viewPerspective", [](const FileInfoRecord& r) -> int64_t { return r.viewPerspective; }},
    {"colorOrder", [](const FileInfoRecord& r) -> int64_t { return r.colorOrder; }},
    {"pageNumber", [](const FileInfoRecord& r) -> int64_t { return r.pageNumber; }},
    {"totalPages", [](const FileInfoRecord& r) -> int64_t { return r.totalPages; }},
    {"xResolution", [](const FileInfoRecord& r) -> int64_t { return r.xResolution; }},
    {"yResolution", [](const FileInfoRecord& r) -> int64_t { return r.yResolution; }},
    {"infoFlags", [](const FileInfoRecord& r) -> int64_t { return r.infoFlags; }},
};

// The one field compared as text, and therefore not in the table above.
const char* kNameField = "compressionName";

}  // namespace

InfoSetup setupOf(InfoCall& call) {
    const InfoRequest& r = *call.request();
    InfoSetup s;
    s.file = call.path();
    s.page = r.options.pageNumber;
    s.optionFlags = r.options.optionFlags;
    // Without the block countPages stays -1, which differs from 0, a block whose bit is clear.
    if (r.options.extendedOptions)
        s.countPages = (r.options.extendedOptions[kExtendedCountPagesByte] & kExtendedCountPagesBit) != 0;
    return s;
}

void putInfoSetup(ReferenceCase& c, Corpus& corpus, const InfoSetup& s) {
    c.setBytes("file", testkit::readFileBytes(s.file), corpus);
    c.set("page", s.page).set("options", s.optionFlags).set("countPages", s.countPages);
}

InfoSetup infoSetupFrom(const ReferenceCase& c, const Corpus& corpus) {
    InfoSetup s;
    s.file = c.blobPath("file", corpus);
    s.page = int32_t(c.number("page", 1));
    s.optionFlags = uint32_t(c.number("options"));
    // An absent key means no extended block, as in a fresh InfoSetup.
    s.countPages = int32_t(c.number("countPages", -1));
    return s;
}

std::unique_ptr<InfoCall> makeInfoCall(const InfoSetup& s) {
    auto call = std::make_unique<InfoCall>(s.file, s.page);
    call->optionFlags(s.optionFlags);
    if (s.countPages >= 0) call->countPages(s.countPages != 0);
    return call;
}

void putInfoExpectation(ReferenceCase& c, Status status, const std::vector<InfoField>& fields) {
    c.set("status", status);
    for (const InfoField& f : fields) {
        if (f.name == kNameField)
            c.set("info." + f.name, f.text);
        else
            c.set("info." + f.name, f.number);
    }
}

void checkInfoCase(const ReferenceCase& c, const CheckContext& context) {
    std::unique_ptr<InfoCall> call = makeInfoCall(infoSetupFrom(c, context.corpus));
    ASSERT_TRUE(call->opened());
    const Status status = context.module.info(call->request());
    // Ends the check on another status, since the record's fields would then say nothing.
    ASSERT_EQ(status, Status(c.number("status"))) << testkit::describeStatus(status);
    for (const auto& [key, value] : c.fields()) {
        // "info.width" passes and becomes "width" below; setup keys such as "page" are skipped.
        if (key.rfind("info.", 0) != 0) continue;
        const std::string name = key.substr(5);
        if (name == kNameField) {
            EXPECT_EQ(call->compressionName(), value);
            continue;
        }
        const InfoFieldRow* row = nullptr;
        for (const InfoFieldRow& r : kInfoFields)
            if (name == r.name) row = &r;
        // A misspelt field fails here instead of going unchecked.
        if (!row) {
            ADD_FAILURE() << "unknown info field " << name;
            continue;
        }
        EXPECT_EQ(row->read(call->info()), std::stoll(value)) << name;
    }
}

}  // namespace reference
