// Reading a tag number from the command line.
#pragma once

#include <cstdint>
#include <string>

// A tag number, decimal or hexadecimal after 0x, 1 to 65535.
bool parseTagNumber(const std::string& text, uint16_t& tag);
