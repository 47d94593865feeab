// jbigkit's T.85 coder (the "jbg85" half of libjbig): a decoder and an
// encoder that keep at most three rows, in buffers the caller provides, and
// never allocate. Its header has no C++ linkage block of its own.
#pragma once

extern "C" {
#include <jbig85.h>
}
