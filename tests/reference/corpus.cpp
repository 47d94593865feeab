/*
 * Writes recorded cases to a folder and reads them back. A recording empties the folder, appends
 * cases as plain text while byte fields go to blob files, and ends with a mark that read demands
 * before anything else. Fields are held as strings in the order they were set, and the typed
 * getters convert them on request. The writing calls share one stream, so startRecording comes
 * before append and finishRecording after the last case.
 */
#include "reference/corpus.h"

#include <cstdio>
#include <sstream>
#include <system_error>

#include "support/tiff_builder.h"

namespace reference {

namespace fs = std::filesystem;

namespace {

// FNV-1a over the bytes: the same name for the same bytes on every platform.
std::string blobId(const Bytes& bytes) {
    // The length is part of the name too, so two blobs share a file only if both hash and size
    // agree. Empty input gives cbf29ce484222325-0.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
    char text[24];
    std::snprintf(text, sizeof text, "%016llx-%zu", static_cast<unsigned long long>(hash),
                  bytes.size());
    return text;
}

const char* kCases = "cases.txt";
const char* kComplete = "complete";

}  // namespace

// ---- ReferenceCase ----

ReferenceCase& ReferenceCase::set(const std::string& key, int64_t value) {
    return set(key, std::to_string(value));
}

// A field is one line of cases.txt, so line breaks become spaces and do not come back on reading;
// text whose exact bytes matter belongs in setBytes. A key must contain no space and must not be
// test, case or end, which read takes as structure.
ReferenceCase& ReferenceCase::set(const std::string& key, const std::string& text) {
    std::string line = text;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    fields_.emplace_back(key, line);
    return *this;
}

ReferenceCase& ReferenceCase::setList(const std::string& key, const std::vector<int64_t>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + std::to_string(values[i]);
    return set(key, text);
}

ReferenceCase& ReferenceCase::setBytes(const std::string& key, const Bytes& bytes, Corpus& corpus) {
    return set(key, corpus.storeBlob(bytes));
}

// Since set appends without replacing, the first value wins when a key was set twice.
const std::string* ReferenceCase::find(const std::string& key) const {
    for (const auto& [k, v] : fields_)
        if (k == key) return &v;
    return nullptr;
}

// An empty value counts as missing. Other text that does not start with a number makes std::stoll
// throw.
int64_t ReferenceCase::number(const std::string& key, int64_t fallback) const {
    const std::string* v = find(key);
    return v && !v->empty() ? std::stoll(*v) : fallback;
}

std::string ReferenceCase::text(const std::string& key) const {
    const std::string* v = find(key);
    return v ? *v : std::string();
}

std::vector<int64_t> ReferenceCase::list(const std::string& key) const {
    std::vector<int64_t> out;
    std::istringstream in(text(key));
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) out.push_back(std::stoll(item));
    return out;
}

Bytes ReferenceCase::bytes(const std::string& key, const Corpus& corpus) const {
    const std::string* v = find(key);
    return v ? corpus.blob(*v) : Bytes();
}

std::string ReferenceCase::blobPath(const std::string& key, const Corpus& corpus) const {
    const std::string* v = find(key);
    return v ? corpus.blobPath(*v).string() : std::string();
}

// ---- Corpus ----

bool Corpus::startRecording(std::string* error) {
    std::error_code ec;
    // This takes an old completion mark away with it, so a recording that breaks off later is not
    // taken for a finished one.
    fs::remove_all(folder_, ec);
    fs::create_directories(folder_ / "blobs", ec);
    cases_.open(folder_ / kCases, std::ios::binary | std::ios::trunc);
    if (!cases_) {
        if (error) *error = "cannot write " + (folder_ / kCases).string();
        return false;
    }
    return true;
}

void Corpus::append(const std::string& suite, const std::string& name, const ReferenceCase& c) {
    // A test line is written only when suite or name changes, so the cases of one test must be
    // appended in a row; split by another test's, they would read back as two tests.
    if (suite != lastSuite_ || name != lastName_) {
        cases_ << "test " << suite << " " << name << "\n";
        lastSuite_ = suite;
        lastName_ = name;
        ++tests_;
    }
    cases_ << "case " << c.kind() << "\n";
    for (const auto& [key, value] : c.fields()) cases_ << key << " " << value << "\n";
    cases_ << "end\n";
    ++casesWritten_;
}

void Corpus::finishRecording() {
    // Closing flushes the cases before the mark that vouches for them is written.
    cases_.close();
    std::ofstream mark(folder_ / kComplete, std::ios::binary | std::ios::trunc);
    mark << tests_ << " tests, " << casesWritten_ << " cases\n";
}

std::string Corpus::storeBlob(const Bytes& bytes) {
    const std::string id = blobId(bytes);
    const fs::path path = blobPath(id);
    std::error_code ec;
    if (!fs::exists(path, ec)) testkit::writeFileBytes(path.string(), bytes);
    return id;
}

Bytes Corpus::blob(const std::string& id) const {
    return testkit::readFileBytes(blobPath(id).string());
}

fs::path Corpus::blobPath(const std::string& id) const {
    return folder_ / "blobs" / id;
}

bool Corpus::read(std::vector<RecordedTest>& tests, std::string* error) const {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::error_code ec;
    if (!fs::exists(folder_ / kComplete, ec))
        return fail("no complete reference corpus in " + folder_.string() +
                    " (the native build records it: scripts/build.sh build)");
    std::ifstream in(folder_ / kCases, std::ios::binary);
    if (!in) return fail("cannot read " + (folder_ / kCases).string());
    tests.clear();
    // The case being filled, null between cases. The pointer stays valid because no test or case
    // is added while one is open, so neither vector can grow under it.
    ReferenceCase* open = nullptr;
    std::string line;
    size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Only the first space divides key from value, so a text keeps its own spaces.
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "test") {
            const size_t split = value.find(' ');
            if (open || split == std::string::npos) break;
            tests.push_back({value.substr(0, split), value.substr(split + 1), {}});
        } else if (key == "case") {
            if (open || tests.empty()) break;
            tests.back().cases.emplace_back(value);
            open = &tests.back().cases.back();
        } else if (key == "end") {
            if (!open) break;
            open = nullptr;
        } else {
            if (!open) break;
            open->set(key, value);
        }
    }
    // A file that ends inside a case still has open set here.
    if (!in.eof() || open) return fail("cases.txt is damaged at line " + std::to_string(number));
    return true;
}

}  // namespace reference
