/*
 * Turns a status code, or a path that could not be opened, into the words tiffhost prints.
 * statusWords is the general table; pageFailureWords first looks for a more exact reason and
 * otherwise falls back on it, and failureText puts the status name behind whichever words were
 * chosen. The two functions that take a path look at the file when they are called, so they
 * describe it as it is then, not as it was when the module failed.
 */
#include "failure_messages.h"

#include <filesystem>
#include <fstream>

#include "file_signature.h"
#include "frame/status.h"

std::string statusWords(int32_t status) {
    switch (status) {
    case FLT_OK: return "done";
    case FLT_NOT_RECOGNISED: return "not recognised";
    case FLT_ERR_NOMEM: return "out of memory";
    case FLT_ERR_NO_BITMAP: return "no bitmap to take the rows";
    case FLT_ERR_SEEK: return "the file position could not be set";
    case FLT_ERR_WRITE: return "a write fell short";
    case FLT_ERR_READ: return "a read fell short (the file ends early or cannot be read)";
    case FLT_ERR_NO_FILENAME: return "no file name";
    case FLT_ERR_FORMAT: return "a page that cannot be interpreted";
    case FLT_ERR_OPEN: return "the file cannot be opened";
    case FLT_ERR_RANGE: return "a value outside its range";
    case FLT_ERR_IMAGE_TYPE: return "an image layout the module does not take";
    case FLT_ERR_PARAMETER: return "a request parameter the module does not take";
    case FLT_ERR_CREATE: return "the file cannot be created";
    case FLT_ERR_COMPRESSION: return "a compression the module does not take";
    case FLT_ERR_NOT_SUPPORTED: return "a compression that incremental saving does not write";
    case FLT_ERR_BITS_PER_PIXEL: return "a bit depth the format does not take";
    case FLT_ERR_NO_STAMP: return "no second page to serve as a stamp";
    case FLT_ERR_COMMENT_TYPE: return "the comment is stored with a type that does not fit it";
    case FLT_ERR_NO_PRIVATE_CODEC:
        return "the module for the private compressions (QXPRV27R) is not available";
    case FLT_ERR_NO_PAGE: return "no such page";
    case FLT_ERR_ONLY_PAGE: return "the only page of a file cannot be deleted";
    case FLT_ERR_NO_JBIG_CODEC: return "the JBIG module (QXJBG27R) is not available";
    default: return "a failure reported by a codec, a sibling module or a callback";
    }
}

std::string failureText(const std::string& words, int32_t status) {
    const char* name = statusName(status);
    return words + " (" + (name ? std::string(name) : "status " + std::to_string(status)) + ")";
}

std::string openFailureWords(const std::string& file) {
    // The error_code overload keeps a failing lookup from throwing in the middle of reporting
    // another error.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status)) return "no such file";
    // Tested before the trial open, because on some platforms an ifstream opens a directory
    // without complaint.
    if (std::filesystem::is_directory(status)) return "a directory, not a file";
    if (!std::ifstream(file, std::ios::binary)) return "not readable";
    return "the host could not open it";
}

std::string pageFailureWords(const std::string& file, int32_t status) {
    // Just these two statuses can mean that the file is no TIFF at all, so the file is read again
    // for them alone; a read or memory failure keeps its own words.
    if ((status == FLT_NOT_RECOGNISED || status == FLT_ERR_FORMAT) &&
        readTiffSignature(file) == TiffSignature::None)
        return "not a TIFF file";
    // The header has proved to be TIFF by now, so the plain "not recognised" of statusWords would
    // mislead.
    if (status == FLT_NOT_RECOGNISED)
        return "a page the module does not describe: a compression it does not take, or an IFD "
               "it cannot interpret";
    return statusWords(status);
}
