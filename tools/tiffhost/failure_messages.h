// How tiffhost words a failure: what went wrong, in words, then the status
// ("cannot open 'x.tif': no such file (FLT_ERR_OPEN)", "x.tif: page 1: not a
// TIFF file (FLT_NOT_RECOGNISED)"). Every command words its failures here.
#pragma once

#include <cstdint>
#include <string>

// What a status says went wrong ("out of memory", "a read fell short").
// A value outside the status table (one a sibling module or a callback
// made up) gets words that say so.
std::string statusWords(int32_t status);

// "WORDS (FLT_ERR_READ)"; a status without a name shows its value,
// "WORDS (status -1234)".
std::string failureText(const std::string& words, int32_t status);

// Why a file could not be opened, as the file system sees it: "no such
// file", "a directory, not a file", "not readable".
std::string openFailureWords(const std::string& file);

// Words for a page of `file` that could not be described or loaded: "not
// a TIFF file" when the file does not begin like one, otherwise the words
// of the status as describing or loading a page meets it.
std::string pageFailureWords(const std::string& file, int32_t status);
