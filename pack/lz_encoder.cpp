// Placeholder until the LZ compressor lands: aborts if used.
#include "pack/lz_encoder.h"
#include <stdlib.h>

struct LzEncoder::Impl {};
LzEncoder::LzEncoder(int) : impl_(nullptr) {}
LzEncoder::~LzEncoder() {}
void LzEncoder::EncodeFile(const uint8_t*, size_t, bool, std::vector<uint8_t>&) { abort(); }
