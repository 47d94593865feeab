// What a private file holds for the rows a save request gives: depths 1, 8
// and 24 are the format's own; the host's rows at another depth are mapped
// onto them. Palette depths (1..8) keep their colours: a black-and-white
// palette gives 1-bit rows (inverted when white comes first), other gray
// palettes 8-bit gray levels, any other palette 24-bit colour. Deeper rows
// are asked of the host at 24 bits.
#pragma once

#include <cstdint>

#include "siblings/shared/save_rows.h"

// The depth to ask beginRows for, for a save at `bitsPerPixel`: the depth
// itself up to 8 and at 24; 24 for 12, 16, 32, 48 and 64; 0 for a depth the
// host does not save.
int32_t privateHostDepth(int32_t bitsPerPixel);

enum class RowMapping { Copy, Invert, Gray, Colour };

struct PrivateRowPlan {
    uint32_t hostDepth;
    uint32_t fileDepth;  // 1, 8 or 24
    RowMapping mapping;
    uint8_t gray[256];        // Gray: palette index -> gray level
    uint8_t colour[256][3];   // Colour: palette index -> red, green, blue
};

// The plan for rows at `hostDepth` with the palette of `rows` (a missing
// palette block counts as a gray ramp).
void planPrivateRows(uint32_t hostDepth, const SaveRows& rows, PrivateRowPlan& plan);

// One host row of `width` pixels as a file row of the plan's file depth
// (padding bits of a 1-bit row cleared).
void mapPrivateRow(const PrivateRowPlan& plan, const uint8_t* hostRow, uint32_t width,
                   uint8_t* fileRow);
