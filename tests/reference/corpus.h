// The reference corpus: the cases that the native differential run records
// (a fixture libtiff wrote, the call made on it, and what libtiff says must
// come out), kept in a folder that the test programs of every platform read
// back and check the module against.
//
//   FOLDER/cases.txt   the recorded tests, in order, each with its cases
//   FOLDER/blobs/ID    fixtures, expected rows, inputs: files named by a
//                      hash of their bytes, stored once
//   FOLDER/complete    written last, when the recording run ended normally
//
// cases.txt is plain text, one field a line:
//
//   test SUITE NAME          a recorded test (gtest's suite and test name)
//   case KIND                one case of it (load, info, sweep, ...)
//   KEY VALUE                a field: a number, a list "1,-7,-9", a text
//                            (the rest of the line) or a blob ID
//   end                      the case is complete
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace reference {

using Bytes = std::vector<uint8_t>;

class Corpus;

// One recorded case: its kind and its fields, in the order they were set.
class ReferenceCase {
public:
    explicit ReferenceCase(std::string kind = "") : kind_(std::move(kind)) {}

    const std::string& kind() const { return kind_; }
    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

    ReferenceCase& set(const std::string& key, int64_t value);
    ReferenceCase& set(const std::string& key, const std::string& text);
    ReferenceCase& set(const std::string& key, const char* text) { return set(key, std::string(text)); }
    ReferenceCase& setList(const std::string& key, const std::vector<int64_t>& values);
    // Stores the bytes in the corpus and sets the field to their blob ID.
    ReferenceCase& setBytes(const std::string& key, const Bytes& bytes, Corpus& corpus);

    bool has(const std::string& key) const { return find(key) != nullptr; }
    int64_t number(const std::string& key, int64_t fallback = 0) const;
    std::string text(const std::string& key) const;
    std::vector<int64_t> list(const std::string& key) const;
    // The blob a field names, and the path of its file (to open it as a
    // fixture); empty when the field or the blob is missing.
    Bytes bytes(const std::string& key, const Corpus& corpus) const;
    std::string blobPath(const std::string& key, const Corpus& corpus) const;

private:
    const std::string* find(const std::string& key) const;

    std::string kind_;
    std::vector<std::pair<std::string, std::string>> fields_;
};

// A recorded test with its cases.
struct RecordedTest {
    std::string suite;
    std::string name;
    std::vector<ReferenceCase> cases;
};

class Corpus {
public:
    explicit Corpus(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& folder() const { return folder_; }

    // Writing (the recording run): an empty folder, cases appended, and the
    // completion mark last.
    bool startRecording(std::string* error);
    void append(const std::string& suite, const std::string& name, const ReferenceCase& c);
    void finishRecording();
    std::string storeBlob(const Bytes& bytes);

    // Reading: every recorded test, or false with the reason (no folder, a
    // recording that did not finish, a damaged cases.txt).
    bool read(std::vector<RecordedTest>& tests, std::string* error) const;
    Bytes blob(const std::string& id) const;
    std::filesystem::path blobPath(const std::string& id) const;

private:
    std::filesystem::path folder_;
    std::ofstream cases_;
    std::string lastSuite_, lastName_;
    size_t tests_ = 0, casesWritten_ = 0;
};

}  // namespace reference
