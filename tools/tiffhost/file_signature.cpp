/*
 * Classifies a file by its first four bytes, judging the byte order mark and the version word
 * together.
 */
#include "file_signature.h"

#include <cstdint>

#include "command_support.h"
#include "host/host_kernel.h"
#include "tiff/tiff_codes.h"

TiffSignature readTiffSignature(const std::string& file) {
    HostFile host(file, HOST_OPEN_READ, HOST_MODE_READ);
    uint8_t header[4];
    if (!host.isOpen() || hostRead(host.handle(), header, sizeof header) != sizeof header)
        return TiffSignature::None;
    const bool little = header[0] == 'I' && header[1] == 'I';
    const bool big = header[0] == 'M' && header[1] == 'M';
    // The mark decides how the word is put together: 2A 00 after "II" and 00 2A after "MM" both
    // give 42.
    const uint16_t version =
        little ? uint16_t(header[2] | header[3] << 8) : uint16_t(header[2] << 8 | header[3]);
    if ((!little && !big) || (version != tiff::kVersion && version != tiff::kVariantVersion))
        return TiffSignature::None;
    return little ? TiffSignature::LittleEndian : TiffSignature::BigEndian;
}
