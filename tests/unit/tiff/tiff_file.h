// Opens a built TIFF file through the host kernel and walks to a page, as
// the entry points do, for tests of the structure readers.
#pragma once

#include <string>
#include <vector>

#include "host/host_file.h"
#include "support/host_rig.h"
#include "support/tiff_builder.h"
#include "tiff/image_descriptor.h"
#include "tiff/tiff_header.h"

namespace testkit {

class OpenedTiff {
public:
    explicit OpenedTiff(const TiffBuilder& builder) : file_(builder.build()) { open(); }
    explicit OpenedTiff(const std::vector<uint8_t>& bytes) : file_(bytes) { open(); }
    ~OpenedTiff() {
        releaseDescriptorArrays(descriptor);
        if (stream.handle >= 0) hostClose(stream.handle);
    }
    OpenedTiff(const OpenedTiff&) = delete;
    OpenedTiff& operator=(const OpenedTiff&) = delete;

    // Walks to `page` from the first IFD; `page` becomes the page reached.
    Status walk(uint32_t& page, uint32_t* total = nullptr) {
        const Status header = readTiffHeader(stream);
        if (header != FLT_OK) return header;
        return seekToPage(stream, page, total);
    }

    // Interprets `page` (1-based) into the descriptor, releasing arrays of a
    // previous interpretation first.
    int32_t interpret(InterpretMode mode, uint32_t page = 1) {
        releaseDescriptorArrays(descriptor);
        uint32_t reached = page;
        const Status walked = walk(reached);
        if (walked != FLT_OK) return walked;
        return interpretIfd(stream, descriptor, mode);
    }

    TiffStream stream;
    Status headerStatus = FLT_ERR_FORMAT;
    ImageDescriptor descriptor{};


private:
    void open() {
        stream.handle = hostOpen(file_.c_str(), HOST_OPEN_READ, HOST_MODE_READ);
        const int32_t size = fileSizeOf(stream.handle);
        stream.endPos = size > 0 ? uint32_t(size) : 0;
        headerStatus = readTiffHeader(stream);
    }
    TempFile file_;
};

}  // namespace testkit
