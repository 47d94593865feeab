#include "frame/module_state.h"

#include <cstring>
#include <initializer_list>

#include "frame/platform.h"
#include "frame/thread_context.h"
#include "host/host_kernel.h"

namespace {

struct ModuleState {
    int32_t attachCount = 0;
    uint32_t contextSlot = platform::kNoSlot;
    SiblingModule jbig = {};
    SiblingModule privateCodec = {};
};

ModuleState gState;

constexpr uint32_t kNameBufferSize = 512;
constexpr uint32_t kDirectoryBufferSize = 260;
constexpr uint32_t kQuietErrorMode = 0x8001;

void releaseContext(void* context) {
    if (context) hostFree(context);
}

ThreadContext* newContext() {
    return static_cast<ThreadContext*>(hostAllocEx(sizeof(ThreadContext), HOST_ALLOC_ZERO));
}

// Where the file-name part of a full module name begins: after the last
// ':', then the last '\' after it, then the last '/' after that.
uint32_t fileNameStart(const char* name, uint32_t length) {
    uint32_t start = 0;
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

void loadSibling(char* name, uint32_t directoryEnd, const char* baseName, SiblingModule& sibling) {
    sibling = {};
    const char* suffix = platform::moduleSuffix();
    const size_t baseLength = std::strlen(baseName);
    const size_t suffixLength = std::strlen(suffix);
    // A name that would not fit the buffer leaves the sibling unloaded.
    if (directoryEnd + baseLength + suffixLength + 1 > kNameBufferSize) return;
    std::memcpy(name + directoryEnd, baseName, baseLength);
    std::memcpy(name + directoryEnd + baseLength, suffix, suffixLength + 1);

    const uint32_t previousMode = platform::setErrorMode(kQuietErrorMode);
    void* module = platform::loadModule(name);
    platform::setErrorMode(previousMode);
    if (!module) return;
    sibling.handle = module;
    sibling.info = reinterpret_cast<SiblingEntry>(platform::findEntry(module, "fltInfo"));
    sibling.load = reinterpret_cast<SiblingEntry>(platform::findEntry(module, "fltLoad"));
    sibling.save = reinterpret_cast<SiblingEntry>(platform::findEntry(module, "fltSave"));
}

void loadSiblings() {
    char name[kNameBufferSize];
    const uint32_t length = platform::moduleFileName(name, kNameBufferSize);
    if (length == 0) return;
    const uint32_t start = fileNameStart(name, length);

    // Siblings are loaded from the module's own directory, which is made
    // the working directory meanwhile so that what they load themselves
    // is found there too.
    char savedDirectory[kDirectoryBufferSize];
    bool changedDirectory = false;
    if (start > 0 && platform::getWorkingDirectory(savedDirectory, kDirectoryBufferSize)) {
        // The directory is the name up to its last separator; a module in a
        // root directory keeps the separator ("C:\", "/").
        uint32_t directoryLength = start - 1;
        if (directoryLength == 0 || name[directoryLength - 1] == ':') directoryLength = start;
        char directory[kNameBufferSize];
        std::memcpy(directory, name, directoryLength);
        directory[directoryLength] = '\0';
        changedDirectory = platform::setWorkingDirectory(directory);
    }
    loadSibling(name, start, "QXJBG27R", gState.jbig);
    loadSibling(name, start, "QXPRV27R", gState.privateCodec);
    if (changedDirectory) platform::setWorkingDirectory(savedDirectory);
}

void freeSibling(SiblingModule& sibling) {
    if (sibling.handle) platform::freeModule(sibling.handle);
    sibling = {};
}

}  // namespace

const SiblingModule& jbigSibling() { return gState.jbig; }
const SiblingModule& privateSibling() { return gState.privateCodec; }

bool moduleProcessAttach() {
    uint32_t slot;
    if (!platform::tlsAllocate(slot, releaseContext)) return false;
    ThreadContext* context = newContext();
    if (!context || !platform::tlsSet(slot, context)) {
        releaseContext(context);
        platform::tlsFree(slot);
        return false;
    }
    gState.contextSlot = slot;
    if (gState.attachCount++ == 0) loadSiblings();
    return true;
}

void moduleProcessDetach() {
    if (--gState.attachCount == 0) {
        freeSibling(gState.jbig);
        freeSibling(gState.privateCodec);
    }
    if (gState.contextSlot != platform::kNoSlot) platform::tlsFree(gState.contextSlot);
    gState.contextSlot = platform::kNoSlot;
}

void moduleThreadDetach() {
    if (gState.contextSlot == platform::kNoSlot) return;
    releaseContext(platform::tlsGet(gState.contextSlot));
    platform::tlsSet(gState.contextSlot, nullptr);
}

ThreadContext* obtainThreadContext() {
    const uint32_t slot = gState.contextSlot;
    if (slot == platform::kNoSlot) return nullptr;
    if (void* existing = platform::tlsGet(slot)) return static_cast<ThreadContext*>(existing);
    ThreadContext* context = newContext();
    if (!context) return nullptr;
    if (!platform::tlsSet(slot, context)) {
        releaseContext(context);
        return nullptr;
    }
    return context;
}
