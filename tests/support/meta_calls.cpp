/*
 * Fills the request records of the metadata entry points and calls them through function pointers,
 * so one helper can serve different implementations of an entry point. The readers make two calls,
 * the first to learn the size and the second to fetch the value into a buffer of that size. The
 * writers turn test values into host-order bytes and link them into the list or store that the
 * request points to.
 */
#include "support/meta_calls.h"

#include <cstring>

#include "tiff/tiff_codes.h"

namespace testkit {

// With the default null buffer and size 0 this is the size request. A buffer is only pointed to,
// so it must outlive the call.
CommentRequest commentRequest(const char* path, uint32_t id, int32_t page,
                              uint8_t* buffer, uint32_t bufferSize) {
    CommentRequest request{};
    request.fileName = path;
    request.commentId = id;
    request.buffer = buffer;
    request.bufferSize = bufferSize;
    request.options.pageNumber = page;
    return request;
}

CommentValue readCommentValue(const std::string& path, uint32_t id, int32_t page,
                              CommentFunction entry) {
    CommentValue value;
    CommentRequest sizing = commentRequest(path.c_str(), id, page);
    value.status = entry(&sizing);
    // A positive status is the size in bytes: 12 leads to a 12-byte buffer. Zero or an error ends
    // here with bytes empty.
    if (value.status <= 0) return value;
    value.bytes.assign(static_cast<size_t>(value.status), 0);
    CommentRequest reading = commentRequest(path.c_str(), id, page, value.bytes.data(),
                                            static_cast<uint32_t>(value.bytes.size()));
    // Replaces the size call's status, so the caller sees the outcome of the actual read; the
    // buffer keeps its full size even if this call fails.
    value.status = entry(&reading);
    return value;
}

TagRequest tagRequest(const char* path, uint16_t tag, int32_t page, uint16_t* type,
                      uint32_t* count, void* buffer) {
    TagRequest request{};
    request.fileName = path;
    request.tagNumber = tag;
    request.typeOut = type;
    request.countOut = count;
    request.buffer = buffer;
    request.options.pageNumber = page;
    return request;
}

TagValue readTagValue(const std::string& path, uint16_t tag, int32_t page,
                      GetTagFunction entry) {
    TagValue value;
    TagRequest sizing = tagRequest(path.c_str(), tag, page, &value.type, &value.count);
    value.status = entry(&sizing);
    if (value.status != FLT_OK) return value;
    // Uses the type and count from the first call: three 2-byte values need 6 bytes. The second
    // call passes null for both outputs, so the values reported here stay as the first call gave
    // them.
    value.bytes.assign(size_t(value.count) * tiff::fieldTypeSize(value.type), 0);
    TagRequest reading = tagRequest(path.c_str(), tag, page, nullptr, nullptr, value.bytes.data());
    value.status = entry(&reading);
    return value;
}

// Copies each number's memory as it lies, which gives the machine's own byte order. Numbers must
// fit the type, as fractions are cut off and an out-of-range conversion is undefined. A type
// outside the switch adds no bytes.
std::vector<uint8_t> hostValues(uint16_t type, const std::vector<double>& numbers) {
    std::vector<uint8_t> out;
    auto put = [&out](const auto& v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        out.insert(out.end(), p, p + sizeof v);
    };
    for (double n : numbers) {
        switch (type) {
        case tiff::kByte: case tiff::kAscii: case tiff::kUndefined: put(uint8_t(n)); break;
        case tiff::kSByte: put(int8_t(n)); break;
        case tiff::kShort: put(uint16_t(n)); break;
        case tiff::kSShort: put(int16_t(n)); break;
        case tiff::kLong: case tiff::kRational: put(uint32_t(n)); break;
        case tiff::kSLong: case tiff::kSRational: put(int32_t(n)); break;
        case tiff::kFloat: put(float(n)); break;
        case tiff::kDouble: put(n); break;
        }
    }
    return out;
}

TagToSet tagToSet(uint16_t tag, uint16_t type, const std::vector<double>& numbers) {
    const bool rational = type == tiff::kRational || type == tiff::kSRational;
    // A rational uses two numbers for each value: {72, 1} gives count 1 and 8 bytes.
    return {tag, type, uint32_t(rational ? numbers.size() / 2 : numbers.size()),
            hostValues(type, numbers)};
}

// The count includes the closing zero, so "abc" is written with count 4.
TagToSet asciiToSet(uint16_t tag, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return {tag, tiff::kAscii, uint32_t(bytes.size()), bytes};
}

Status setTags(const std::string& path, int32_t page, const std::vector<TagToSet>& tags,
               SetTagFunction entry) {
    // Sized in full before linking, because each node holds the address of the next and a growing
    // vector would move them. The nodes also point into tags, so both must last until the entry
    // point returns.
    std::vector<TagNode> nodes(tags.size());
    for (size_t i = 0; i < tags.size(); ++i)
        nodes[i] = TagNode{tags[i].tag, tags[i].type, tags[i].count, tags[i].values.data(),
                           i + 1 < nodes.size() ? &nodes[i + 1] : nullptr};
    TagWriteRequest request{};
    request.fileName = path.c_str();
    request.options.pageNumber = page;
    request.tagList = nodes.empty() ? nullptr : nodes.data();
    return entry(&request);
}

Status setComments(const std::string& path, int32_t page,
                   const std::vector<std::pair<uint32_t, std::string>>& texts,
                   SetCommentFunction entry) {
    CommentStore store{};
    for (const auto& [id, text] : texts) {
        // Ids index the store directly and are not checked, so they must stay within 0 to 9. If an
        // id occurs twice, the later text wins. The store borrows the text's memory for the length
        // of the call.
        store.data[id] = reinterpret_cast<const uint8_t*>(text.data());
        store.length[id] = uint32_t(text.size());
    }
    CommentWriteRequest request{};
    request.fileName = path.c_str();
    request.commentStore = &store;
    request.options.pageNumber = page;
    return entry(&request);
}

Status deletePage(const std::string& path, uint32_t page, uint32_t flags,
                  DeletePageFunction entry) {
    PageRequest request{};
    request.fileName = path.c_str();
    // The page goes into the request's own field here, not into options.pageNumber as in the other
    // requests.
    request.pageNumber = page;
    request.options.optionFlags = flags;
    return entry(&request);
}

}  // namespace testkit
