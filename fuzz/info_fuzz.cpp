// fltInfo on any bytes: the first input byte picks the page and whether the
// pages are counted; the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qxtif/entry_points.h"
#include "fuzz_checks.h"
#include "qxtif/requests.h"
#include "memory_file.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    FuzzLeakCheck leaks;
    MemoryFile file(data + 1, size - 1);

    FileInfoRecord info = {};
    uint8_t extended[2048] = {};
    extended[kExtendedCountPagesByte] = mode & 0x80 ? kExtendedCountPagesBit : 0;
    InfoRequest request = {};
    request.fileName = "fuzz.tif";
    request.fileHandle = MemoryFile::kHandle;
    request.info = &info;
    request.options.pageNumber = mode & 0x7;
    request.options.extendedOptions = extended;
    const int32_t status = fltInfo(&request);
    if (status > 1) std::abort();
    return 0;
}
