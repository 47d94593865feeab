// Metadata cases: one comment through fltComment or one tag through
// fltGetTag on a fixture, and the value libtiff reads from the same page.
// The native differential tests and the replay on every platform compare
// with the same functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reference/checks.h"
#include "reference/corpus.h"
#include "support/meta_calls.h"

namespace reference {

// What libtiff reads of a field: nothing, a text, or numbers of a TIFF
// field type (for a comment: the type its value is laid out in; for a tag:
// the type the tag must have).
struct MetaReading {
    bool present = false;
    bool text = false;
    std::string chars;
    uint16_t type = 0;
    std::vector<double> numbers;
};

// Values of a field type, in host order, as numbers (a rational as its
// quotient).
std::vector<double> numbersOf(uint16_t type, const Bytes& bytes);
// The bytes up to their first zero.
std::string textOf(const Bytes& bytes);

// Equal numbers, rationals within the precision of libtiff's floats.
void expectNumbers(const std::vector<double>& ours, const std::vector<double>& theirs,
                   const std::string& what);
void expectCommentAs(const testkit::CommentValue& ours, const MetaReading& theirs,
                     const std::string& what);
void expectTagAs(const testkit::TagValue& ours, const MetaReading& theirs, const std::string& what);

void putMetaCase(ReferenceCase& c, Corpus& corpus, const std::string& file, int32_t page,
                 uint32_t number, const MetaReading& reading);
void checkCommentCase(const ReferenceCase& c, const CheckContext& context);
void checkTagCase(const ReferenceCase& c, const CheckContext& context);

}  // namespace reference
