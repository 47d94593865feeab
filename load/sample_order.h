// Samples of whole bytes wider than one reach the host least significant
// byte first, whatever the file's byte order: the stored rows of a
// big-endian file with 16-, 24-, 32- or 64-bit samples are put in that order
// before anything else (predictor, clamping, colour conversion) reads them.
#pragma once

#include <cstdint>

struct PageReader;

// Bytes of one sample of the given width when it is 2 to 8 whole bytes,
// else 0.
uint32_t wholeSampleBytes(int32_t bitsPerSample);

// Bytes of the samples to swap in the page's stored rows: 2 to 8 for a
// big-endian file whose first sample is 2 to 8 whole bytes wide, else 0.
uint32_t swappedSampleBytes(const PageReader& reader);

// Reverses the bytes of every whole sample of `sampleBytes` bytes in the
// first `bytes` bytes of the row; a sampleBytes of 0 or 1 does nothing.
void samplesToHostOrder(uint8_t* row, uint32_t bytes, uint32_t sampleBytes);
