// What `tiffhost save` and `convert` take from the command line besides
// files: the format by name, and the page's metadata — text comments, Exif
// and GPS values and extra tags — held as the comment store and tag list
// the save request points at.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "qxtif/save_requests.h"

// The save formats by name: the FMT_TIF_* names in lower case without the
// prefix ("tif", "lzw", "cmyk_packbits", "exif_ycc", "jbig", ...).
bool parseFormatName(const std::string& name, int32_t& format);
// The names, for help texts: "tif, lzw, packbits, ...".
std::string formatNames();

// The bits per pixel a format takes that is nearest to `depth`: CMYK takes
// 24, 32, 48 or 64, YCbCr 24, the bilevel formats and JBIG 1; the others
// keep it.
int32_t nearestSaveDepth(int32_t format, int32_t depth);

// The fax formats (Group 3 and 4, the Group 4 variant): the module's fax
// library reads the bitmap's own pixels, which must be 1 bit deep, instead
// of asking the host's row callbacks.
bool readsBitmapPixels(int32_t format);

class SaveMetadata {
public:
    SaveMetadata();
    SaveMetadata(const SaveMetadata&) = delete;
    SaveMetadata& operator=(const SaveMetadata&) = delete;

    // "NAME=VALUE" for a text comment (artist, copyright, ...): the text is
    // stored with its terminating zero.
    bool addComment(const std::string& nameValue, std::string& error);
    // "NAME=VALUE" for an Exif or GPS value (exif_exposure_time=1/250,
    // gps_latitude=48/1,51/1,2400/100; the prefix may be left out). Values
    // by the catalogue's type: text for ASCII (and UNDEFINED of any
    // length), numbers separated by commas otherwise, rationals as N/D.
    bool addExif(const std::string& nameValue, std::string& error);
    bool addGps(const std::string& nameValue, std::string& error);
    // "NUM:TYPE=VALUES" for an extra tag, TYPE a TIFF type name (BYTE,
    // ASCII, SHORT, LONG, RATIONAL, SBYTE, UNDEFINED, SSHORT, SLONG,
    // SRATIONAL, FLOAT, DOUBLE).
    bool addTag(const std::string& argument, std::string& error);

    // Null when nothing was added.
    const CommentStore* comments() const { return anyComment_ ? &store_ : nullptr; }
    TagNode* tags() { return nodes_.empty() ? nullptr : &nodes_.front(); }

private:
    bool addCatalogued(const std::string& nameValue, const char* prefix, std::string& error);
    void setComment(uint32_t id, std::vector<uint8_t> bytes);

    CommentStore store_;
    bool anyComment_ = false;
    std::vector<uint8_t> values_[kCommentIdCount];
    std::deque<TagNode> nodes_;
    std::deque<std::vector<uint8_t>> tagValues_;
};
