// Palettes: hostCreatePalette keeps a copy of the 256 entries and the count
// and names it by a non-zero value (its place in the table plus one). Equal
// palettes share one value, so that a long run of loads does not grow the
// table without bound. Palettes live as long as the process.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qxtif/host_kernel.h"
#include "kernel/kernel_diagnostics.h"
#include "kernel/kernel_export.h"

namespace {

constexpr size_t kEntryBytes = 256 * 4;

struct Palette {
    uint8_t entries[kEntryBytes];
    int32_t count;
};

std::mutex paletteLock;
std::vector<Palette> palettes;
std::map<std::string, uint32_t> valueByContent;

bool findPalette(uint32_t value, Palette* out) {
    std::lock_guard<std::mutex> guard(paletteLock);
    if (value == 0 || value > palettes.size()) return false;
    *out = palettes[value - 1];
    return true;
}

bool isGray(const uint8_t* entry) { return entry[0] == entry[1] && entry[1] == entry[2]; }

}  // namespace

KERNEL_EXPORT uint32_t FLT_STDCALL hostCreatePalette(const uint8_t* entries, int32_t count) {
    if (!entries || count < 1) return 0;
    if (count > 256) count = 256;
    std::string key(reinterpret_cast<const char*>(entries), kEntryBytes);
    key.append(reinterpret_cast<const char*>(&count), sizeof(count));
    std::lock_guard<std::mutex> guard(paletteLock);
    auto found = valueByContent.find(key);
    if (found != valueByContent.end()) return found->second;
    Palette palette;
    std::memcpy(palette.entries, entries, kEntryBytes);
    palette.count = count;
    palettes.push_back(palette);
    uint32_t value = static_cast<uint32_t>(palettes.size());
    valueByContent.emplace(std::move(key), value);
    return value;
}

// A bitmap of up to 8 bits per pixel is gray when every colour its palette
// gives (the first colorCount entries, or 2^bitsPerPixel when the count is
// not set) has equal red, green and blue; without a palette its values are
// shown as gray levels. Deeper bitmaps are gray when their colour order
// says so (2: gray deeper than 8 bits).
KERNEL_EXPORT int32_t FLT_STDCALL hostIsGrayscale(HostBitmap* bitmap) {
    if (!bitmap) return 0;
    if (bitmap->bitsPerPixel > 8) return bitmap->colorOrder == 2 ? 1 : 0;
    if (bitmap->palette == 0) return 1;
    Palette palette;
    if (!findPalette(bitmap->palette, &palette)) return 0;
    int32_t colours = bitmap->colorCount;
    if (colours <= 0 || colours > 256)
        colours = bitmap->bitsPerPixel > 0 ? 1 << bitmap->bitsPerPixel : 256;
    for (int32_t i = 0; i < colours; ++i)
        if (!isGray(palette.entries + 4 * i)) return 0;
    return 1;
}

KERNEL_EXPORT int32_t FLT_STDCALL kernelPaletteEntries(uint32_t value, uint8_t* entries,
                                                       int32_t* count) {
    Palette palette;
    if (!findPalette(value, &palette)) return 0;
    if (entries) std::memcpy(entries, palette.entries, kEntryBytes);
    if (count) *count = palette.count;
    return 1;
}
