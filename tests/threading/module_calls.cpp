/*
 * Turns one call on the module into a status and a 64-bit digest that can be compared between
 * runs. runCall picks describe, load or save; the last two share describeThenLoad, because the
 * bitmap can be sized only after fltInfo has given the page's dimensions. everyCall fixes the list
 * and serialAnswers keeps its order, so one index stands for the same call in both.
 */
#include "module_calls.h"

#include <cstring>
#include <memory>

#include "qxtif/format_codes.h"
#include "support/host_rig.h"
#include "support/save_call.h"
#include "support/sibling_module.h"
#include "support/tiff_builder.h"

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
    // Vectors and strings need overloads of their own: the template would hash the object itself,
    // pointers included, and equal contents would give different digests.
    void add(const std::vector<uint8_t>& bytes) { add(bytes.data(), bytes.size()); }
    void add(const std::string& text) { add(text.data(), text.size()); }
    uint64_t value() const { return value_; }

private:
    uint64_t value_ = 0xCBF29CE484222325ull;
};

testkit::EntryPoint entry(const char* name) { return testkit::tiffModule().find(name); }

// The record is hashed whatever the status, so what a failing fltInfo leaves in it is compared
// too.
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

// fltInfo, then fltLoad into a bitmap of the described depth; the load
// exists once the page was described.
int32_t describeThenLoad(const ModuleCall& call, std::unique_ptr<testkit::LoadCall>& load) {
    testkit::InfoCall info(call.file->path, call.page);
    const int32_t described = entry("fltInfo")(info.request());
    if (described != FLT_OK) return described;
    const FileInfoRecord& page = info.info();
    load = std::make_unique<testkit::LoadCall>(call.file->path, page.width, page.height,
                                               page.bitsPerPixel);
    if (page.bitsPerPixel <= 8) load->colorCount(256);
    load->page(call.page);
    return entry("fltLoad")(load->request());
}

CallAnswer load(const ModuleCall& call) {
    std::unique_ptr<testkit::LoadCall> load;
    CallAnswer answer;
    answer.status = describeThenLoad(call, load);
    // A null load means that fltInfo failed, and the digest stays 0. If only fltLoad failed, the
    // bitmap exists and its state is still hashed.
    if (!load) return answer;
    const HostBitmap& bitmap = load->bitmap();
    Digest digest;
    for (int32_t field : {bitmap.width, bitmap.height, bitmap.bitsPerPixel, bitmap.bytesPerLine,
                          bitmap.colorCount, bitmap.viewPerspective, bitmap.colorOrder,
                          bitmap.xResolution, bitmap.yResolution, bitmap.lowBit, bitmap.highBit,
                          bitmap.valueMin, bitmap.valueMax, bitmap.valueLowBit,
                          bitmap.valueHighBit})
        digest.add(field);
    digest.add(bitmap.bitmapFlags);
    digest.add(load->palette());
    digest.add(load->rows().image());
    digest.add(load->rows().problems());
    answer.digest = digest.value();
    return answer;
}

// The loaded page saved in its file's save format into a file of this
// call's own; the answer is the saved file's bytes.
CallAnswer save(const ModuleCall& call) {
    std::unique_ptr<testkit::LoadCall> load;
    CallAnswer answer;
    answer.status = describeThenLoad(call, load);
    // Stricter than the test in load: a failed fltLoad also ends the call here, before anything is
    // saved.
    if (answer.status != FLT_OK) return answer;
    const HostBitmap& loaded = load->bitmap();
    int32_t colors = 0;
    const std::vector<uint8_t> entries = load->palette(&colors);
    std::vector<testkit::Rgb> palette;
    // Palette entries take four bytes with blue first and red third, so they are turned round for
    // Rgb. The size test stops the loop if there are fewer bytes than the colour count implies.
    for (int32_t i = 0; i < colors && size_t(4 * i + 2) < entries.size(); ++i)
        palette.push_back({entries[4 * i + 2], entries[4 * i + 1], entries[4 * i]});
    testkit::HostPicture picture(
        loaded.width, loaded.height, loaded.bitsPerPixel,
        load->rows().packedRows(testkit::packedRowBytes(loaded.width, loaded.bitsPerPixel)), palette);
    if (!picture.ready()) {
        answer.status = FLT_ERR_NOMEM;
        return answer;
    }
    const testkit::TempDir folder;
    // The name can be the same in each call because the folder is the call's own; keep the folder
    // in scope until the file has been read.
    const std::string out = folder.file("saved.tif");
    testkit::SaveCall request(out, picture.bitmap(), loaded.bitsPerPixel, call.file->saveFormat);
    answer.status = entry("fltSave")(request.request());
    Digest digest;
    digest.add(testkit::readFileBytes(out));
    answer.digest = digest.value();
    return answer;
}

}  // namespace

std::string ModuleCall::name() const {
    // Indexed by the enum's value, so the words must stay in the order of CallKind.
    const char* const kinds[] = {" describe", " load", " save"};
    return file->name + " page " + std::to_string(page) + kinds[int(kind)];
}

// Each call points into the list from testFiles(), which must therefore outlive the calls with its
// entries unmoved. A file of two pages yields six calls: page 1 described, loaded and saved, then
// page 2.
std::vector<ModuleCall> everyCall() {
    std::vector<ModuleCall> calls;
    for (const TestFile& file : testFiles())
        for (int32_t page = 1; page <= file.pages; ++page)
            for (CallKind kind : {CallKind::Describe, CallKind::Load, CallKind::Save})
                calls.push_back({&file, page, kind});
    return calls;
}

CallAnswer runCall(const ModuleCall& call) {
    switch (call.kind) {
    case CallKind::Describe: return describe(call);
    case CallKind::Load: return load(call);
    case CallKind::Save: return save(call);
    }
    // Reached only by a kind outside the enum, which is answered with status 0 and digest 0.
    return {};
}

std::vector<CallAnswer> serialAnswers(const std::vector<ModuleCall>& calls) {
    std::vector<CallAnswer> answers;
    for (const ModuleCall& call : calls) answers.push_back(runCall(call));
    return answers;
}

}  // namespace threading
