// Byte code that the decoder's filter machine recognises as one of its standard programs.
// Recognition goes by code length and CRC-32 alone (after the XOR check of the first byte),
// so the encoder makes such byte strings itself from those two numbers.
#pragma once
#include <stdint.h>
#include <vector>

#include "codec/standard_filters.h"

// Code of the given length whose CRC-32 is crc and whose first byte is the XOR of the rest.
std::vector<uint8_t> MakeRecognisedCode(uint32_t length, uint32_t crc);

// The code the encoder sends for a standard filter (made once, on first use).
const std::vector<uint8_t>& StandardProgramCode(StandardFilter filter);
