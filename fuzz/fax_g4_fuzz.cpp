// faxDecodeStrips on Group 4 strips of any bytes; see fax_fuzz_harness.h
// for the input's layout.
#include "fax_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fax_fuzz::run(data, size, true);
}
