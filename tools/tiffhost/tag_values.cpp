/*
 * Turns the whole text into a number or rejects it, leaving tag untouched on failure.
 */
#include "tag_values.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

bool parseTagNumber(const std::string& text, uint16_t& tag) {
    // Requiring a leading digit keeps out the blanks and signs strtoull accepts.
    if (text.empty() || text.size() > 24 || !std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || value < 1 || value > 0xFFFF) return false;
    tag = static_cast<uint16_t>(value);
    return true;
}
