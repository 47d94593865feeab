// fltSetTag, fltSetComment and fltDeletePage on any bytes, then fltInfo and
// fltLoad of every page of the result. The first input byte picks the
// edits and the page; a hash of the rest picks the tags, their types,
// counts and values, and the comments; the rest is the file, edited in
// memory (a size limit stands for a full disk). An edit that fails before
// its first write must leave the file's bytes as they were.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_checks.h"
#include "fuzz_pages.h"
#include "memory_file.h"
#include "qxtif/entry_points.h"
#include "qxtif/records.h"

namespace {

struct Random {
    uint64_t state;
    uint64_t next() {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return state;
    }
};

uint64_t hashOf(const uint8_t* data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h | 1;
}

// Whether a failure came before anything was written: every status but
// the write-time ones.
bool failedBeforeWriting(int32_t status) {
    return status != FLT_OK && status != FLT_ERR_SEEK && status != FLT_ERR_WRITE;
}

std::vector<uint8_t> bytesOf(const MemoryFile& file) {
    return std::vector<uint8_t>(file.data(), file.data() + file.size());
}

// Checks the edit's status against the bytes before and after it.
void checkEdit(int32_t status, const std::vector<uint8_t>& before, const MemoryFile& file) {
    if (status > FLT_OK) std::abort();
    if (failedBeforeWriting(status) && bytesOf(file) != before) std::abort();
    if (file.openCount() != 0) std::abort();
}

// Tags near the ones a page has, of any type, with values from the hash.
void setTags(Random& random, int32_t page, const MemoryFile& file) {
    static const uint16_t kTags[] = {254, 256, 257, 258, 259, 262, 269, 270, 273, 277, 278, 279,
                                     282, 296, 297, 305, 315, 320, 700, 33432, 34665, 34853, 65000};
    const uint32_t n = random.next() % 5;
    std::vector<TagNode> nodes(n);
    std::vector<std::vector<uint8_t>> values(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t r = random.next();
        const uint16_t tag = kTags[r % (sizeof kTags / sizeof kTags[0])];
        const uint16_t type = uint16_t(1 + (r >> 8) % 13);  // 13: a type no table knows
        const uint32_t count = uint32_t((r >> 16) % 40);
        values[i].resize(size_t(count) * 8 + 1);
        for (uint8_t& b : values[i]) b = uint8_t(random.next());
        nodes[i] = TagNode{tag, type, count, values[i].data(), i + 1 < n ? &nodes[i + 1] : nullptr};
    }
    TagWriteRequest request{};
    request.fileName = "fuzz.tif";
    request.options.pageNumber = page;
    request.tagList = n ? nodes.data() : nullptr;
    const std::vector<uint8_t> before = bytesOf(file);
    checkEdit(fltSetTag(&request), before, file);
}

void setComments(Random& random, int32_t page, const MemoryFile& file) {
    static const char kTexts[][24] = {"", "a", "ab\0", "abcd", "a text of some length\0"};
    CommentStore store{};
    for (uint32_t id = 0; id < 10; ++id) {
        const uint64_t r = random.next();
        if (r % 3 == 0) continue;
        const uint32_t which = uint32_t((r >> 8) % 5);
        store.data[id] = reinterpret_cast<const uint8_t*>(kTexts[which]);
        store.length[id] = uint32_t(std::strlen(kTexts[which])) + uint32_t((r >> 16) & 1);
    }
    CommentWriteRequest request{};
    request.fileName = "fuzz.tif";
    request.commentStore = &store;
    request.options.pageNumber = page;
    const std::vector<uint8_t> before = bytesOf(file);
    checkEdit(fltSetComment(&request), before, file);
}

void deletePage(Random& random, uint32_t page, const MemoryFile& file) {
    PageRequest request{};
    request.fileName = "fuzz.tif";
    request.pageNumber = page;
    request.options.optionFlags = random.next() & 1 ? uint32_t(OPT_NO_PAGE_NUMBERS) : 0u;
    const std::vector<uint8_t> before = bytesOf(file);
    checkEdit(fltDeletePage(&request), before, file);
}

void describeAndLoadEveryPage() {
    FileInfoRecord info;
    const uint32_t pages = fuzz_pages::countPages(info);
    for (uint32_t p = 1; p <= pages; ++p)
        if (fuzz_pages::describe(int32_t(p), info, nullptr) == FLT_OK)
            fuzz_pages::loadPage(int32_t(p), info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    Random random{hashOf(data + 1, size - 1)};
    FuzzLeakCheck leaks;
    MemoryFile file(data + 1, size - 1, size - 1 + (random.next() & 0xFFF));

    const int32_t page = mode & 0x3;
    if (mode & 0x04) setTags(random, page, file);
    if (mode & 0x08) setComments(random, page, file);
    if (mode & 0x10) deletePage(random, (mode & 0x20) ? 0xFFFFFFFFu : uint32_t(mode >> 6), file);
    describeAndLoadEveryPage();
    if (file.openCount() != 0) std::abort();
    return 0;
}
