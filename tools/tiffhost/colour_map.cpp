/*
 * Fetches a page's colour map with two calls on one request: the first, without a buffer, learns
 * type and count, the second fills a vector sized from them. The caller gets either the complete
 * map or an empty vector.
 */
#include "colour_map.h"

#include "qxtif/status.h"
#include "tiff/tiff_codes.h"

#include "qxtif/meta_requests.h"

namespace {

// The most colours a ColorMap can hold: one per 16-bit index.
constexpr uint32_t kMostColors = 65536;

}  // namespace

bool readsTags(const FilterModule& module) {
    return module.find(FilterEntry::GetTag) != nullptr;
}

int32_t readColorMap(const FilterModule& module, const std::string& file, int32_t page,
                     std::vector<uint16_t>& values) {
    values.clear();
    const FilterEntryPoint fltGetTag = module.find(FilterEntry::GetTag);
    if (!fltGetTag) return FLT_ERR_NOT_SUPPORTED;
    uint16_t type = 0;
    uint32_t count = 0;
    TagRequest request{};
    request.fileName = file.c_str();
    request.tagNumber = tiff::kColorMap;
    request.typeOut = &type;
    request.countOut = &count;
    request.options.pageNumber = page;
    int32_t status = fltGetTag(&request);  // type and count first
    if (status != FLT_OK) return status;
    // Checked before count sizes the allocation: 768 (3 * 256) passes, 769 does not, and 196608 is
    // the largest accepted.
    if (type != tiff::kShort || count < 3 || count % 3 != 0 || count > 3 * kMostColors)
        return FLT_NOT_RECOGNISED;
    values.resize(count);
    // Taken only after resize, which may move the storage.
    request.buffer = reinterpret_cast<decltype(request.buffer)>(values.data());
    status = fltGetTag(&request);
    if (status != FLT_OK) values.clear();
    return status;
}
