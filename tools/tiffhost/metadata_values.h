// Comments and tags as tiffhost prints them: comment names, a comment's
// value in words (text as text, rationals as n/d, SHORTs as numbers), and a
// tag's line in the manner of tiffdump.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The id of a comment by its name (the catalogue's: "artist",
// "exif_fnumber", "gps_latitude"), in any case, or by its number; false
// for anything else.
bool findCommentId(const std::string& name, uint32_t& id);

// Every comment id in the order `comments` lists them: the text tags, then
// the Exif fields, then the GPS fields.
std::vector<uint32_t> listedCommentIds();

// The value fltComment gave for the id. Text up to its first zero; BYTE
// values and bytes that are not text as numbers; rationals as n/d and
// SHORTs as numbers, separated by spaces.
std::string formatComment(uint32_t id, const std::vector<uint8_t>& value);

// "ImageWidth (256) SHORT (3) 1<301>": the tag's name and number, the
// type's name and number, the count and every value (host order). ASCII
// as one quoted string, BYTE and UNDEFINED in hexadecimal, rationals and
// floating types as decimals.
std::string formatTag(uint16_t tag, uint16_t type, uint32_t count,
                      const std::vector<uint8_t>& values);
