// Huffman code construction for the LZ compressor: code lengths limited to a maximum and the
// canonical codes the decoder assigns to them (shorter codes first, then by symbol value).
#pragma once
#include <stdint.h>
#include <stddef.h>

// Lengths for freqs[0..count-1] (0 for unused symbols), none longer than maxLength. A single
// used symbol gets length 1.
void BuildLimitedLengths(const uint32_t* freqs, size_t count, int maxLength, uint8_t* lengths);

// Canonical codes for lengths[0..count-1] (lengths 0..15).
void BuildCanonicalCodes(const uint8_t* lengths, size_t count, uint32_t* codes);
