// Filters for zop a: finds the parts of a file that a standard filter makes easier to
// compress (x86 code by its call instructions, multi-channel samples by their deltas),
// and applies the forward transforms that the decoder's filters undo.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <vector>

#include "codec/standard_filters.h"

struct FilterBlock {
  uint64_t start = 0;  // file offset
  uint32_t length = 0;
  StandardFilter filter = kFilterNone;
  uint32_t channels = 0;  // R0 of the delta and audio filters
};

// Chooses filtered blocks for a file, in file order, not overlapping.
std::vector<FilterBlock> PlanFilters(const uint8_t* data, size_t size);

// The bytes the LZ coder sees: data with every block transformed. Blocks whose transform
// the decoder would not undo exactly are dropped from the plan (none in practice).
std::vector<uint8_t> ApplyFilters(std::vector<FilterBlock>& blocks, const uint8_t* data, size_t size);
