// Filters for zop a: finds the parts of a file that a standard filter makes easier to
// compress (x86 code by its call instructions, multi-channel samples by their deltas),
// and applies the forward transforms that the decoder's filters undo.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <vector>

#include "codec/standard_filters.h"

// Planned blocks of the copying filters (delta, audio, RGB) stay below the decoder's limit
// of 0x1E000 bytes; offsets from kMaxFilteredOffset on are left unfiltered (the decoder's
// offset arithmetic is 32-bit).
constexpr uint32_t kCopyFilterBlock = 0x1C000;
constexpr uint64_t kMaxFilteredOffset = 0x40000000;

struct FilterBlock {
  uint64_t start = 0;  // file offset
  uint32_t length = 0;
  StandardFilter filter = kFilterNone;
  uint32_t channels = 0;  // R0: channels of delta and audio, bytes per row of RGB
  uint32_t register1 = 0;  // R1 of RGB: the block's byte where pixels start (blue, green, red)
};

// Chooses filtered blocks for a file, in file order, not overlapping: the pixels of raw
// images (BMP, uncompressed TGA), the tables of message catalogs, x86 code, or sampled data
// and tables by their deltas. alikeFrom, when given, gets the offset from which the file
// codes alike with the plan or without it, so that a measurement need not go further: a
// message catalog's strings after its tables; the file's size for every other plan.
//
// A segment of a larger file is planned on its own: base is its file offset and fileSize the
// file's size (0: the data is the whole file). Block starts are file offsets; an image's or
// a catalog's plan, found in the first segment, covers the whole file.
std::vector<FilterBlock> PlanFilters(const uint8_t* data, size_t size, size_t* alikeFrom = nullptr,
                                     uint64_t base = 0, uint64_t fileSize = 0);
// The blocks of an image's pixel rows (filter_images.cpp): RGB prediction for 24-bit
// pixels, delta over 4 channels for 32-bit ones; empty for other files.
std::vector<FilterBlock> PlanImageFilters(const uint8_t* data, size_t size, uint64_t fileSize = 0);
// The blocks of a message catalog's tables (filter_catalogs.cpp): delta over 8 bytes;
// empty for other files.
std::vector<FilterBlock> PlanCatalogFilters(const uint8_t* data, size_t size, uint64_t fileSize = 0);

// The plan of PlanFilters where it pays (filter_choice.cpp): the file's first MB coded
// in LZ with the plan and without, at a fast level, each after the history given (the
// stream's last bytes before the file in a solid archive); empty when the filters do not
// make it smaller.
// A segment as for PlanFilters. With threads above 1 the two trials run side by side (the
// choice is the same).
std::vector<FilterBlock> ChooseFilters(const uint8_t* data, size_t size,
                                       const uint8_t* history = nullptr, size_t historySize = 0,
                                       uint64_t base = 0, uint64_t fileSize = 0, int threads = 1);

// The bytes the LZ coder sees: data with every block transformed. Blocks whose transform
// the decoder would not undo exactly are dropped from the plan (none in practice).
// data holds the file's bytes from offset base on; blocks outside them are dropped too.
std::vector<uint8_t> ApplyFilters(std::vector<FilterBlock>& blocks, const uint8_t* data, size_t size,
                                  uint64_t base = 0);
