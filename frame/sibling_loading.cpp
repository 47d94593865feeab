/*
 * Writes each sibling's file name over the module's own in one buffer, loads that path and looks
 * up three entries by name. If the module's own name is unknown, neither sibling is tried.
 * Otherwise one failing does not stop the other.
 */
#include "frame/sibling_loading.h"

#include <cstring>
#include <initializer_list>

#include "frame/platform.h"

namespace {

// No critical-error and no file-not-found message boxes while loading.
constexpr uint32_t kQuietErrorMode = 0x8001;

void loadSibling(const char* path, SiblingModule& sibling) {
    sibling = {};
    const uint32_t previousMode = platform::setErrorMode(kQuietErrorMode);
    void* module = platform::loadModule(path);
    // The mode is process-wide, so it is restored before the result is tested.
    platform::setErrorMode(previousMode);
    if (!module) return;
    sibling.handle = module;
    sibling.info = reinterpret_cast<SiblingEntry>(platform::findEntry(module, "fltInfo"));
    sibling.load = reinterpret_cast<SiblingEntry>(platform::findEntry(module, "fltLoad"));
    sibling.save = reinterpret_cast<SiblingEntry>(platform::findEntry(module, "fltSave"));
}

}  // namespace

uint32_t fileNameStart(const char* name, uint32_t length) {
    uint32_t start = 0;
    // Each backward scan stops at the start found so far, so start only moves right: C:\a\b.dll
    // gives 2, then 5, and stays 5.
    for (char separator : {':', '\\', '/'}) {
        for (uint32_t i = length; i > start; --i) {
            if (name[i - 1] == separator) {
                start = i;
                break;
            }
        }
    }
    return start;
}

bool putFileName(char* name, uint32_t start, const char* baseName, const char* suffix) {
    const size_t baseLength = std::strlen(baseName);
    const size_t suffixLength = std::strlen(suffix);
    // The first test keeps the subtraction from wrapping; with start 500, 12 bytes remain and a
    // 12-character name is refused for its terminator.
    if (start >= kModuleNameBufferSize ||
        baseLength + suffixLength >= kModuleNameBufferSize - start)
        return false;
    std::memcpy(name + start, baseName, baseLength);
    std::memcpy(name + start + baseLength, suffix, suffixLength + 1);
    return true;
}

void loadSiblings(SiblingModule& jbig, SiblingModule& privateCodec) {
    jbig = {};
    privateCodec = {};
    char name[kModuleNameBufferSize];
    const uint32_t length = platform::moduleFileName(name, kModuleNameBufferSize);
    if (length == 0) return;
    const uint32_t start = fileNameStart(name, length);
    if (putFileName(name, start, "QXJBG27R", platform::moduleSuffix())) loadSibling(name, jbig);
    // The first name was written from start onwards, so the directory before it is intact.
    if (putFileName(name, start, "QXPRV27R", platform::moduleSuffix()))
        loadSibling(name, privateCodec);
}

void freeSibling(SiblingModule& sibling) {
    if (sibling.handle) platform::freeModule(sibling.handle);
    // Clearing the handle makes a second call harmless.
    sibling = {};
}
