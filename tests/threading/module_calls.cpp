#include "module_calls.h"

#include <cstring>

#include "support/host_rig.h"
#include "support/sibling_module.h"

namespace threading {
namespace {

// FNV-1a over everything an answer consists of.
class Digest {
public:
    void add(const void* bytes, size_t size) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        for (size_t i = 0; i < size; ++i) value_ = (value_ ^ p[i]) * 0x100000001B3ull;
    }
    template <typename T>
    void add(const T& value) {
        add(&value, sizeof value);
    }
    void add(const std::vector<uint8_t>& bytes) { add(bytes.data(), bytes.size()); }
    void add(const std::string& text) { add(text.data(), text.size()); }
    uint64_t value() const { return value_; }

private:
    uint64_t value_ = 0xCBF29CE484222325ull;
};

testkit::EntryPoint entry(const char* name) { return testkit::tiffModule().find(name); }

CallAnswer describe(const ModuleCall& call) {
    testkit::InfoCall info(call.file->path, call.page);
    info.countPages();
    CallAnswer answer;
    answer.status = entry("fltInfo")(info.request());
    Digest digest;
    digest.add(info.info());
    answer.digest = digest.value();
    return answer;
}

CallAnswer load(const ModuleCall& call) {
    testkit::InfoCall info(call.file->path, call.page);
    CallAnswer answer;
    answer.status = entry("fltInfo")(info.request());
    if (answer.status != FLT_OK) return answer;
    const FileInfoRecord& page = info.info();
    testkit::LoadCall load(call.file->path, page.width, page.height, page.bitsPerPixel);
    if (page.bitsPerPixel <= 8) load.colorCount(256);
    load.page(call.page);
    answer.status = entry("fltLoad")(load.request());
    const HostBitmap& bitmap = load.bitmap();
    Digest digest;
    for (int32_t field : {bitmap.width, bitmap.height, bitmap.bitsPerPixel, bitmap.bytesPerLine,
                          bitmap.colorCount, bitmap.viewPerspective, bitmap.colorOrder,
                          bitmap.xResolution, bitmap.yResolution, bitmap.lowBit, bitmap.highBit,
                          bitmap.valueMin, bitmap.valueMax, bitmap.valueLowBit,
                          bitmap.valueHighBit})
        digest.add(field);
    digest.add(bitmap.bitmapFlags);
    digest.add(load.palette());
    digest.add(load.rows().image());
    digest.add(load.rows().problems());
    answer.digest = digest.value();
    return answer;
}

}  // namespace

std::string ModuleCall::name() const {
    return file->name + " page " + std::to_string(page) +
           (kind == CallKind::Describe ? " describe" : " load");
}

std::vector<ModuleCall> everyCall() {
    std::vector<ModuleCall> calls;
    for (const TestFile& file : testFiles())
        for (int32_t page = 1; page <= file.pages; ++page)
            for (CallKind kind : {CallKind::Describe, CallKind::Load})
                calls.push_back({&file, page, kind});
    return calls;
}

CallAnswer runCall(const ModuleCall& call) {
    return call.kind == CallKind::Describe ? describe(call) : load(call);
}

std::vector<CallAnswer> serialAnswers(const std::vector<ModuleCall>& calls) {
    std::vector<CallAnswer> answers;
    for (const ModuleCall& call : calls) answers.push_back(runCall(call));
    return answers;
}

}  // namespace threading
