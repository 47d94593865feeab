// Reading tags and their values from the command line: a tag number, and
// NUM:TYPE=VALUES (set-tag) into the bytes a TagNode carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A tag number, decimal or hexadecimal after 0x, 1 to 65535.
bool parseTagNumber(const std::string& text, uint16_t& tag);

// One tag to write: the values in host order.
struct TagToWrite {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> data;
};

// Reads NUM:TYPE=VALUES. TYPE is a type name or number (tag_names.h);
// VALUES is the text itself for ASCII (a terminating zero is added), and
// otherwise numbers separated by commas: whole numbers within the type's
// range (hexadecimal after 0x), n/d or a whole number for rationals,
// decimals for FLOAT and DOUBLE. False with `error` saying what does not
// parse.
bool parseTagToWrite(const std::string& text, TagToWrite& out, std::string& error);
