/*
 * Writes the cases that the native tests produce into the reference corpus. One Recorder, created
 * on first use, owns the corpus for the process, and the recording functions ask recorder() for it
 * and leave early when it is null. Otherwise they build a ReferenceCase of some kind, put the
 * inputs and libtiff's or the module's answer into it, and append it under the running test's
 * name. recordedSave and recordedEdit also perform the operation themselves, because they need the
 * file from before and after it.
 */
#include "reference/recorder.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "support/tiff_builder.h"

namespace reference {

namespace {

// The corpus being recorded, for the whole run; finished when the run ends
// normally.
class Recorder {
public:
    // A corpus that cannot be started ends the whole process with code 2, so a recording run
    // cannot pass without having recorded anything.
    explicit Recorder(const char* folder) : corpus_(folder) {
        std::string error;
        if (!corpus_.startRecording(&error)) {
            std::fprintf(stderr, "reference corpus: %s\n", error.c_str());
            std::exit(2);
        }
    }
    ~Recorder() { corpus_.finishRecording(); }

    Corpus& corpus() { return corpus_; }
    void add(const ReferenceCase& c) {
        // Null outside a running test, for example in global set-up; such a case has no name to go
        // under and is dropped.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        if (test) corpus_.append(test->test_suite_name(), test->name(), c);
    }

private:
    Corpus corpus_;
};

Recorder* recorder() {
    // The environment is read once, on the first call, so changing the variable later has no
    // effect. An empty value counts as unset.
    static const std::unique_ptr<Recorder> instance = [] {
        const char* folder = std::getenv("TIFF_REFERENCE_OUT");
        return folder && *folder ? std::make_unique<Recorder>(folder) : nullptr;
    }();
    return instance.get();
}

// The Compression of the page a load reaches (the last one for a page
// beyond it), as libtiff reads it; 0 when libtiff cannot tell.
int64_t pageCompression(const std::string& path, int32_t page) {
    // libtiff's handlers are global to the process. They are silenced here because an unreadable
    // fixture is an expected input, and both must be put back before returning, or later tests
    // would lose their messages.
    const TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr);
    const TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    int64_t compression = 0;
    if (TIFF* t = TIFFOpen(path.c_str(), "r")) {
        // Pages count from 1 and TIFFOpen has already read the first directory, so page 3 takes
        // two more reads. A failed read ends the loop early.
        for (int32_t p = 1; p < page && TIFFReadDirectory(t);) ++p;
        uint16_t value = 0;
        if (TIFFGetField(t, TIFFTAG_COMPRESSION, &value)) compression = value;
        TIFFClose(t);
    }
    TIFFSetErrorHandler(errors);
    TIFFSetWarningHandler(warnings);
    return compression;
}

// The compression goes under the same prefix as the setup, so a twin case holds "a.compression"
// and "b.compression" side by side.
void putLoad(ReferenceCase& c, Corpus& corpus, testkit::LoadCall& call, const std::string& prefix = "") {
    const LoadSetup setup = setupOf(call);
    putLoadSetup(c, corpus, setup, prefix);
    c.set(prefix + "compression", pageCompression(setup.file, setup.page));
}

// Drops the folder, so that labels do not depend on where the fixtures were written.
std::string fileLabel(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace

bool recording() { return recorder() != nullptr; }

// The fixture is read while recording, so it must still be on disk when this is called.
void recordLoad(testkit::LoadCall& call, const LoadExpectation& expected) {
    Recorder* r = recorder();
    if (!r) return;
    ReferenceCase c("load");
    c.set("label", fileLabel(call.path()));
    putLoad(c, r->corpus(), call);
    putLoadExpectation(c, r->corpus(), expected);
    r->add(c);
}

// No rows are stored: the case holds both setups, kept apart by their prefixes, and the status,
// since the two loads are compared with each other.
void recordTwins(testkit::LoadCall& first, testkit::LoadCall& second, Status status) {
    Recorder* r = recorder();
    if (!r) return;
    ReferenceCase c("twins");
    c.set("label", fileLabel(first.path()) + " and " + fileLabel(second.path()));
    putLoad(c, r->corpus(), first, "a.");
    putLoad(c, r->corpus(), second, "b.");
    c.set("status", status);
    r->add(c);
}

void recordInfo(testkit::InfoCall& call, Status status, const std::vector<InfoField>& fields) {
    Recorder* r = recorder();
    if (!r) return;
    ReferenceCase c("info");
    c.set("label", fileLabel(call.path()));
    putInfoSetup(c, r->corpus(), setupOf(call));
    putInfoExpectation(c, status, fields);
    r->add(c);
}

void recordLoadSweep(testkit::LoadCall& call, const SweepExpectation& expected,
                     const std::vector<testkit::SweepResult>& native) {
    Recorder* r = recorder();
    if (!r) return;
    ReferenceCase c("loadSweep");
    c.set("label", fileLabel(call.path()));
    putLoad(c, r->corpus(), call);
    putSweep(c, expected, native);
    r->add(c);
}

void recordInfoSweep(testkit::InfoCall& call, const SweepExpectation& expected,
                     const std::vector<testkit::SweepResult>& native) {
    Recorder* r = recorder();
    if (!r) return;
    ReferenceCase c("infoSweep");
    c.set("label", fileLabel(call.path()));
    putInfoSetup(c, r->corpus(), setupOf(call));
    putSweep(c, expected, native);
    r->add(c);
}

void recordStripEncode(const StripEncodeInput& input, const Bytes& nativePage, const Bytes& decoded) {
    Recorder* r = recorder();
    if (!r) return;
    ReferenceCase c("encode");
    putStripEncode(c, r->corpus(), input);
    c.setBytes("file", nativePage, r->corpus());
    c.setBytes("decoded", decoded, r->corpus());
    r->add(c);
}

// Shares the kind "encode" with recordStripEncode. A bare fax strip is not a TIFF file, so
// faxPageFile first builds a page around it from the picture's size, the coding kind and the bit
// order.
void recordFaxEncode(const FaxEncodeInput& input, const Bytes& nativeStrip, const Bytes& decoded) {
    Recorder* r = recorder();
    if (!r) return;
    ReferenceCase c("encode");
    putFaxEncode(c, r->corpus(), input);
    c.setBytes("file",
               faxPageFile(input.kind, input.reversedBits, input.picture.width, input.picture.height,
                           nativeStrip),
               r->corpus());
    c.setBytes("decoded", decoded, r->corpus());
    r->add(c);
}

namespace {

// Comments and tags are stored alike; `kind` alone tells them apart.
void recordMeta(const char* kind, const std::string& file, int32_t page, uint32_t number,
                const MetaReading& theirs) {
    Recorder* r = recorder();
    if (!r) return;
    ReferenceCase c(kind);
    c.set("label", fileLabel(file));
    putMetaCase(c, r->corpus(), file, page, number, theirs);
    r->add(c);
}

}  // namespace

void recordComment(const std::string& file, int32_t page, uint32_t id, const MetaReading& theirs) {
    recordMeta("comment", file, page, id, theirs);
}

void recordTag(const std::string& file, int32_t page, uint16_t tag, const MetaReading& theirs) {
    recordMeta("tag", file, page, tag, theirs);
}

namespace {

// The file at the path, or null when there is none.
std::unique_ptr<Bytes> fileIfAny(const std::string& path) {
    // The error code overload does not throw; a path that cannot be examined counts as having no
    // file. Null means no file, while an existing empty file gives an empty Bytes.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return nullptr;
    return std::make_unique<Bytes>(testkit::readFileBytes(path));
}

}  // namespace

Status recordedSave(testkit::SaveRig& rig) {
    Recorder* r = recorder();
    if (!r) return rig.run();
    // Must be read before the run, which may create or replace the file at this path.
    const std::unique_ptr<Bytes> before = fileIfAny(rig.path());
    const Status status = rig.run();
    ReferenceCase c("save");
    putSaveSetup(c, r->corpus(), rig, before.get());
    putSaveResult(c, r->corpus(), status, fileIfAny(rig.path()).get());
    r->add(c);
    return status;
}

// The edit runs whether or not the run records, so a test can rely on its effect and status. The
// file must already exist, and as the edit works on it in place, its old bytes are read first.
Status recordedEdit(const std::string& path, const Edit& edit) {
    const EditEntries linked{&fltSetTag, &fltSetComment, &fltDeletePage};
    Recorder* r = recorder();
    if (!r) return runEdit(path, edit, linked);
    const Bytes before = testkit::readFileBytes(path);
    const Status status = runEdit(path, edit, linked);
    ReferenceCase c("edit");
    c.set("label", fileLabel(path));
    putEditCase(c, r->corpus(), edit, before, status, testkit::readFileBytes(path));
    r->add(c);
    return status;
}

// Call this after the sweep and before anything else touches the rig's file, because the stored
// result is whatever the file holds at this moment.
void recordSaveSweep(testkit::SaveRig& rig, const Bytes* base, const SweepExpectation& expected,
                     const std::vector<testkit::SweepResult>& native) {
    Recorder* r = recorder();
    if (!r) return;
    ReferenceCase c("saveSweep");
    putSaveSetup(c, r->corpus(), rig, base);
    putSweep(c, expected, native);
    // Without a base each run starts from what the previous one left, so the final file depends on
    // the whole sequence and is not stored as a result.
    if (base) putSaveResult(c, r->corpus(), FLT_OK, fileIfAny(rig.path()).get());
    r->add(c);
}

}  // namespace reference
