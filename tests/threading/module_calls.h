// Calls of the shipped module as a host makes them, each reduced to what it
// answered (the status and a digest of everything it wrote for the host),
// so that a run on many threads can be compared with a serial one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "threading_files.h"

namespace threading {

enum class CallKind {
    Describe,  // fltInfo of the page, with the page count asked for
    Load,      // fltInfo, then fltLoad into a bitmap of the described depth
    Save,      // the load, then fltSave of its rows into a new file
};

struct ModuleCall {
    const TestFile* file;
    int32_t page;
    CallKind kind;

    // "g4_2pages_ii page 2 load"
    std::string name() const;
};

struct CallAnswer {
    int32_t status = 0;
    // The FileInfoRecord; or the bitmap's description, its palette, the
    // rows delivered and any breach of the row contract; or the saved file.
    uint64_t digest = 0;

    bool operator==(const CallAnswer&) const = default;
};

// Every page of every test file, described, loaded and saved.
std::vector<ModuleCall> everyCall();

// Makes the call through QXTIF27R as loaded from the test binaries' folder.
CallAnswer runCall(const ModuleCall& call);

// The answers of a serial run, one per call, on the calling thread.
std::vector<CallAnswer> serialAnswers(const std::vector<ModuleCall>& calls);

}  // namespace threading
