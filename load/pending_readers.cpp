// Readers whose compressions are not built yet answer that the compression
// is not supported. Weak, so that a reader's own definition replaces them.
#include "load/page_reader.h"

__attribute__((weak)) Status readUncompressed(const PageReader&) { return FLT_ERR_COMPRESSION; }
__attribute__((weak)) Status readModifiedHuffman(const PageReader&) { return FLT_ERR_COMPRESSION; }
__attribute__((weak)) Status readLzw(const PageReader&) { return FLT_ERR_COMPRESSION; }
__attribute__((weak)) Status readPackBits(const PageReader&) { return FLT_ERR_COMPRESSION; }
