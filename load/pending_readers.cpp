// Readers whose compressions are not built yet answer that the compression
// is not supported. Weak, so that a reader's own definition replaces them.
#include "load/page_reader.h"

__attribute__((weak)) Status readUncompressed(const PageReader&) { return FLT_ERR_COMPRESSION; }
__attribute__((weak)) Status readModifiedHuffman(const PageReader&) { return FLT_ERR_COMPRESSION; }
__attribute__((weak)) Status readLzw(const PageReader&) { return FLT_ERR_COMPRESSION; }
__attribute__((weak)) Status readPackBits(const PageReader&) { return FLT_ERR_COMPRESSION; }

#include "load/separated_planes.h"

__attribute__((weak)) int32_t FLT_STDCALL planeRowCallback(void*, HostBitmap*, const uint8_t*,
                                                           uint32_t, int32_t, int32_t, uint32_t) {
    return 0;
}
__attribute__((weak)) Status interleavePlanesToHost(HostBitmap*, HostBitmap*, const ImageDescriptor&,
                                                    void*, RowCallback, uint32_t) {
    return FLT_ERR_IMAGE_TYPE;
}
