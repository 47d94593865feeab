// LZW pages are not read yet: their reader answers that the compression is
// not supported.
#include "load/page_reader.h"

Status readLzw(const PageReader&) { return FLT_ERR_COMPRESSION; }
