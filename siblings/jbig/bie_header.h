// The 20-byte header (BIH) of a JBIG bi-level image entity, as this sibling
// takes it: one plane in one resolution layer, the only BIEs that a 1-bit
// TIFF page carries and the ones jbigkit's T.85 coder handles with three
// rows of memory. Byte layout in README.md.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/records.h"

constexpr uint32_t kBieHeaderSize = 20;
// The private table of deterministic prediction that may follow the header.
constexpr uint32_t kBiePrivateTableSize = 1728;

struct BieHeader {
    // The header as the T.85 decoder is given it: the ordering and the
    // resolution-layer options, which mean nothing for one plane in one
    // layer, cleared.
    uint8_t bytes[kBieHeaderSize];
    uint32_t width;       // pixels per row
    uint32_t height;      // rows (VLENGTH may lower it later)
    uint32_t tableBytes;  // bytes of a private table right after the header
    bool reversed;        // the BIE is stored with the bit order of each byte reversed
};

// Reads the header as stored. `reversedAsked`: the page says its bytes are
// bit-reversed (FillOrder 2). A header that is not a single-plane,
// single-layer one in that order but is one in the other order is taken in
// the other: writers disagree on which FillOrder a JBIG strip's bit order
// goes with, and the header itself shows which it is.
// FLT_OK; FLT_ERR_IMAGE_TYPE for a BIE of several planes or resolution
// layers; FLT_ERR_FORMAT for a header that is not a valid one.
Status parseBieHeader(const uint8_t (&stored)[kBieHeaderSize], bool reversedAsked,
                      BieHeader& header);

// Reads and parses the header at the start of the file open on `handle`,
// whose size (found by seeking to its end) goes to `fileSize`; the
// options' reversed-bits flag (set by the TIFF module for FillOrder 2
// pages) is the order asked for. The statuses of parseBieHeader, and
// FLT_ERR_FORMAT for a file too short to hold a header, FLT_ERR_SEEK or
// FLT_ERR_READ when the file cannot be read.
Status readBieHeader(int32_t handle, const FileOptions& options, BieHeader& header,
                     uint32_t& fileSize);
